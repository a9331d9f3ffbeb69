#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_graphics/juce_graphics.h>

#include <vector>

/** A picture of a render: the input and output waveforms on one time axis with the ceiling marked, and under
    them the reduction of every block. */
juce::Image drawRenderPicture (const juce::AudioBuffer<float>& input,
                               const juce::AudioBuffer<float>& output,
                               const std::vector<float>& reductionPerBlock,
                               float ceilingDb);

/** The picture as PNG bytes. */
juce::MemoryBlock encodePng (const juce::Image& picture);
