#include "dsp/vector/BranchFree.h"
#include "dsp/CeilingClipper.h"
#include "dsp/DcBlocker.h"
#include "dsp/vector/SerialLanes.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace quillmote;
using namespace quillmote::test;

namespace
{
constexpr float drive = 2.5f, inputPole = 0.9998f, outputPole = 0.9993f, trim = 0.8f, coeff = 0.9979f;

/** One lane's run, sample by sample, through the scalar stages. */
struct LaneRun
{
    std::vector<float> output, meanSquare;
    float scaledInput = 0.0f, dcOutput = 0.0f, level = 0.0f, peak = 0.0f;
};

LaneRun feedAlone (const float* input, size_t length, bool colourShaped, LaneRun state)
{
    for (size_t i = 0; i < length; ++i)
    {
        auto y = input[i];
        if (! colourShaped)
            y = blockDc (input[i] * drive, state.scaledInput, state.dcOutput, inputPole);
        state.output.push_back (y * trim);
        state.meanSquare.push_back (updateMeanSquare (y * trim, state.level, coeff));
    }
    return state;
}

LaneRun drainAlone (const float* input, size_t length, LaneRun state)
{
    for (size_t i = 0; i < length; ++i)
    {
        state.output.push_back (blockDc (input[i], state.scaledInput, state.dcOutput, outputPole));
        state.peak = largerBranchFree (state.peak, std::abs (state.output.back()));
    }
    return state;
}

template <bool colourShaped>
void expectEachLaneAsAlone (size_t length)
{
    SCOPED_TRACE (testing::Message() << "length " << length << (colourShaped ? ", colour shaped" : ""));
    auto signal = makeNoise (4, static_cast<int> (length), 1.5f, static_cast<juce::int64> (length));
    const auto before = makeNoise (1, 16, 0.5f, 99);
    const auto* start = before.getReadPointer (0);

    // Every lane starts from a state of its own, so that a lane reading another's would show.
    SerialLanes lanes { makeLanes (start[0], start[1], start[2], start[3]), makeLanes (start[4], start[5], start[6], start[7]),
                        makeLanes (start[8] * start[8], start[9] * start[9], 0.0f, 0.0f), makeLanes (0.0f, 0.0f, std::abs (start[10]), std::abs (start[11])) };
    std::vector<LaneRun> expected;
    for (int lane = 0; lane < 4; ++lane)
    {
        const LaneRun initial { {}, {}, lanes.scaledInput[lane], lanes.dcOutput[lane], lanes.meanSquare[lane], lanes.peak[lane] };
        const auto* input = signal.getReadPointer (lane);
        expected.push_back (lane < 2 ? feedAlone (input, length, colourShaped, initial) : drainAlone (input, length, initial));
    }

    std::vector<float> meanSquares[2] { std::vector<float> (length), std::vector<float> (length) };
    const SerialLaneBuffers buffers { { signal.getReadPointer (0), signal.getReadPointer (1), signal.getReadPointer (2), signal.getReadPointer (3) },
                                      { signal.getWritePointer (0), signal.getWritePointer (1), signal.getWritePointer (2), signal.getWritePointer (3) },
                                      { meanSquares[0].data(), meanSquares[1].data() } };
    const SerialLaneSettings settings { makeLanes (drive, drive, 1.0f, 1.0f), makeLanes (inputPole, inputPole, outputPole, outputPole),
                                        makeLanes (trim, trim, 1.0f, 1.0f), broadcastLanes (coeff), broadcastLanes (1.0f - coeff) };
    runSerialLanes<colourShaped> (lanes, buffers, length, settings);

    for (int lane = 0; lane < 4; ++lane)
    {
        const auto& alone = expected[static_cast<size_t> (lane)];
        EXPECT_EQ (std::vector<float> (signal.getReadPointer (lane), signal.getReadPointer (lane) + length), alone.output) << "lane " << lane;
        if (lane < 2)
        {
            EXPECT_EQ (meanSquares[static_cast<size_t> (lane)], alone.meanSquare) << "lane " << lane;
            EXPECT_EQ (lanes.meanSquare[lane], alone.level) << "lane " << lane;
        }
        else
        {
            EXPECT_EQ (lanes.peak[lane], alone.peak) << "lane " << lane;
        }
        if (! colourShaped || lane >= 2)
        {
            EXPECT_EQ (lanes.scaledInput[lane], alone.scaledInput) << "lane " << lane;
            EXPECT_EQ (lanes.dcOutput[lane], alone.dcOutput) << "lane " << lane;
        }
    }
}
} // namespace

// Four samples at a time and one at a time for what is left: lengths on either side of a multiple of four.
TEST (SerialLanes, EveryLaneComesOutAsItsStagesAloneWouldBitForBit)
{
    for (const size_t length : { 0u, 1u, 3u, 4u, 7u, 8u, 257u })
    {
        expectEachLaneAsAlone<false> (length);
        expectEachLaneAsAlone<true> (length);
    }
}
