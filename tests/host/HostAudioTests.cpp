/*
 * Runs repeatable noise through a plug-in instance and measures what comes back, against the input
 * itself or against a gain limit. Each test sets its parameters before prepareToPlay, then
 * processes one buffer in place, block by block.
 */
#include "LoadedPlugin.h"

namespace
{
// nextFloat lies in [0, 1), so samples lie in [-2, 2), up to about 6 dB over full scale. A fixed
// seed gives the same noise on every run.
juce::AudioBuffer<float> loudNoise (int numSamples, juce::uint32 seed)
{
    juce::Random random ((juce::int64) seed);
    juce::AudioBuffer<float> noise (2, numSamples);
    for (int channel = 0; channel < 2; ++channel)
        for (int sample = 0; sample < numSamples; ++sample)
            noise.setSample (channel, sample, random.nextFloat() * 4.0f - 2.0f);
    return noise;
}

/** Runs the buffer through the instance in host-sized blocks, in place. */
void processInBlocks (juce::AudioPluginInstance& instance, juce::AudioBuffer<float>& audio, int blockSize)
{
    juce::MidiBuffer midi;
    for (int start = 0; start < audio.getNumSamples(); start += blockSize)
    {
        // The last block may be shorter: 48000 samples in blocks of 512 make 93 full blocks and
        // one of 384.
        const auto length = juce::jmin (blockSize, audio.getNumSamples() - start);
        // Refers to the caller's samples without copying them, which is what makes the processing
        // in place.
        juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), audio.getNumChannels(), start, length);
        instance.processBlock (block, midi);
    }
}
} // namespace

TEST (HostAudio, BypassPassesAudioUnchanged)
{
    auto instance = LoadedPlugin::create();
    ASSERT_NE (instance, nullptr);
    instance->getBypassParameter()->setValueNotifyingHost (1.0f);
    instance->prepareToPlay (48000.0, 512);

    const auto input = loudNoise (48000, 1);
    // A separate copy, so the input stays intact for an exact comparison at the same index; even
    // one sample of delay would fail.
    auto output = input;
    processInBlocks (*instance, output, 512);

    for (int channel = 0; channel < 2; ++channel)
        for (int sample = 0; sample < input.getNumSamples(); ++sample)
            ASSERT_EQ (output.getSample (channel, sample), input.getSample (channel, sample)) << "channel " << channel << ", sample " << sample;
}

TEST (HostAudio, CeilingHoldsOnLoudNoise)
{
    struct Case
    {
        double sampleRate;
        float ceilingNormalised;
    };

    for (const auto& [sampleRate, ceilingNormalised] : { Case { 44100.0, 1.0f }, Case { 48000.0, 0.5f }, Case { 96000.0, 0.25f } })
    {
        auto instance = LoadedPlugin::create (sampleRate, 512);
        ASSERT_NE (instance, nullptr);
        LoadedPlugin::parameterNamed (*instance, "Ceiling")->setValueNotifyingHost (ceilingNormalised);
        LoadedPlugin::parameterNamed (*instance, "Drive")->setValueNotifyingHost (1.0f);
        instance->prepareToPlay (sampleRate, 512);

        auto audio = loudNoise ((int) sampleRate * 2, 7);
        processInBlocks (*instance, audio, 512);

        // Maps 0 to 1 linearly onto -32 to 0 dB: 0.5 gives -16 dB, a gain of about 0.158.
        const auto ceilingGain = juce::Decibels::decibelsToGain (-32.0f + 32.0f * ceilingNormalised);
        for (int channel = 0; channel < 2; ++channel)
        {
            const auto peak = audio.getMagnitude (channel, 0, audio.getNumSamples());
            EXPECT_LE (peak, ceilingGain) << sampleRate << " Hz, channel " << channel;
            // Without this lower bound, silent output would pass the ceiling check.
            EXPECT_GT (peak, 0.5f * ceilingGain) << "the plug-in should pass loud audio near its ceiling";
        }
    }
}
