/*
 * Checks that reset returns a used ClipperChain to the state prepare gives a new one. One chain
 * first processes loud noise with dark and then bright colour and is reset, while the other is
 * only prepared; both must then give identical output for the same input. Any filter, detector or
 * shaper memory left behind that affects the sound would show as a difference.
 */
#include "dsp/BlockSettings.h"
#include "dsp/ClipperChain.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

using namespace quillmote;
using namespace quillmote::test;

namespace
{
constexpr double chainRate = 48000.0;
constexpr int chainBlockSize = 256;

void processInChunks (ClipperChain& chain, juce::AudioBuffer<float>& signal, const BlockSettings& settings)
{
    juce::ScopedNoDenormals noDenormals;
    for (int start = 0; start < signal.getNumSamples(); start += chainBlockSize)
    {
        const auto length = static_cast<size_t> (juce::jmin (chainBlockSize, signal.getNumSamples() - start));
        chain.process (juce::dsp::AudioBlock<float> (signal.getArrayOfWritePointers(), 2, static_cast<size_t> (start), length), settings);
    }
}
} // namespace

TEST (ClipperChain, ResetLeavesEveryStateAsPrepareDoes)
{
    // Colour on both sides, so that both shapers and the crossover hold history when the reset comes.
    const auto dark = BlockSettings::fromParameters (-6.0f, 12.0f, 0.1f, 0.0f);
    const auto bright = BlockSettings::fromParameters (-6.0f, 12.0f, 0.9f, 0.0f);

    ClipperChain used, fresh;
    used.prepare (chainRate, chainBlockSize);
    fresh.prepare (chainRate, chainBlockSize);

    for (const auto& settings : { dark, bright })
    {
        auto history = makeNoise (2, chainBlockSize * 8, 1.5f, 3);
        processInChunks (used, history, settings);
    }
    used.reset();

    for (const auto& settings : { dark, bright })
    {
        auto afterReset = makeNoise (2, chainBlockSize * 8, 1.2f, 4);
        // Processing works in place, so the copy has to be taken before either chain runs.
        auto expected = afterReset;
        // Dark runs before bright without another reset, so the second round also compares the
        // state both chains carry over.
        processInChunks (used, afterReset, settings);
        processInChunks (fresh, expected, settings);
        EXPECT_TRUE (identical (afterReset, expected));
    }
}
