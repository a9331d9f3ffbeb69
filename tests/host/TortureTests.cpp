// Everything a host may do to the audio path at once, through the built VST 3: sample rates from 22.05 to 384 kHz,
// re-preparing at each, block sizes from 1 to 8192 that change on every call below the prepared size, new parameter
// values before every block, loud noise and silence. The output must stay finite, free of subnormals, and within the ceiling times the
// output gain.

#include "LoadedPlugin.h"

#include <cmath>
#include <limits>

namespace
{
constexpr int largestBlock = 8192;
constexpr double secondsPerRate = 10.0;

/** What a torture run saw, for the failure message and the closing figures. */
struct TortureFigures
{
    juce::int64 samples = 0;
    int blocks = 0;
    int nonFinite = 0;
    int subnormal = 0;
    int overCeiling = 0;
    float worstRatioToBound = 0.0f;
};

/** The four float parameters and the bypass, moved to new values before every block as automation would. */
class Automation
{
public:
    Automation (juce::AudioPluginInstance& instance, juce::Random& randomToUse)
        : random (randomToUse),
          ceiling (LoadedPlugin::parameterNamed (instance, "Ceiling")),
          drive (LoadedPlugin::parameterNamed (instance, "Drive")),
          output (LoadedPlugin::parameterNamed (instance, "Output")),
          color (LoadedPlugin::parameterNamed (instance, "Color")),
          bypass (instance.getBypassParameter())
    {
    }

    bool isComplete() const { return ceiling && drive && output && color && bypass; }

    /** Moves every parameter; a quarter of the moves go to an end of the range. */
    void move()
    {
        for (auto* parameter : { ceiling, drive, output, color })
            parameter->setValueNotifyingHost (nextValue());
        bypass->setValueNotifyingHost (random.nextInt (20) == 0 ? 1.0f : 0.0f);
    }

    bool isBypassed() const { return bypass->getValue() >= 0.5f; }

    /** The largest output magnitude the settings allow: the ceiling times the output gain. */
    float outputBound() const
    {
        const auto ceilingDb = -32.0f + 32.0f * ceiling->getValue();
        const auto outputDb = -12.0f + 24.0f * output->getValue();
        return juce::Decibels::decibelsToGain (ceilingDb) * juce::Decibels::decibelsToGain (outputDb);
    }

private:
    float nextValue()
    {
        const auto pick = random.nextInt (8);
        return pick == 0 ? 0.0f : pick == 1 ? 1.0f : random.nextFloat();
    }

    juce::Random& random;
    juce::AudioProcessorParameter *ceiling, *drive, *output, *color, *bypass;
};

/** A block size for the next call: anything up to the prepared size, often 1 or exactly the size. Never more:
    VST 3 forbids it, and JUCE's VST 3 client copies the host's input into scratch buffers of the prepared size
    before the plug-in sees it. Longer blocks are tested on the processor itself. */
int nextBlockSize (juce::Random& random, int preparedSize)
{
    switch (random.nextInt (10))
    {
        case 0: return 1;
        case 1: return preparedSize;
        default: return 1 + random.nextInt (preparedSize);
    }
}

/** Loud noise (up to +12 dBFS), quiet noise, or silence, so the filters also decay towards subnormal levels. */
void fillInput (juce::AudioBuffer<float>& block, juce::Random& random, int programme)
{
    const float level = programme == 0 ? 4.0f : programme == 1 ? 1.0e-3f : 0.0f;
    for (int channel = 0; channel < block.getNumChannels(); ++channel)
        for (int sample = 0; sample < block.getNumSamples(); ++sample)
            block.setSample (channel, sample, level * (2.0f * random.nextFloat() - 1.0f));
}

void checkOutput (const juce::AudioBuffer<float>& block, float bound, bool bypassed, TortureFigures& figures)
{
    for (int channel = 0; channel < block.getNumChannels(); ++channel)
    {
        const auto* samples = block.getReadPointer (channel);
        for (int index = 0; index < block.getNumSamples(); ++index)
        {
            const auto sample = samples[index];
            if (! std::isfinite (sample))
                ++figures.nonFinite;
            else if (sample != 0.0f && std::abs (sample) < std::numeric_limits<float>::min())
                ++figures.subnormal;
            else if (! bypassed)
            {
                // One part in 10^5 covers the plug-in's own single-precision dB-to-gain conversion.
                figures.worstRatioToBound = juce::jmax (figures.worstRatioToBound, std::abs (sample) / bound);
                if (std::abs (sample) > bound * 1.00001f)
                    ++figures.overCeiling;
            }
        }
    }
}
} // namespace

TEST (HostTorture, EveryRateAndBlockSizeWithAutomationEveryBlockKeepsTheOutputFiniteNormalAndUnderTheCeiling)
{
    auto instance = LoadedPlugin::create (44100.0, 512);
    ASSERT_NE (instance, nullptr);

    juce::Random random (20261213);
    Automation automation (*instance, random);
    ASSERT_TRUE (automation.isComplete());

    juce::AudioBuffer<float> audio (2, largestBlock);
    juce::MidiBuffer midi;

    struct RateCase
    {
        double sampleRate;
        int preparedSize;
    };

    // One instance throughout, re-prepared at each new rate with another announced block size.
    for (const auto& [sampleRate, preparedSize] : { RateCase { 22050.0, 64 },
                                                    RateCase { 44100.0, 512 },
                                                    RateCase { 48000.0, 8192 },
                                                    RateCase { 96000.0, 1 },
                                                    RateCase { 192000.0, 4096 },
                                                    RateCase { 384000.0, 2048 } })
    {
        instance->releaseResources();
        instance->setRateAndBufferSizeDetails (sampleRate, preparedSize);
        instance->prepareToPlay (sampleRate, preparedSize);

        TortureFigures figures;
        const auto totalSamples = (juce::int64) (secondsPerRate * sampleRate);
        int programme = 0;

        while (figures.samples < totalSamples)
        {
            const auto blockSize = (int) juce::jmin ((juce::int64) nextBlockSize (random, preparedSize), totalSamples - figures.samples);
            juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), 2, 0, blockSize);

            if (random.nextInt (200) == 0)
                programme = random.nextInt (3);

            automation.move();
            fillInput (block, random, programme);
            instance->processBlock (block, midi);
            checkOutput (block, automation.outputBound(), automation.isBypassed(), figures);

            figures.samples += blockSize;
            ++figures.blocks;
        }

        EXPECT_EQ (figures.nonFinite, 0) << sampleRate << " Hz";
        EXPECT_EQ (figures.subnormal, 0) << sampleRate << " Hz";
        EXPECT_EQ (figures.overCeiling, 0) << sampleRate << " Hz: worst sample " << figures.worstRatioToBound << " times the bound";
        std::cout << "[ figures  ] " << sampleRate << " Hz, prepared for " << preparedSize << ": " << figures.blocks << " blocks, "
                  << (double) figures.samples / sampleRate << " s of audio, loudest " << figures.worstRatioToBound
                  << " of the bound" << std::endl;
    }
}
