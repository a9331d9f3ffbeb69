#pragma once

#include "FourLanes.h"

#include <array>
#include <cstddef>

namespace quillmote
{
/** The recursions either side of the clipper for two channels in the four lanes of one register. Lanes 0 and 1 are
    the channels' feeds: drive, the input DC blocker, the colour trim and the level detector. Lanes 2 and 3 are their
    drains: the output DC blocker and the output peak. Each recursion waits on its own last result; side by side in
    one register, four of them cost what one does. Every lane takes the operations one channel alone would, in the
    same order, so the results are the same bit for bit. */
struct SerialLanes
{
    /** The DC blockers' previous inputs, drive applied. */
    FourLanes scaledInput {};
    /** The DC blockers' previous outputs. */
    FourLanes dcOutput {};
    /** The level detector's mean square; only the feed lanes' is used. */
    FourLanes meanSquare {};
    /** The largest output magnitude so far; only the drain lanes' is used. */
    FourLanes peak {};
};

/** The lanes' fixed values for a block: the drains' gain and trim are 1. */
struct SerialLaneSettings
{
    FourLanes gain;
    FourLanes pole;
    FourLanes trim;
    FourLanes detectorCoeff;
    FourLanes detectorWeight;
};

/** Where each lane reads and writes over a run of samples, in place or not. A lane with nothing to do reads zeros
    and writes to a sink. */
struct SerialLaneBuffers
{
    std::array<const float*, 4> input {};
    std::array<float*, 4> output {};
    /** The feed lanes' detector levels, one per sample. */
    std::array<float*, 2> meanSquare {};
};

inline const FourLaneBits feedLanes { -1, -1, 0, 0 };
inline const FourLaneBits drainLanes { 0, 0, -1, -1 };

/** One sample through every lane: returns the lanes' outputs, and leaves the detector's level in the state. With the
    colour stage active it has already run the input DC blocker, so the feed lanes pass their input straight to the
    trim; their blocker state is then not theirs to keep. */
template <bool colourShaped>
FourLanes stepSerialLanes (SerialLanes& state, FourLanes input, const SerialLaneSettings& settings) noexcept
{
    const auto scaled = input * settings.gain;
    const auto change = scaled - state.scaledInput;
    state.scaledInput = scaled;
    state.dcOutput = settings.pole * state.dcOutput + change;

    auto output = state.dcOutput;
    if constexpr (colourShaped)
        output = selectLanes (feedLanes, input, output);
    output = output * settings.trim;

    state.meanSquare = settings.detectorCoeff * state.meanSquare + settings.detectorWeight * (output * output);
    state.peak = largerLanes (state.peak, magnitudeLanes (output));
    return output;
}

/** Four registers of four lanes turned a quarter: lane j of register k becomes lane k of register j. */
inline std::array<FourLanes, 4> transposeLanes (const std::array<FourLanes, 4>& rows) noexcept
{
    const auto low01 = shuffleLanes<0, 4, 1, 5> (rows[0], rows[1]);
    const auto high01 = shuffleLanes<2, 6, 3, 7> (rows[0], rows[1]);
    const auto low23 = shuffleLanes<0, 4, 1, 5> (rows[2], rows[3]);
    const auto high23 = shuffleLanes<2, 6, 3, 7> (rows[2], rows[3]);
    return { shuffleLanes<0, 1, 4, 5> (low01, low23), shuffleLanes<2, 3, 6, 7> (low01, low23),
             shuffleLanes<0, 1, 4, 5> (high01, high23), shuffleLanes<2, 3, 6, 7> (high01, high23) };
}

/** Runs the lanes over length samples. Four samples at a time, each lane's come in and go out as one register, turned
    to the lanes' side and back: four loads and stores in place of sixteen of one float. */
template <bool colourShaped>
void runSerialLanes (SerialLanes& lanes, const SerialLaneBuffers& buffers, size_t length, const SerialLaneSettings& settings) noexcept
{
    // A local copy stays in registers; the stores to the samples would otherwise force a reload each time.
    auto state = lanes;
    const auto in = buffers.input;
    const auto out = buffers.output;
    const auto levels = buffers.meanSquare;
    size_t i = 0;
    for (; i + 4 <= length; i += 4)
    {
        const auto inputs = transposeLanes ({ loadLanes (in[0] + i), loadLanes (in[1] + i), loadLanes (in[2] + i), loadLanes (in[3] + i) });
        std::array<FourLanes, 4> outputs, meanSquares;
        for (size_t k = 0; k < 4; ++k)
        {
            outputs[k] = stepSerialLanes<colourShaped> (state, inputs[k], settings);
            meanSquares[k] = state.meanSquare;
        }

        const auto outputsByLane = transposeLanes (outputs);
        for (size_t lane = 0; lane < 4; ++lane)
            storeLanes (out[lane] + i, outputsByLane[lane]);
        const auto meanSquaresByLane = transposeLanes (meanSquares);
        storeLanes (levels[0] + i, meanSquaresByLane[0]);
        storeLanes (levels[1] + i, meanSquaresByLane[1]);
    }
    for (; i < length; ++i)
    {
        const auto output = stepSerialLanes<colourShaped> (state, makeLanes (in[0][i], in[1][i], in[2][i], in[3][i]), settings);
        for (size_t lane = 0; lane < 4; ++lane)
            out[lane][i] = output[static_cast<int> (lane)];
        levels[0][i] = state.meanSquare[0];
        levels[1][i] = state.meanSquare[1];
    }
    lanes = state;
}
} // namespace quillmote
