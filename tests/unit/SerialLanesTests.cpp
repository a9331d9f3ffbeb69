/*
 * Checks that processing four lanes at once gives exactly the floats that scalar code gives for
 * each lane alone. Lanes 0 and 1 are feeds (drive, DC blocker, trim, level detector, and in the
 * colour variant a crossover), lanes 2 and 3 are drains (DC blocker and peak). The scalar runs
 * come first and start from the same state, because the lane functions then overwrite their input
 * buffers and the state. Samples and final state are compared with no tolerance, so even a
 * different order of rounding would fail.
 */
#include "dsp/CeilingClipper.h"
#include "dsp/ColourStage.h"
#include "dsp/DcBlocker.h"
#include "dsp/vector/BranchFree.h"
#include "dsp/vector/SerialLanes.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace quillmote;
using namespace quillmote::test;

namespace
{
// Feeds and drains have different poles, so a lane that used the other kind's pole would give
// different samples.
constexpr float drive = 2.5f, inputPole = 0.9998f, outputPole = 0.9993f, trim = 0.8f, coeff = 0.9979f;

/** One lane's run, sample by sample, through the scalar stages. */
struct LaneRun
{
    // The vectors gain one value a sample; the floats below are the state carried from sample to
    // sample, compared once the run is over.
    std::vector<float> output, meanSquare;
    float scaledInput = 0.0f, dcOutput = 0.0f, level = 0.0f, peak = 0.0f;
};

// Takes the state by value and returns it advanced, so the caller's lanes stay at their start for
// the vector run.
LaneRun feedAlone (const float* input, size_t length, LaneRun state)
{
    for (size_t i = 0; i < length; ++i)
    {
        const auto y = blockDc (input[i] * drive, state.scaledInput, state.dcOutput, inputPole);
        state.output.push_back (y * trim);
        // The detector sees the signal after the trim, the same value that goes to the output.
        state.meanSquare.push_back (updateMeanSquare (y * trim, state.level, coeff));
    }
    return state;
}

/** One channel's colour feed, sample by sample: the front (drive, DC blocker, crossover) over one input, the back
    (trim, detector) over the colour stage's output of another span. */
struct ColourFeedRun
{
    // Only the output, mean square and level of this member are advanced. The DC blocker's state
    // for the colour feed is in the fields below, as front and back work on different spans.
    LaneRun back;
    std::vector<float> shaped, kept, driven;
    float scaledInput = 0.0f, dcOutput = 0.0f, lowBand = 0.0f;
};

ColourFeedRun colourFeedAlone (const float* input, const float* coloured, size_t length, const ColourSettings& colour, ColourFeedRun state)
{
    for (size_t i = 0; i < length; ++i)
    {
        // The DC-blocked sample is split at once, and lowBand carries the crossover's state to the
        // next sample.
        const auto bands = splitBands (blockDc (input[i] * drive, state.scaledInput, state.dcOutput, inputPole), state.lowBand, colour);
        state.shaped.push_back (bands.shaped);
        state.kept.push_back (bands.kept);
        state.driven.push_back (colour.preGain * bands.shaped);
        // The back reads the coloured span, not the bands just made, so the two halves share a
        // loop but no data.
        state.back.output.push_back (coloured[i] * trim);
        state.back.meanSquare.push_back (updateMeanSquare (coloured[i] * trim, state.back.level, coeff));
    }
    return state;
}

LaneRun drainAlone (const float* input, size_t length, LaneRun state)
{
    for (size_t i = 0; i < length; ++i)
    {
        state.output.push_back (blockDc (input[i], state.scaledInput, state.dcOutput, outputPole));
        // The peak is a running maximum that starts from the state passed in, so an earlier peak
        // above all new samples stays.
        state.peak = largerBranchFree (state.peak, std::abs (state.output.back()));
    }
    return state;
}

SerialLaneSettings laneSettings()
{
    // Drains have neither drive nor trim, so their lanes get 1.0f. Multiplying by one is exact,
    // which lets them match drainAlone, where no such multiplication happens, bit for bit.
    return { makeLanes (drive, drive, 1.0f, 1.0f), makeLanes (inputPole, inputPole, outputPole, outputPole), makeLanes (trim, trim, 1.0f, 1.0f),
             broadcastLanes (coeff), broadcastLanes (1.0f - coeff) };
}

/** Lanes that each start from a state of their own, so that a lane reading another's would show. */
SerialLanes distinctLanes()
{
    const auto before = makeNoise (1, 16, 0.5f, 99);
    const auto* start = before.getReadPointer (0);
    // Squares and magnitudes keep the starting mean squares and peaks from being negative. Stages
    // that a lane does not have start at zero.
    return { makeLanes (start[0], start[1], start[2], start[3]), makeLanes (start[4], start[5], start[6], start[7]),
             makeLanes (start[8] * start[8], start[9] * start[9], 0.0f, 0.0f), makeLanes (0.0f, 0.0f, std::abs (start[10]), std::abs (start[11])),
             makeLanes (start[12], start[13], 0.0f, 0.0f) };
}

// Copies one lane's start into scalar form; it has to be called before the lanes run, as they
// advance the same state.
LaneRun initialRun (const SerialLanes& lanes, int lane)
{
    return { {}, {}, lanes.scaledInput[lane], lanes.dcOutput[lane], lanes.meanSquare[lane], lanes.peak[lane] };
}

void expectDrainAsAlone (const SerialLanes& lanes, const juce::AudioBuffer<float>& signal, const std::vector<LaneRun>& drainsAlone, size_t length)
{
    // Drain results are stored from index 0, so lane 2 is compared with drainsAlone[0] and lane 3
    // with drainsAlone[1].
    for (int lane = 2; lane < 4; ++lane)
    {
        const auto& alone = drainsAlone[static_cast<size_t> (lane - 2)];
        EXPECT_EQ (std::vector<float> (signal.getReadPointer (lane), signal.getReadPointer (lane) + length), alone.output) << "lane " << lane;
        EXPECT_EQ (lanes.peak[lane], alone.peak) << "lane " << lane;
        EXPECT_EQ (lanes.scaledInput[lane], alone.scaledInput) << "lane " << lane;
        EXPECT_EQ (lanes.dcOutput[lane], alone.dcOutput) << "lane " << lane;
    }
}

void expectEachLaneAsAlone (size_t length)
{
    SCOPED_TRACE (testing::Message() << "length " << length);
    auto signal = makeNoise (4, static_cast<int> (length), 1.5f, static_cast<juce::int64> (length));
    auto lanes = distinctLanes();
    std::vector<LaneRun> feeds, drains;
    for (int lane = 0; lane < 4; ++lane)
    {
        // Reads the channel while it still holds the input; after runSerialLanes it holds the
        // output.
        const auto* input = signal.getReadPointer (lane);
        (lane < 2 ? feeds : drains).push_back (lane < 2 ? feedAlone (input, length, initialRun (lanes, lane)) : drainAlone (input, length, initialRun (lanes, lane)));
    }

    std::vector<float> meanSquares[2] { std::vector<float> (length), std::vector<float> (length) };
    // Input and output pointers name the same channels, so the in-place use is tested as well.
    // Only the two feeds have a mean-square buffer.
    const SerialLaneBuffers buffers { { signal.getReadPointer (0), signal.getReadPointer (1), signal.getReadPointer (2), signal.getReadPointer (3) },
                                      { signal.getWritePointer (0), signal.getWritePointer (1), signal.getWritePointer (2), signal.getWritePointer (3) },
                                      { meanSquares[0].data(), meanSquares[1].data() } };
    runSerialLanes (lanes, buffers, length, laneSettings());

    for (int lane = 0; lane < 2; ++lane)
    {
        const auto& alone = feeds[static_cast<size_t> (lane)];
        EXPECT_EQ (std::vector<float> (signal.getReadPointer (lane), signal.getReadPointer (lane) + length), alone.output) << "lane " << lane;
        EXPECT_EQ (meanSquares[static_cast<size_t> (lane)], alone.meanSquare) << "lane " << lane;
        EXPECT_EQ (lanes.meanSquare[lane], alone.level) << "lane " << lane;
        EXPECT_EQ (lanes.scaledInput[lane], alone.scaledInput) << "lane " << lane;
        EXPECT_EQ (lanes.dcOutput[lane], alone.dcOutput) << "lane " << lane;
    }
    expectDrainAsAlone (lanes, signal, drains, length);
}

void expectEachColourLaneAsAlone (size_t length, bool shapesHighBand)
{
    SCOPED_TRACE (testing::Message() << "length " << length << (shapesHighBand ? ", bright" : ", dark"));
    const ColourSettings colour { 0.0194f, 3.5f, 1.0f, shapesHighBand };
    auto signal = makeNoise (4, static_cast<int> (length), 1.5f, static_cast<juce::int64> (length));
    // The added 1000 gives this noise other values than the signal, so reading the wrong span
    // would show.
    auto coloured = makeNoise (2, static_cast<int> (length), 1.5f, static_cast<juce::int64> (length) + 1000);
    auto lanes = distinctLanes();
    std::vector<ColourFeedRun> feeds;
    std::vector<LaneRun> drains;
    // The lane's DC blocker state goes in twice, but only the outer copy, after the three empty
    // vectors, is advanced and compared.
    for (int lane = 0; lane < 2; ++lane)
        feeds.push_back (colourFeedAlone (signal.getReadPointer (lane), coloured.getReadPointer (lane), length, colour,
                                          { initialRun (lanes, lane), {}, {}, {}, lanes.scaledInput[lane], lanes.dcOutput[lane], lanes.lowBand[lane] }));
    for (int lane = 2; lane < 4; ++lane)
        drains.push_back (drainAlone (signal.getReadPointer (lane), length, initialRun (lanes, lane)));

    std::vector<float> meanSquares[2], kept[2], driven[2];
    // Each array decays to a pointer to its first vector, so these assignments size the real
    // buffers and not copies.
    for (auto* scratch : { meanSquares, kept, driven })
        scratch[0] = scratch[1] = std::vector<float> (length);
    ColourLaneBuffers buffers;
    // The trimmed feed output replaces the coloured span it was made from, while the drains write
    // over their own input channels.
    buffers.lanes = { { signal.getReadPointer (0), signal.getReadPointer (1), signal.getReadPointer (2), signal.getReadPointer (3) },
                      { coloured.getWritePointer (0), coloured.getWritePointer (1), signal.getWritePointer (2), signal.getWritePointer (3) },
                      { meanSquares[0].data(), meanSquares[1].data() } };
    buffers.coloured = { coloured.getReadPointer (0), coloured.getReadPointer (1) };
    // The shaped band goes back into the feed's input channel, so signal channels 0 and 1 end up
    // holding it instead of the input.
    buffers.shaped = { signal.getWritePointer (0), signal.getWritePointer (1) };
    buffers.kept = { kept[0].data(), kept[1].data() };
    buffers.driven = { driven[0].data(), driven[1].data() };
    const CrossoverLaneSettings crossover { broadcastLanes (colour.splitGain), broadcastLanes (colour.preGain) };
    // The band choice is a template argument, so a runtime flag needs both calls spelled out. It
    // must agree with the flag in colour, which the scalar splitBands works from.
    if (shapesHighBand)
        runColourLanes<true> (lanes, buffers, length, laneSettings(), crossover);
    else
        runColourLanes<false> (lanes, buffers, length, laneSettings(), crossover);

    for (int lane = 0; lane < 2; ++lane)
    {
        const auto c = static_cast<size_t> (lane);
        const auto& alone = feeds[c];
        EXPECT_EQ (std::vector<float> (signal.getReadPointer (lane), signal.getReadPointer (lane) + length), alone.shaped) << "lane " << lane;
        EXPECT_EQ (kept[c], alone.kept) << "lane " << lane;
        EXPECT_EQ (driven[c], alone.driven) << "lane " << lane;
        // The back's output is looked for in coloured, whereas the plain variant leaves the feed's
        // output in signal.
        EXPECT_EQ (std::vector<float> (coloured.getReadPointer (lane), coloured.getReadPointer (lane) + length), alone.back.output) << "lane " << lane;
        EXPECT_EQ (meanSquares[c], alone.back.meanSquare) << "lane " << lane;
        EXPECT_EQ (lanes.meanSquare[lane], alone.back.level) << "lane " << lane;
        EXPECT_EQ (lanes.scaledInput[lane], alone.scaledInput) << "lane " << lane;
        EXPECT_EQ (lanes.dcOutput[lane], alone.dcOutput) << "lane " << lane;
        EXPECT_EQ (lanes.lowBand[lane], alone.lowBand) << "lane " << lane;
    }
    // The drains have no colour stage, so the same check as for the plain lanes must hold next to
    // a crossover.
    expectDrainAsAlone (lanes, signal, drains, length);
}
} // namespace

// Four samples at a time and one at a time for what is left: lengths on either side of a multiple of four.
TEST (SerialLanes, EveryLaneComesOutAsItsStagesAloneWouldBitForBit)
{
    // Length 0 must leave the state as it was. Length 3 is all leftover, 4 and 8 have none, 7 is
    // one group of four and three singles, and 257 is 64 groups and one single, long enough for a
    // small error in the carried state to add up.
    for (const size_t length : { 0u, 1u, 3u, 4u, 7u, 8u, 257u })
    {
        expectEachLaneAsAlone (length);
        expectEachColourLaneAsAlone (length, false);
        expectEachColourLaneAsAlone (length, true);
    }
}
