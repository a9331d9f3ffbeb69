#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

/** Reduces float samples to an integer file's word length: with TPDF dither of one LSB peak (the difference of two
    uniform values), or by plain rounding when dither is off. The noise of each sample is a hash of the seed, its
    position and its channel, so a file renders the same in any order, on any thread, alone or in a batch. */
class WordLengthReducer
{
public:
    WordLengthReducer (int bitsPerSample, bool dither, juce::uint64 seed);

    /** Quantises numSamples of a block that starts at sample position into left-justified 32-bit integers (as
        JUCE's writers take them), clipped at full scale; the pointers stay valid until the next call. */
    const int** reduce (const juce::AudioBuffer<float>& block, int numSamples, juce::int64 position);

    /** The samples the last reduce() gave, back as floats (exactly: each is a whole number of LSBs), into the
        first numSamples of a block. */
    void copyReducedInto (juce::AudioBuffer<float>& block, int numSamples) const;

    /** The TPDF noise of one sample, in LSBs: between -1 and 1, triangular. */
    static double noiseAt (juce::uint64 seed, juce::int64 position, int channel);

private:
    int bits;
    bool dither;
    juce::uint64 seed;
    std::vector<std::vector<int>> quantised;
    std::vector<const int*> pointers;
};

/** A dither seed from a file's own bytes: its size and its first 64 kB. */
juce::uint64 seedFromContent (const juce::File& file);
