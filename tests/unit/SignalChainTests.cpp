/*
 * Renders generated signals through the processor and checks the samples, meters and block counter
 * that come out. Exactness tests run the same input along two paths, either the processor against
 * ReferenceChain or two processors handled differently, and require identical buffers. Other tests
 * check bounds, such as the peak allowed by ceiling and output gain. Parameters are generally set
 * before prepareToPlay and the signal is then processed in place, so a copy for the second path
 * must be taken before the first run.
 */
#include "Parameters.h"
#include "PluginProcessor.h"
#include "support/ProcessorHarness.h"
#include "support/ReferenceChain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quillmote::test;

namespace
{
constexpr double sampleRate = 48000.0;

// Brace lists fill this in the order ceiling, drive, colour, output. The colour sits before the
// output, so swapping the last two numbers compiles but tests another setting. Ceiling and output
// are in decibels, as the bounds computed below show.
struct ChainParameters
{
    float ceiling = 0.0f, drive = 0.0f, colour = 0.5f, output = 0.0f;
};

void apply (QuillmoteAudioProcessor& processor, const ChainParameters& parameters)
{
    setParameter (processor, ParameterIds::ceiling, parameters.ceiling);
    setParameter (processor, ParameterIds::drive, parameters.drive);
    setParameter (processor, ParameterIds::color, parameters.colour);
    setParameter (processor, ParameterIds::output, parameters.output);
}

// Zero is classed separately from subnormals by fpclassify, so exact silence does not count as a
// fault.
bool isSubnormal (float x) { return std::fpclassify (x) == FP_SUBNORMAL; }
} // namespace

TEST (SignalChain, SilenceInGivesExactSilenceOutAfterPrepare)
{
    QuillmoteAudioProcessor processor;
    // High drive, a colour at the end of its range and raised output gain would make a small
    // offset or residue from the chain easier to see. The comparison below is with exactly zero,
    // so no noise floor is tolerated.
    apply (processor, { -6.0f, 12.0f, 0.0f, 12.0f });
    processor.prepareToPlay (sampleRate, 512);

    juce::AudioBuffer<float> signal (2, 48000);
    signal.clear();
    processInBlocks (processor, signal, 512);

    EXPECT_EQ (peakOf (signal), 0.0f);
}

TEST (SignalChain, ConstantInputDecaysToZero)
{
    QuillmoteAudioProcessor processor;
    processor.prepareToPlay (sampleRate, 512);

    // Two seconds at 48 kHz give the constant time to die away. The last 2000 samples, about 42
    // ms, must then stay below 1e-5, which is -100 dB relative to 1.0.
    juce::AudioBuffer<float> signal (2, 96000);
    for (int channel = 0; channel < 2; ++channel)
        juce::FloatVectorOperations::fill (signal.getWritePointer (channel), 0.5f, signal.getNumSamples());
    processInBlocks (processor, signal, 512);

    EXPECT_LT (signal.getMagnitude (0, 94000, 2000), 1.0e-5f);
    EXPECT_LT (signal.getMagnitude (1, 94000, 2000), 1.0e-5f);
}

TEST (SignalChain, WithTheColourIdleTheOutputIsTheColourFreeChainBitForBit)
{
    // Neutral colour at any drive, and any colour at the lowest drive, leave the colour stage out.
    const ChainParameters cases[] = { { 0.0f, 0.0f, 0.5f, 0.0f }, { -6.0f, 12.0f, 0.5f, -3.0f }, { -20.0f, -12.0f, 0.0f, 6.0f }, { -1.0f, -12.0f, 1.0f, 0.0f } };

    for (const auto& parameters : cases)
    {
        QuillmoteAudioProcessor processor;
        apply (processor, parameters);
        processor.prepareToPlay (sampleRate, 256);
        // A new reference is built for each case, with the same rate and block size as the
        // processor, so both start without history from the previous case.
        ReferenceChain reference (sampleRate, 256, true);

        auto signal = makeNoise (2, 256 * 40, 1.5f, 11);
        auto expected = signal;
        processInBlocks (processor, signal, 256);
        for (int start = 0; start < expected.getNumSamples(); start += 256)
        {
            // This buffer refers to a stretch of expected instead of owning samples, so the
            // reference overwrites expected in place. The length is 256 * 40, so the last block is
            // full and the view cannot run past the end.
            juce::AudioBuffer<float> block (expected.getArrayOfWritePointers(), 2, start, 256);
            reference.process (block, parameters.ceiling, parameters.drive, parameters.output);
        }

        EXPECT_TRUE (identical (signal, expected)) << "ceiling " << parameters.ceiling << " drive " << parameters.drive << " colour " << parameters.colour;
    }
}

// The chain runs the colour crossover a span ahead of the shaper, the trim and the clipper: block lengths whose
// oversampled runs end on, before and after a span's end, dark and bright, stereo and mono.
TEST (SignalChain, WithTheColourActiveTheOutputIsTheSampleBySampleChainBitForBit)
{
    struct Case
    {
        ChainParameters parameters;
        int blockSize, channels;
    };
    const Case cases[] = { { { -6.0f, 12.0f, 0.0f, 0.0f }, 256, 2 }, { { 0.0f, 4.0f, 0.8f, -3.0f }, 37, 2 }, { { -3.0f, 9.0f, 1.0f, 0.0f }, 64, 1 },
                           { { -10.0f, 0.0f, 0.3f, 2.0f }, 100, 2 } };

    for (const auto& [parameters, blockSize, channels] : cases)
    {
        QuillmoteAudioProcessor processor;
        apply (processor, parameters);
        // The layout must be mono before prepareToPlay, so that the processor is prepared for the
        // channel count it will receive.
        if (channels == 1)
            makeMono (processor);
        processor.prepareToPlay (sampleRate, blockSize);
        ReferenceChain reference (sampleRate, blockSize, true);

        // The length is a multiple of the block size, which keeps each reference block within the
        // buffer. For the 37-sample case that is 37 * 60 = 2220 samples.
        auto signal = makeNoise (channels, blockSize * 60, 1.5f, 23);
        auto expected = signal;
        processInBlocks (processor, signal, blockSize);
        for (int start = 0; start < expected.getNumSamples(); start += blockSize)
        {
            juce::AudioBuffer<float> block (expected.getArrayOfWritePointers(), channels, start, blockSize);
            // Passing the colour as the extra argument brings the colour stage into the reference;
            // the test above omits it to get the chain without that stage.
            reference.process (block, parameters.ceiling, parameters.drive, parameters.output, parameters.colour);
        }

        EXPECT_TRUE (identical (signal, expected)) << "drive " << parameters.drive << " colour " << parameters.colour << " block " << blockSize << " channels " << channels;
    }
}

TEST (SignalChain, NoOutputSampleExceedsTheCeilingTimesTheOutputGain)
{
    for (const auto rate : { 44100.0, 96000.0 })
        for (const auto& parameters : { ChainParameters { 0.0f, 12.0f, 0.5f, 0.0f }, ChainParameters { -12.0f, 12.0f, 0.0f, 12.0f }, ChainParameters { -32.0f, 0.0f, 1.0f, -12.0f }, ChainParameters { -3.0f, 6.0f, 0.8f, 3.0f } })
        {
            QuillmoteAudioProcessor processor;
            apply (processor, parameters);
            processor.prepareToPlay (rate, 512);

            auto signal = makeNoise (2, static_cast<int> (rate) * 3, 4.0f, 3);
            processInBlocks (processor, signal, 512);

            // The ceiling applies before the output gain, so the two gains multiply. A ceiling of
            // -12 dB with +12 dB output allows peaks near 1.0, while -32 dB with -12 dB allows
            // about 0.0063.
            const auto bound = juce::Decibels::decibelsToGain (parameters.ceiling) * juce::Decibels::decibelsToGain (parameters.output);
            EXPECT_LE (peakOf (signal), bound) << "rate " << rate << " ceiling " << parameters.ceiling << " output " << parameters.output;
            // The lower limit keeps the test meaningful: silence or a much too quiet output would
            // satisfy the upper bound alone.
            EXPECT_GT (peakOf (signal), 0.8f * bound);
        }
}

TEST (SignalChain, OutputDoesNotDependOnHowTheHostSlicesTheBlocks)
{
    // Each call builds a new processor and regenerates the noise from the same seed, so the block
    // sizes are the sole difference between renders. All of them stay within the 4096 samples
    // announced to prepareToPlay.
    const auto render = [] (const std::function<int()>& nextBlockSize) {
        QuillmoteAudioProcessor processor;
        apply (processor, { -6.0f, 9.0f, 0.2f, 2.0f });
        processor.prepareToPlay (sampleRate, 4096);
        auto signal = makeNoise (2, 30000, 1.2f, 5);
        processInBlocks (processor, signal, nextBlockSize);
        return signal;
    };

    const auto whole = render ([] { return 4096; });
    juce::Random random (17);
    // Sizes are odd, from 1 + 2 * 0 = 1 up to 1 + 2 * 599 = 1199, so block boundaries keep
    // shifting between even and odd positions. The generator is captured by reference so that it
    // advances from call to call, and its fixed seed makes a failure repeatable.
    const auto sliced = render ([&random] { return 1 + 2 * random.nextInt (600); });
    const auto tiny = render ([] { return 1; });

    EXPECT_TRUE (identical (whole, sliced));
    EXPECT_TRUE (identical (whole, tiny));
}

TEST (SignalChain, BlocksLongerThanAnnouncedAreProcessedAsChunksOfThePreparedSize)
{
    constexpr int prepared = 64;
    QuillmoteAudioProcessor oneCall, chunked;
    for (auto* processor : { &oneCall, &chunked })
    {
        apply (*processor, { -3.0f, 12.0f, 0.9f, 0.0f });
        processor->prepareToPlay (sampleRate, prepared);
    }

    auto signal = makeNoise (2, 1000, 1.0f, 9);
    auto expected = signal;
    // One call receives all 1000 samples although 64 were announced. Since 1000 = 15 * 64 + 40,
    // the split also has to handle a short last chunk.
    processInBlocks (oneCall, signal, 1000);
    processInBlocks (chunked, expected, prepared);

    EXPECT_TRUE (identical (signal, expected));
    // Matching counters and meters show that the long call is accounted for chunk by chunk, as if
    // the host had made the shorter calls itself.
    EXPECT_EQ (oneCall.processedBlockCount.load(), chunked.processedBlockCount.load());
    EXPECT_EQ (oneCall.outputLevelL.load(), chunked.outputLevelL.load());
    EXPECT_EQ (oneCall.reductionLevelR.load(), chunked.reductionLevelR.load());
}

TEST (SignalChain, NoiseAtEveryRateAndBlockSizeGivesOnlyNormalFiniteSamples)
{
    for (const auto rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
        for (const auto blockSize : { 1, 7, 64, 500, 4096 })
        {
            QuillmoteAudioProcessor processor;
            apply (processor, { -10.0f, 12.0f, 0.1f, 12.0f });
            processor.prepareToPlay (rate, blockSize);

            // The block size doubles as the noise seed, so the sizes get different signals while
            // any failure can be reproduced.
            auto signal = makeNoise (2, 8192, 2.0f, blockSize);
            // Quiet tails are where subnormals would appear.
            signal.applyGainRamp (4096, 4096, 1.0f, 0.0f);
            processInBlocks (processor, signal, blockSize);

            // Faults are counted and reported once per combination, because an expectation per
            // sample could print thousands of failures.
            auto faults = 0;
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < signal.getNumSamples(); ++i)
                    if (const auto x = signal.getSample (channel, i); ! std::isfinite (x) || isSubnormal (x))
                        ++faults;

            EXPECT_EQ (faults, 0) << "rate " << rate << " block size " << blockSize;
        }
}

TEST (SignalChain, NonFiniteOrHugeInputActsAsSilenceOrFullScaleWithoutPoisoningTheChain)
{
    constexpr auto nan = std::numeric_limits<float>::quiet_NaN();
    constexpr auto infinity = std::numeric_limits<float>::infinity();
    constexpr int blockSize = 256;

    for (const auto& parameters : { ChainParameters { 0.0f, 0.0f, 0.5f, 0.0f }, ChainParameters { -6.0f, 12.0f, 0.0f, 12.0f }, ChainParameters { -6.0f, 12.0f, 1.0f, 6.0f } })
    {
        QuillmoteAudioProcessor poisoned, clean;
        // Both processors get the same settings and preparation, so a difference in output can
        // come only from the replaced samples.
        for (auto* processor : { &poisoned, &clean })
        {
            apply (*processor, parameters);
            processor->prepareToPlay (sampleRate, blockSize);
        }

        auto signal = makeNoise (2, blockSize * 20, 0.8f, 21);
        auto expected = signal;
        // Block 3 holds bad samples; the clean run gets silence there instead.
        const float bad[] = { nan, infinity, -infinity, nan, infinity };
        for (int i = 0; i < 5; ++i)
            for (int channel = 0; channel < 2; ++channel)
            {
                // The offsets within block 3 are 10, 50, 90, 130 and 170, all inside its 256
                // samples. Infinities are replaced by zero just like NaN, so neither may leave a
                // trace in later blocks.
                signal.setSample (channel, 3 * blockSize + 10 + i * 40, bad[i]);
                expected.setSample (channel, 3 * blockSize + 10 + i * 40, 0.0f);
            }
        // A finite but huge sample is not silenced: the largest float must give the same output as
        // 1.0e6. It goes into the left channel of a later block, apart from the non-finite
        // samples.
        signal.setSample (0, 5 * blockSize, std::numeric_limits<float>::max());
        expected.setSample (0, 5 * blockSize, 1.0e6f);

        const auto bound = juce::Decibels::decibelsToGain (parameters.ceiling) * juce::Decibels::decibelsToGain (parameters.output);
        // Processing one block at a time lets the meters be read after each one, so a non-finite
        // level cannot be hidden by a later update.
        for (int start = 0; start < signal.getNumSamples(); start += blockSize)
        {
            juce::AudioBuffer<float> block (signal.getArrayOfWritePointers(), 2, start, blockSize);
            juce::AudioBuffer<float> expectedBlock (expected.getArrayOfWritePointers(), 2, start, blockSize);
            processInBlocks (poisoned, block, blockSize);
            processInBlocks (clean, expectedBlock, blockSize);

            for (auto* level : { &poisoned.inputLevelL, &poisoned.inputLevelR, &poisoned.outputLevelL, &poisoned.outputLevelR, &poisoned.reductionLevelL, &poisoned.reductionLevelR })
                EXPECT_TRUE (std::isfinite (level->load())) << "block starting at " << start;
        }

        EXPECT_TRUE (identical (signal, expected)) << "drive " << parameters.drive << " colour " << parameters.colour;
        EXPECT_LE (peakOf (signal), bound);
    }
}

TEST (SignalChain, ParameterStepsActAtTheNextBlockWithoutARamp)
{
    QuillmoteAudioProcessor processor;
    processor.prepareToPlay (sampleRate, 512);

    auto loud = makeSine (2, 512 * 20, 1.0f, 1000.0, sampleRate);
    processInBlocks (processor, loud, 512);
    // Confirms that the signal really is loud at the default ceiling, otherwise the low peak after
    // the step would prove nothing.
    EXPECT_GT (peakOf (loud), 0.85f);

    setParameter (processor, ParameterIds::ceiling, -32.0f);
    // One block is enough: its very first samples must already respect the new ceiling of about
    // 0.025, which a ramp down from 1.0 would break.
    auto next = makeSine (2, 512, 1.0f, 1000.0, sampleRate);
    processInBlocks (processor, next, 512);
    EXPECT_LE (peakOf (next), juce::Decibels::decibelsToGain (-32.0f));
}

TEST (SignalChain, BeforeAnyPrepareTheGuardAndOutputGainStillAct)
{
    QuillmoteAudioProcessor processor;
    apply (processor, { -6.0f, 0.0f, 0.5f, -6.0f });

    auto signal = makeNoise (2, 300, 2.0f, 4);
    processInBlocks (processor, signal, 300);

    // Ceiling and output gain are -6 dB each, so the limit is -12 dB, about 0.251. The small
    // factor allows for rounding, since two separately converted gains multiplied together need
    // not equal one conversion of their sum.
    EXPECT_LE (peakOf (signal), juce::Decibels::decibelsToGain (-12.0f) * 1.0001f);
    EXPECT_EQ (processor.processedBlockCount.load(), 1);
}

TEST (Bypass, PassesAudioBitForBitAndResumesFromTheKeptStates)
{
    QuillmoteAudioProcessor bypassed, uninterrupted;
    for (auto* processor : { &bypassed, &uninterrupted })
    {
        apply (*processor, { -6.0f, 12.0f, 0.0f, 0.0f });
        processor->prepareToPlay (sampleRate, 512);
    }

    // This shared warm-up gives both processors the same filter history, without which the
    // comparison after the bypass would not test whether states are kept.
    auto first = makeNoise (2, 512 * 4, 1.0f, 1);
    auto firstCopy = first;
    processInBlocks (bypassed, first, 512);
    processInBlocks (uninterrupted, firstCopy, 512);
    const auto countBefore = bypassed.processedBlockCount.load();

    setParameter (bypassed, ParameterIds::bypass, 1.0f);
    // The other processor never receives this block. The later match therefore requires bypass to
    // freeze the states, neither clearing them nor feeding them the bypassed audio.
    auto during = makeNoise (2, 512, 1.0f, 2);
    const auto untouched = during;
    processInBlocks (bypassed, during, 512);
    EXPECT_TRUE (identical (during, untouched));
    EXPECT_EQ (bypassed.processedBlockCount.load(), countBefore);
    // The meters must fall to -100 at once, so the levels of the last processed block do not
    // linger on display.
    for (auto* level : { &bypassed.inputLevelL, &bypassed.inputLevelR, &bypassed.outputLevelL, &bypassed.outputLevelR, &bypassed.reductionLevelL, &bypassed.reductionLevelR })
        EXPECT_EQ (level->load(), -100.0f);

    setParameter (bypassed, ParameterIds::bypass, 0.0f);
    auto after = makeNoise (2, 512 * 4, 1.0f, 3);
    auto afterCopy = after;
    processInBlocks (bypassed, after, 512);
    processInBlocks (uninterrupted, afterCopy, 512);
    EXPECT_TRUE (identical (after, afterCopy));
}

TEST (Bypass, TheHostsBypassedCallResetsTheMetersAndLeavesAudioAlone)
{
    QuillmoteAudioProcessor processor;
    processor.prepareToPlay (sampleRate, 512);
    auto signal = makeNoise (2, 512, 1.0f, 8);
    // Processing a real block first moves the counter to 1 and updates the meters, so the checks
    // below can show that the bypassed call resets the meters but adds nothing to the count.
    processInBlocks (processor, signal, 512);

    auto more = makeNoise (2, 512, 1.0f, 9);
    const auto untouched = more;
    juce::MidiBuffer midi;
    // This is the host's own bypass route, called directly while the bypass parameter stays at its
    // default of off.
    processor.processBlockBypassed (more, midi);

    EXPECT_TRUE (identical (more, untouched));
    EXPECT_EQ (processor.outputLevelL.load(), -100.0f);
    EXPECT_EQ (processor.inputLevelR.load(), -100.0f);
    EXPECT_EQ (processor.processedBlockCount.load(), 1);
}
