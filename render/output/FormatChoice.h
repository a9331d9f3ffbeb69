#pragma once

#include <juce_core/juce_core.h>

/** An output file format chosen with --format: the kind, and the bit depth when one was asked for. */
struct FormatChoice
{
    /** "wav", "aiff" or "flac". */
    juce::String kind;
    /** 0 when the bit depth follows the input. */
    int bitsPerSample = 0;
};
