#pragma once

#include "vector/BranchFree.h"

namespace quillmote
{
/** Ratio of the inner ceiling to the ceiling: 0.5 dB, rounded to single precision. */
inline constexpr float innerCeilingRatio = 0.944060862f;

/** The knee's hardness n: quietKneeHardness for material whose mean square is at or under the detector's floor,
    loudKneeHardness at the floor plus the span, in proportion between. The first saturator takes firstSaturatorShare
    of n and the second the rest. */
inline constexpr float quietKneeHardness = 8.0f;
inline constexpr float loudKneeHardness = 5.0f;
inline constexpr float firstSaturatorShare = 0.45f;

/** A saturator's exponent for its share s of the knee hardness: ((s - 8) (-8)) / 3 + 2, rounded step by step as
    written. */
constexpr float exponentForShare (float share) noexcept { return ((share - 8.0f) * (-8.0f)) / 3.0f + 2.0f; }

/** The level detector's mean-square floor, 10^-1.2 (an RMS of about -12 dBFS), where the knee starts to harden. */
inline constexpr float detectorFloorMeanSquare = 0.0630957335f;
/** The mean-square span above the floor over which the knee hardens fully, up to 10^-0.3 (about -3 dBFS RMS):
    10^-0.3 - 10^-1.2, each rounded to single precision first. */
inline constexpr float detectorSpanMeanSquare = 0.438091457f;
/** The level detector's time constant, in seconds. */
inline constexpr double detectorTimeConstant = 0.01;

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

/** Knee hardness n for a mean square: quietKneeHardness for quiet material, loudKneeHardness for loud material. */
inline float kneeHardness (float meanSquare, float floor, float span) noexcept
{
    const auto position = clampBranchFree ((meanSquare - floor) / span, 0.0f, 1.0f);
    return position * (loudKneeHardness - quietKneeHardness) + quietKneeHardness;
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
