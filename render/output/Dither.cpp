/*
 * Quantises float blocks to a chosen word length and can give the quantised values back as floats.
 * reduce() fills one buffer per channel, which copyReducedInto() then reads, so it must come first
 * and with at least as many samples. The noise is computed from seed, position and channel with no
 * generator state between blocks, so the caller must pass each block's true position in the
 * stream.
 */
#include "output/Dither.h"

#include <cmath>

namespace
{
/** splitmix64's finaliser: every input bit moves about half the output bits. */
juce::uint64 mix (juce::uint64 value)
{
    value = (value ^ (value >> 30)) * 0xbf58476d1ce4e5b9ull;
    value = (value ^ (value >> 27)) * 0x94d049bb133111ebull;
    return value ^ (value >> 31);
}
} // namespace

WordLengthReducer::WordLengthReducer (int bitsPerSample, bool ditherOn, juce::uint64 seedToUse)
    : bits (bitsPerSample)
    , dither (ditherOn)
    , seed (seedToUse)
{
}

double WordLengthReducer::noiseAt (juce::uint64 seed, juce::int64 position, int channel)
{
    // The channel takes the low bit: position 5 gives 10 for channel 0 and 11 for channel 1, so
    // the two get unrelated noise.
    const auto hash = mix (seed ^ mix (((juce::uint64) position << 1) | (juce::uint64) channel));
    constexpr double scale = 1.0 / 4294967296.0;
    // Each 32-bit half of the hash becomes a value from 0 up to but not including 1.
    return (double) (hash & 0xffffffffu) * scale - (double) (hash >> 32) * scale;
}

const int** WordLengthReducer::reduce (const juce::AudioBuffer<float>& block, int numSamples, juce::int64 position)
{
    const auto numChannels = block.getNumChannels();
    quantised.resize ((size_t) numChannels);
    pointers.resize ((size_t) numChannels);

    // At 16 bits full scale is 32768 and the shift 16: a sample of 0.5 without dither becomes
    // 16384, stored as 16384 * 65536 = 1073741824.
    const auto fullScale = std::ldexp (1.0, bits - 1);
    const auto shift = 32 - bits;
    for (int channel = 0; channel < numChannels; ++channel)
    {
        auto& out = quantised[(size_t) channel];
        out.resize ((size_t) numSamples);
        const auto* in = block.getReadPointer (channel);
        for (int i = 0; i < numSamples; ++i)
        {
            const auto noise = dither ? noiseAt (seed, position + i, channel) : 0.0;
            const auto level = std::floor ((double) in[i] * fullScale + noise + 0.5);
            // The positive side ends one step lower: at 16 bits a sample of 1.0 reaches 32768 and
            // is held at 32767, while -1.0 keeps -32768.
            const auto clipped = juce::jlimit (-fullScale, fullScale - 1.0, level);
            out[(size_t) i] = (int) ((juce::int64) clipped * ((juce::int64) 1 << shift));
        }
        pointers[(size_t) channel] = out.data();
    }
    return pointers.data();
}

void WordLengthReducer::copyReducedInto (juce::AudioBuffer<float>& block, int numSamples) const
{
    // Left-justified in 32 bits: full scale is 2^31 whatever the word length.
    constexpr auto scale = 1.0f / 2147483648.0f;
    // Channels that the last reduce() did not fill are left as they are.
    for (int channel = 0; channel < block.getNumChannels() && channel < (int) quantised.size(); ++channel)
    {
        auto* out = block.getWritePointer (channel);
        const auto& in = quantised[(size_t) channel];
        for (int i = 0; i < numSamples; ++i)
            out[i] = (float) in[(size_t) i] * scale;
    }
}

juce::uint64 seedFromContent (const juce::File& file)
{
    juce::MemoryBlock head;
    juce::FileInputStream stream (file);
    // If the file does not open, the seed rests on its reported size alone.
    if (stream.openedOk())
        stream.readIntoMemoryBlock (head, 64 * 1024);

    auto seed = mix ((juce::uint64) file.getSize());
    const auto* bytes = static_cast<const juce::uint8*> (head.getData());
    for (size_t i = 0; i < head.getSize(); ++i)
        seed = (seed ^ bytes[i]) * 0x100000001b3ull; // FNV-1a
    return mix (seed);
}
