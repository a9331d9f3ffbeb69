/*
 * Checks the meter functions against hand-worked numbers, then the levels a real processor
 * publishes after processing blocks. Levels are in decibels and start from a floor of -100. Each
 * processed block moves them one ballistic step towards that block's peak, so the expected values
 * depend on how many blocks have run.
 */
#include "Parameters.h"
#include "PluginProcessor.h"
#include "dsp/LevelMeter.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

using namespace quillmote;
using namespace quillmote::test;

namespace
{
// At this rate 750 Hz has 64 samples per period, so a block of 512 holds exactly 8 and repeated
// sine blocks join without a jump.
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
} // namespace

TEST (MeterMaths, BallisticsRiseBySeventyPercentAndFallByEightPercent)
{
    // Rising keeps 0.3 of the old level and takes 0.7 of the new one; falling keeps 0.92 and takes
    // 0.08. From -8 towards -100 that is -7.36 - 8 = -15.36.
    EXPECT_FLOAT_EQ (applyBallistics (-100.0f, 0.0f), -30.0f);
    EXPECT_FLOAT_EQ (applyBallistics (-30.0f, 0.0f), -9.0f);
    EXPECT_FLOAT_EQ (applyBallistics (0.0f, -100.0f), -8.0f);
    EXPECT_FLOAT_EQ (applyBallistics (-8.0f, -100.0f), -15.36f);
    EXPECT_EQ (applyBallistics (-6.0f, -6.0f), -6.0f);
}

TEST (MeterMaths, LevelsAndReductionsConvertToDecibelsWithAFloor)
{
    // Zero and negative levels have no logarithm and give the floor, as does 1.0e-7, which would
    // be -140 dB. Levels above 1 are not capped.
    EXPECT_EQ (levelToDecibels (0.0f), -100.0f);
    EXPECT_EQ (levelToDecibels (-1.0f), -100.0f);
    EXPECT_EQ (levelToDecibels (1.0e-7f), -100.0f);
    EXPECT_FLOAT_EQ (levelToDecibels (0.5f), -6.0206f);
    EXPECT_FLOAT_EQ (levelToDecibels (4.0f), 12.0412f);

    // The arguments are the levels before and after clipping. Near-silent input gives the floor
    // rather than 0, and an output louder than its input counts as no reduction.
    EXPECT_EQ (reductionDecibels (0.0f, 0.0f), -100.0f);
    EXPECT_EQ (reductionDecibels (1.0e-9f, 1.0e-9f), -100.0f);
    EXPECT_EQ (reductionDecibels (0.3f, 0.3f), 0.0f);
    EXPECT_EQ (reductionDecibels (0.3f, 0.6f), 0.0f);
    EXPECT_FLOAT_EQ (reductionDecibels (2.0f, 1.0f), -6.0206f);
    EXPECT_EQ (reductionDecibels (2.0f, 0.0f), -100.0f);

    const float samples[] = { 0.1f, -0.7f, 0.5f };
    EXPECT_EQ (peakMagnitude (samples, 3), 0.7f);
    EXPECT_EQ (peakMagnitude (samples, 0), 0.0f);
}

TEST (Meters, InputAndOutputFollowTheBlockPeaksWithBallistics)
{
    QuillmoteAudioProcessor processor;
    processor.prepareToPlay (sampleRate, blockSize);

    auto block = makeSine (2, blockSize, 0.5f, 750.0, sampleRate); // whole periods: the peak is exactly 0.5
    processInBlocks (processor, block, blockSize);
    const auto inputDb = levelToDecibels (0.5f);
    // The first step starts from the floor: -30 - 4.21 = -34.21 dB.
    EXPECT_FLOAT_EQ (processor.inputLevelL.load(), -100.0f * 0.3f + inputDb * 0.7f);
    EXPECT_FLOAT_EQ (processor.inputLevelR.load(), processor.inputLevelL.load());

    // Each block leaves 0.3 of the remaining distance, so 40 more make the input meter settle.
    for (int i = 0; i < 40; ++i)
    {
        auto more = makeSine (2, blockSize, 0.5f, 750.0, sampleRate);
        processInBlocks (processor, more, blockSize);
    }
    EXPECT_NEAR (processor.inputLevelL.load(), inputDb, 0.01f);
    EXPECT_NEAR (processor.outputLevelL.load(), inputDb, 0.2f);
    EXPECT_NEAR (processor.reductionLevelL.load(), 0.0f, 0.05f);

    const auto before = processor.inputLevelL.load();
    juce::AudioBuffer<float> silence (2, blockSize);
    silence.clear();
    processInBlocks (processor, silence, blockSize);
    EXPECT_FLOAT_EQ (processor.inputLevelL.load(), before * 0.92f - 100.0f * 0.08f);
}

TEST (Meters, ReductionShowsWhatTheClipperTakesOff)
{
    QuillmoteAudioProcessor processor;
    setParameter (processor, ParameterIds::ceiling, -12.0f);
    processor.prepareToPlay (sampleRate, blockSize);

    auto loud = makeSine (2, blockSize * 60, 1.0f, 750.0, sampleRate);
    processInBlocks (processor, loud, blockSize);

    // A 0 dBFS sine into a -12 dBFS ceiling loses about 12.7 dB in the clipper.
    EXPECT_NEAR (processor.reductionLevelL.load(), -12.7f, 0.3f);
    EXPECT_NEAR (processor.reductionLevelR.load(), -12.7f, 0.3f);

    juce::AudioBuffer<float> silence (2, blockSize);
    // Falling from -12.7 to -99 takes about 54 blocks of silence; the others leave room for sound
    // still inside the chain.
    for (int i = 0; i < 200; ++i)
    {
        // Processing writes into the buffer, so without clearing it the last output would be the
        // next input.
        silence.clear();
        processInBlocks (processor, silence, blockSize);
    }
    EXPECT_LT (processor.reductionLevelL.load(), -99.0f);
}

TEST (Meters, MonoRepeatsTheLeftLevelsAndLeavesTheRightReductionAtTheFloor)
{
    QuillmoteAudioProcessor mono, stereo;
    makeMono (mono);
    mono.prepareToPlay (sampleRate, blockSize);
    stereo.prepareToPlay (sampleRate, blockSize);

    for (int i = 0; i < 10; ++i)
    {
        auto monoBlock = makeNoise (1, blockSize, 0.7f, i);
        auto stereoBlock = makeNoise (2, blockSize, 0.7f, i);
        processInBlocks (mono, monoBlock, blockSize);
        processInBlocks (stereo, stereoBlock, blockSize);
        // Wraps the left stereo channel without copying it. The level comparisons below mean
        // something only if mono and left carry the same audio.
        EXPECT_TRUE (identical (monoBlock, juce::AudioBuffer<float> (stereoBlock.getArrayOfWritePointers(), 1, blockSize)));
    }

    EXPECT_EQ (mono.inputLevelR.load(), mono.inputLevelL.load());
    EXPECT_EQ (mono.inputLevelL.load(), stereo.inputLevelL.load());
    EXPECT_EQ (mono.outputLevelR.load(), mono.outputLevelL.load());
    EXPECT_EQ (mono.reductionLevelL.load(), stereo.reductionLevelL.load());
    EXPECT_EQ (mono.reductionLevelR.load(), -100.0f);
}

TEST (Meters, CounterCountsProcessedBlocksAndPrepareResetsOnlyTheCounter)
{
    QuillmoteAudioProcessor processor;
    processor.prepareToPlay (sampleRate, blockSize);

    auto signal = makeNoise (2, blockSize * 5, 0.5f, 1);
    processInBlocks (processor, signal, blockSize);
    EXPECT_EQ (processor.processedBlockCount.load(), 5);

    const auto level = processor.outputLevelL.load();
    // A different rate and block size, so the level has to survive a real change of setup,
    // unchanged to the bit.
    processor.prepareToPlay (96000.0, 256);
    EXPECT_EQ (processor.processedBlockCount.load(), 0);
    EXPECT_EQ (processor.outputLevelL.load(), level);
}
