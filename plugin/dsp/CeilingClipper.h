#pragma once

#include "BranchFree.h"

namespace quillmote
{
/** Ratio of the inner ceiling to the ceiling: 0.5 dB, rounded to single precision. */
inline constexpr float innerCeilingRatio = 0.944060862f;

/** The clipper's detector settings, set by prepare. */
struct ClipperDetector
{
    /** One-pole coefficient of the 10 ms mean-square detector at the oversampled rate. */
    float coeff = 0.0f;
    /** Mean square at which the knee starts to harden. */
    float floor = 0.0f;
    /** Mean-square span over which the knee hardens completely. */
    float span = 1.0f;
};

/** One step of the mean-square level detector; the state lives with the caller. Returns the new mean square. */
inline float updateMeanSquare (float sample, float& state, float coeff) noexcept
{
    const auto meanSquare = coeff * state + (1.0f - coeff) * (sample * sample);
    state = meanSquare;
    return meanSquare;
}

/** Knee hardness n for a mean square: 8 for quiet material, 5 for loud material. */
inline float kneeHardness (float meanSquare, float floor, float span) noexcept
{
    const auto position = clampBranchFree ((meanSquare - floor) / span, 0.0f, 1.0f);
    return position * (-3.0f) + 8.0f;
}

/** An odd soft saturator with slope 1 at zero that approaches threshold: t x / ((|x|^p + t^p)^(1/p) + 1e-20).
    The larger of |x| and t is factored out of the root, so no power overflows, even for infinite x. */
float saturate (float x, float threshold, float exponent) noexcept;

/** The memoryless clipping curve for a knee hardness n: two saturators in series, towards the inner
    ceiling and then towards the ceiling. */
float clipCurve (float sample, float hardness, float ceiling, float innerCeiling) noexcept;

/** The plain scalar clipper, detector included: the reference any faster clipper is measured and tested against. */
float ceilingClipScalar (float sample, float& detectorState, const ClipperDetector& detector, float ceiling, float innerCeiling) noexcept;

/** Width of the ceiling guard's knee, about 5.6 % of the ceiling. */
inline float guardKneeWidth (float ceiling) noexcept { return (-innerCeilingRatio * ceiling) + ceiling; }

/** The ceiling guard: identity up to the knee, a cubic knee over the last 0.5 dB, exactly the ceiling beyond. */
float guardCeiling (float sample, float ceiling) noexcept;

/** The ceiling guard over a run of samples, in place. */
void guardCeiling (float* samples, int numSamples, float ceiling) noexcept;
} // namespace quillmote
