#pragma once

#include "StateBlock.h"

#include <juce_audio_processors/juce_audio_processors.h>

/** The saved state's tree, guarded against the junk blocks that JUCE's XML parser and value tree
    mishandle: a host may hand back any bytes, and loading them must never crash, hang or upset a parameter. */
namespace SavedState
{
/** Rewrites the parameter children's "value" texts that JUCE's number reader mishandles. One that reads as NaN
    becomes 0, as any other text that is not a number reads: a NaN would pass unclamped into a parameter. One whose
    exponent overflows the reader's int becomes the infinity or zero it stands for. */
void makeValuesSafeToRead (juce::ValueTree& restored, const juce::AudioProcessorValueTreeState& parameters);

/** Writes each parameter's current value, exactly, into every child that carries the parameter's ID. */
void writeExactValues (juce::ValueTree& state, const juce::AudioProcessorValueTreeState& parameters);
} // namespace SavedState
