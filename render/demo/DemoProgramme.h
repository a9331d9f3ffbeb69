#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** The demo's sample rate. */
inline constexpr double demoSampleRate = 48000.0;

/** The demo's length in seconds. */
inline constexpr double demoLengthSeconds = 6.0;

/** A few seconds of stereo programme that the clipper has work on: drum-like hits (kick, snare, hats) over a bass
    line, peaking well above 0 dBFS. The same every time. */
juce::AudioBuffer<float> makeDemoProgramme();
