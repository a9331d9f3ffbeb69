#include "dsp/PolyphaseOversampler.h"
#include "support/Programme.h"

#include <gtest/gtest.h>

#include <juce_dsp/juce_dsp.h>

#include <functional>
#include <iostream>

using namespace quillmote;

namespace
{
/** What the chain does to the oversampled signal stands in here as a hard clip, so that the way down sees
    harmonics the way up did not make. */
void clipOversampled (const juce::dsp::AudioBlock<float>& block)
{
    for (size_t channel = 0; channel < block.getNumChannels(); ++channel)
    {
        auto* samples = block.getChannelPointer (channel);
        for (size_t i = 0; i < block.getNumSamples(); ++i)
            samples[i] = juce::jlimit (-0.7f, 0.7f, samples[i]);
    }
}

/** Largest difference between two blocks of the same shape. */
float largestDifference (const juce::dsp::AudioBlock<const float>& a, const juce::dsp::AudioBlock<const float>& b)
{
    auto largest = 0.0f;
    for (size_t channel = 0; channel < a.getNumChannels(); ++channel)
        for (size_t i = 0; i < a.getNumSamples(); ++i)
            largest = juce::jmax (largest, std::abs (a.getSample (static_cast<int> (channel), static_cast<int> (i)) - b.getSample (static_cast<int> (channel), static_cast<int> (i))));
    return largest;
}

/** The programme up, through the clip and down, in blocks whose lengths come from nextBlockSize. */
juce::AudioBuffer<float> roundTrip (PolyphaseOversampler& oversampler, const juce::AudioBuffer<float>& input, const std::function<int()>& nextBlockSize)
{
    juce::ScopedNoDenormals noDenormals;
    auto signal = input;
    for (int start = 0; start < signal.getNumSamples();)
    {
        const auto length = juce::jmin (nextBlockSize(), signal.getNumSamples() - start);
        juce::dsp::AudioBlock<float> block (signal.getArrayOfWritePointers(), static_cast<size_t> (signal.getNumChannels()), static_cast<size_t> (start), static_cast<size_t> (length));
        clipOversampled (oversampler.processSamplesUp (block));
        oversampler.processSamplesDown (block);
        start += length;
    }
    return signal;
}
} // namespace

TEST (PolyphaseOversampler, FollowsJucesOversamplerOverTenSecondsOfProgrammeAtEveryRate)
{
    // Ten seconds of programme rising to +6 dBFS, up, clipped at the top rate and down, in 512-sample blocks; the
    // oversampled signal and the result against JUCE's oversampler, relative to full scale.
    constexpr auto tolerance = 1.0e-6f;
    constexpr int blockSize = 512;

    for (const auto rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        const auto programme = test::makeProgramme (rate, 10.0, 41);
        juce::dsp::Oversampling<float> reference (2, 3, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
        reference.initProcessing (blockSize);
        PolyphaseOversampler oversampler;
        oversampler.prepare (blockSize);

        juce::ScopedNoDenormals noDenormals;
        auto expected = programme;
        auto actual = programme;
        auto largestOversampled = 0.0f;
        for (int start = 0; start < programme.getNumSamples(); start += blockSize)
        {
            const auto length = static_cast<size_t> (juce::jmin (blockSize, programme.getNumSamples() - start));
            juce::dsp::AudioBlock<float> expectedBlock (expected.getArrayOfWritePointers(), 2, static_cast<size_t> (start), length);
            juce::dsp::AudioBlock<float> actualBlock (actual.getArrayOfWritePointers(), 2, static_cast<size_t> (start), length);

            const auto expectedUp = reference.processSamplesUp (expectedBlock);
            const auto actualUp = oversampler.processSamplesUp (actualBlock);
            ASSERT_EQ (actualUp.getNumSamples(), expectedUp.getNumSamples());
            largestOversampled = juce::jmax (largestOversampled, largestDifference (actualUp, expectedUp));

            clipOversampled (expectedUp);
            clipOversampled (actualUp);
            reference.processSamplesDown (expectedBlock);
            oversampler.processSamplesDown (actualBlock);
        }

        const auto largest = largestDifference (juce::dsp::AudioBlock<float> (actual), juce::dsp::AudioBlock<float> (expected));
        std::cout << rate << " Hz: largest difference from JUCE's oversampler " << largestOversampled << " oversampled, " << largest << " after the way down\n";
        EXPECT_LE (largestOversampled, tolerance) << rate << " Hz";
        EXPECT_LE (largest, tolerance) << rate << " Hz";
    }
}

TEST (PolyphaseOversampler, MonoIsTheFirstChannelOfStereoAndBlockSizesDoNotMatter)
{
    // Both channels share the vector lanes: neither may leak into the other, nor the block size into the result.
    const auto programme = test::makeProgramme (48000.0, 1.0, 43);
    const auto render = [&] (int numChannels, const std::function<int()>& nextBlockSize) {
        PolyphaseOversampler oversampler;
        oversampler.prepare (1024);
        juce::AudioBuffer<float> input (numChannels, programme.getNumSamples());
        for (int channel = 0; channel < numChannels; ++channel)
            input.copyFrom (channel, 0, programme, channel, 0, programme.getNumSamples());
        return roundTrip (oversampler, input, nextBlockSize);
    };

    auto stereo = render (2, [] { return 1024; });
    juce::Random random (5);
    auto sliced = render (2, [&random] { return 1 + random.nextInt (1024); });
    auto mono = render (1, [] { return 700; });

    const juce::dsp::AudioBlock<float> stereoBlock (stereo);
    EXPECT_EQ (largestDifference (juce::dsp::AudioBlock<float> (sliced), stereoBlock), 0.0f);
    EXPECT_EQ (largestDifference (juce::dsp::AudioBlock<float> (mono), stereoBlock.getSingleChannelBlock (0)), 0.0f);
}
