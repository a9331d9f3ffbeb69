/*
 * Computes the clipper's curve and the ceiling guard one sample at a time. ceilingClipScalar turns
 * the updated mean square into a knee hardness, which clipCurve splits between two saturate calls
 * in series. The caller's detectorState carries over between samples, so they must arrive in
 * order.
 */
#include "CeilingClipper.h"

#include <algorithm>
#include <cmath>

namespace quillmote
{
float saturate (float x, float threshold, float exponent) noexcept
{
    // Written as a negation so that a NaN threshold also gives 0.
    if (! (threshold > 0.0f))
        return 0.0f;

    const auto magnitude = std::abs (x);
    const auto inverseExponent = 1.0f / exponent;

    if (magnitude < threshold)
    {
        const auto root = threshold * std::pow (std::pow (magnitude / threshold, exponent) + 1.0f, inverseExponent);
        return (threshold * x) / (root + 1.0e-20f);
    }

    // Here the root is at least the threshold, far above 1e-20, so that term vanishes; dividing the threshold by
    // the magnitude keeps every power at most 1 and lets the result rise monotonically to the threshold.
    const auto root = std::pow (std::pow (threshold / magnitude, exponent) + 1.0f, inverseExponent);
    return std::copysign (threshold / root, x);
}

float clipCurve (float sample, float hardness, float ceiling, float innerCeiling) noexcept
{
    const auto firstShare = hardness * firstSaturatorShare;
    // Hardness 8 splits into 3.6 and 4.4, which give exponents of about 13.73 and 11.6.
    const auto secondShare = hardness - firstShare;
    const auto inner = saturate (sample, innerCeiling, exponentForShare (firstShare));
    return saturate (inner, ceiling, exponentForShare (secondShare));
}

float ceilingClipScalar (float sample, float& detectorState, const ClipperDetector& detector, float ceiling, float innerCeiling) noexcept
{
    const auto meanSquare = updateMeanSquare (sample, detectorState, detector.coeff);
    return clipCurve (sample, kneeHardness (meanSquare, detector.floor, detector.span), ceiling, innerCeiling);
}

float guardCeiling (float sample, float ceiling) noexcept
{
    const auto width = guardKneeWidth (ceiling);
    const auto kneeStart = ceiling - width;
    const auto magnitude = std::abs (sample);

    if (magnitude <= kneeStart)
        return sample;

    if (magnitude < ceiling)
    {
        const auto t = (magnitude - kneeStart) / width;
        // t + t^2 - t^3 has slope 1 at t = 0 and 0 at t = 1, so it meets the identity and the flat
        // ceiling without a corner; t = 0.5 gives 0.625 of the width.
        const auto knee = ((t * t + t) - t * t * t) * width + kneeStart;
        return sample >= 0.0f ? knee : -knee;
    }

    // A NaN sample fails both comparisons above and leaves as -ceiling.
    return sample > 0.0f ? ceiling : -ceiling;
}

void guardCeiling (float* samples, int numSamples, float ceiling) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        samples[i] = guardCeiling (samples[i], ceiling);
}
} // namespace quillmote
