#pragma once

#include <atomic>

namespace quillmote
{
/** The meters' floor in dB: silence, bypass or no data. */
inline constexpr float meterFloorDb = -100.0f;

/** Per block, a rising meter moves 70 % of the way to the new measurement, a falling one 8 %. */
inline constexpr float meterRiseShare = 0.7f;
inline constexpr float meterFallShare = 0.08f;

/** One block's levels as measured, before the meters' smoothing, in dB; slot 1 is the right channel (a mono layout
    repeats the left levels there but leaves the reduction at the floor). -100: silence, bypass or no data. */
struct BlockLevels
{
    float input[2] = { meterFloorDb, meterFloorDb };
    float output[2] = { meterFloorDb, meterFloorDb };
    float reduction[2] = { meterFloorDb, meterFloorDb };
};

/** A magnitude in dB, floored at -100; 0 or less reads -100. */
float levelToDecibels (float magnitude) noexcept;

/** The per-block meter smoothing: rises by 70 % of the step, falls by 8 % of the distance. */
float applyBallistics (float stored, float measured) noexcept;

/** Smooths a block's measurement into a published level. */
void publishLevel (std::atomic<float>& level, float measuredDb) noexcept;

/** The largest absolute sample value of a run of samples; 0 for an empty run. */
float peakMagnitude (const float* samples, int numSamples) noexcept;

/** The gain change across the clipper in dB (0 or less) from its input and output peaks; -100 for silence. */
float reductionDecibels (float inputPeak, float outputPeak) noexcept;
} // namespace quillmote
