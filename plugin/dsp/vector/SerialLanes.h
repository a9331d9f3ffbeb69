#pragma once

#include "FourLanes.h"

#include <array>
#include <cstddef>

namespace quillmote
{
/** The recursions either side of the clipper for two channels in the four lanes of one register. Lanes 0 and 1 are
    the channels' feeds: drive, the input DC blocker, the colour crossover, the colour trim and the level detector.
    Lanes 2 and 3 are their drains: the output DC blocker and the output peak. Each recursion waits on its own last
    result; side by side in one register, four of them cost what one does. Every lane takes the operations one channel
    alone would, in the same order, so the results are the same bit for bit. */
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
    /** The colour crossover's low band; only the feed lanes' is used, and only with the colour stage active. */
    FourLanes lowBand {};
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

/** The colour crossover's values for a block, in every lane. */
struct CrossoverLaneSettings
{
    /** 1 minus the crossover's pole. */
    FourLanes splitGain;
    /** Gain in front of the shaper. */
    FourLanes preGain;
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

/** With the colour stage active, the feed lanes work on two spans at once (see stepColourLanes): the lanes' input
    and the crossover's bands belong to the next span, the colour output, the lanes' output and the levels to this
    one. */
struct ColourLaneBuffers
{
    SerialLaneBuffers lanes;
    /** This span's colour output, which the feed lanes trim and measure. */
    std::array<const float*, 2> coloured {};
    /** The next span's band to shape, the band kept as it is, and the band to shape times the pre-gain. */
    std::array<float*, 2> shaped {};
    std::array<float*, 2> kept {};
    std::array<float*, 2> driven {};
};

inline const FourLaneBits feedLanes { -1, -1, 0, 0 };
inline const FourLaneBits drainLanes { 0, 0, -1, -1 };

/** Drive and the DC blockers for one sample, in every lane: returns their output. */
inline FourLanes blockDcLanes (SerialLanes& state, FourLanes input, const SerialLaneSettings& settings) noexcept
{
    const auto scaled = input * settings.gain;
    const auto change = scaled - state.scaledInput;
    state.scaledInput = scaled;
    state.dcOutput = settings.pole * state.dcOutput + change;
    return state.dcOutput;
}

/** The colour trim, the detector's level and the output peak for one sample: returns the lanes' outputs. */
inline FourLanes trimAndMeasureLanes (SerialLanes& state, FourLanes input, const SerialLaneSettings& settings) noexcept
{
    const auto output = input * settings.trim;
    state.meanSquare = settings.detectorCoeff * state.meanSquare + settings.detectorWeight * (output * output);
    state.peak = largerLanes (state.peak, magnitudeLanes (output));
    return output;
}

/** One sample through every lane with the colour stage idle: returns the lanes' outputs, and leaves the detector's
    level in the state. */
inline FourLanes stepSerialLanes (SerialLanes& state, FourLanes input, const SerialLaneSettings& settings) noexcept
{
    return trimAndMeasureLanes (state, blockDcLanes (state, input, settings), settings);
}

/** One sample through every lane with the colour stage active. The stage's shaping lies between its crossover and
    the trim, and runs on whole spans in vectors, so the feed lanes carry two spans: drive, the input DC blocker and
    the crossover on the next span's input, whose bands go to bands (shaped band in lanes 0 and 1, kept band in 2 and
    3); and the trim and the detector on this span's colour output, in lanes 0 and 1 of coloured. The drains run as
    with the colour idle. Returns the lanes' outputs. */
template <bool shapesHighBand>
FourLanes stepColourLanes (SerialLanes& state, FourLanes input, FourLanes coloured, const SerialLaneSettings& settings, const CrossoverLaneSettings& crossover,
                           FourLanes& bands) noexcept
{
    const auto blocked = blockDcLanes (state, input, settings);

    // splitBands, lane by lane.
    const auto lowBand = (blocked - state.lowBand) * crossover.splitGain + state.lowBand;
    state.lowBand = lowBand;
    const auto highBand = blocked - lowBand;
    if constexpr (shapesHighBand)
        bands = shuffleLanes<0, 1, 4, 5> (highBand, lowBand);
    else
        bands = shuffleLanes<0, 1, 4, 5> (lowBand, highBand);

    // Lanes 0 and 1 from the colour output, 2 and 3 from the drains' blocker: one shuffle.
    return trimAndMeasureLanes (state, shuffleLanes<0, 1, 6, 7> (coloured, blocked), settings);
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

/** The first two lanes of four registers turned a quarter: lane j of register k becomes lane k of register j, for j 0
    and 1. */
inline std::array<FourLanes, 2> transposeFirstTwoLanes (const std::array<FourLanes, 4>& rows) noexcept
{
    const auto low01 = shuffleLanes<0, 4, 1, 5> (rows[0], rows[1]);
    const auto low23 = shuffleLanes<0, 4, 1, 5> (rows[2], rows[3]);
    return { shuffleLanes<0, 1, 4, 5> (low01, low23), shuffleLanes<2, 3, 6, 7> (low01, low23) };
}

/** Four samples of two channels, left and right, as four registers with sample k of each in lanes 0 and 1 of the
    k-th. */
inline std::array<FourLanes, 4> pairSamples (FourLanes left, FourLanes right) noexcept
{
    const auto low = shuffleLanes<0, 4, 1, 5> (left, right);
    const auto high = shuffleLanes<2, 6, 3, 7> (left, right);
    return { low, shuffleLanes<2, 3, 2, 3> (low, low), high, shuffleLanes<2, 3, 2, 3> (high, high) };
}

/** Runs the lanes over length samples with the colour stage idle. Four samples at a time, each lane's come in and go
    out as one register, turned to the lanes' side and back: four loads and stores in place of sixteen of one float. */
inline void runSerialLanes (SerialLanes& lanes, const SerialLaneBuffers& buffers, size_t length, const SerialLaneSettings& settings) noexcept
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
            outputs[k] = stepSerialLanes (state, inputs[k], settings);
            meanSquares[k] = state.meanSquare;
        }

        const auto outputsByLane = transposeLanes (outputs);
        for (size_t lane = 0; lane < 4; ++lane)
            storeLanes (out[lane] + i, outputsByLane[lane]);
        const auto meanSquaresByLane = transposeFirstTwoLanes (meanSquares);
        storeLanes (levels[0] + i, meanSquaresByLane[0]);
        storeLanes (levels[1] + i, meanSquaresByLane[1]);
    }
    for (; i < length; ++i)
    {
        const auto output = stepSerialLanes (state, makeLanes (in[0][i], in[1][i], in[2][i], in[3][i]), settings);
        for (size_t lane = 0; lane < 4; ++lane)
            out[lane][i] = output[static_cast<int> (lane)];
        levels[0][i] = state.meanSquare[0];
        levels[1][i] = state.meanSquare[1];
    }
    lanes = state;
}
/** Runs the lanes over length samples with the colour stage active (stepColourLanes), four samples at a time as
    runSerialLanes does. */
template <bool shapesHighBand>
void runColourLanes (SerialLanes& lanes, const ColourLaneBuffers& buffers, size_t length, const SerialLaneSettings& settings, const CrossoverLaneSettings& crossover) noexcept
{
    auto state = lanes;
    const auto in = buffers.lanes.input;
    const auto out = buffers.lanes.output;
    const auto levels = buffers.lanes.meanSquare;
    const auto coloured = buffers.coloured;
    size_t i = 0;
    for (; i + 4 <= length; i += 4)
    {
        const auto inputs = transposeLanes ({ loadLanes (in[0] + i), loadLanes (in[1] + i), loadLanes (in[2] + i), loadLanes (in[3] + i) });
        const auto colourOutputs = pairSamples (loadLanes (coloured[0] + i), loadLanes (coloured[1] + i));
        std::array<FourLanes, 4> outputs, meanSquares, bands;
        for (size_t k = 0; k < 4; ++k)
        {
            outputs[k] = stepColourLanes<shapesHighBand> (state, inputs[k], colourOutputs[k], settings, crossover, bands[k]);
            meanSquares[k] = state.meanSquare;
        }

        const auto outputsByLane = transposeLanes (outputs);
        for (size_t lane = 0; lane < 4; ++lane)
            storeLanes (out[lane] + i, outputsByLane[lane]);
        const auto meanSquaresByLane = transposeFirstTwoLanes (meanSquares);
        const auto bandsByLane = transposeLanes (bands);
        for (size_t c = 0; c < 2; ++c)
        {
            storeLanes (levels[c] + i, meanSquaresByLane[c]);
            storeLanes (buffers.shaped[c] + i, bandsByLane[c]);
            storeLanes (buffers.kept[c] + i, bandsByLane[2 + c]);
            storeLanes (buffers.driven[c] + i, crossover.preGain * bandsByLane[c]);
        }
    }
    for (; i < length; ++i)
    {
        FourLanes bands;
        const auto output = stepColourLanes<shapesHighBand> (state, makeLanes (in[0][i], in[1][i], in[2][i], in[3][i]), makeLanes (coloured[0][i], coloured[1][i], 0.0f, 0.0f),
                                             settings, crossover, bands);
        for (size_t lane = 0; lane < 4; ++lane)
            out[lane][i] = output[static_cast<int> (lane)];
        for (size_t c = 0; c < 2; ++c)
        {
            const auto lane = static_cast<int> (c);
            levels[c][i] = state.meanSquare[lane];
            buffers.shaped[c][i] = bands[lane];
            buffers.kept[c][i] = bands[2 + lane];
            buffers.driven[c][i] = crossover.preGain[lane] * bands[lane];
        }
    }
    lanes = state;
}
} // namespace quillmote
