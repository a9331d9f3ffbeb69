#pragma once

// The clipping curve over a vector of lanes, written once for every vector width. Only the kernel files include
// this, each compiled for its own instruction set; everything here has internal linkage so that no copy built for
// one instruction set can stand in for another at link time.

#include "CeilingClipper.h"
#include "VectorPower.h"

#include <cstddef>
#include <cstring>

namespace quillmote
{
namespace
{
/** The operations of the scalar saturator, lane by lane, in the same order and rounding; only the power functions
    differ, by at most a unit in the last place. Isa gives the vector types and operations (see VectorPower). */
template <typename Isa>
struct ClipperLanes
{
    using Floats = typename Isa::Floats;
    using Bits = typename Isa::Bits;
    using Power = VectorPower<Isa>;
    static constexpr int width = sizeof (Floats) / sizeof (float);

    static Floats exponentFor (Floats hardnessShare) noexcept
    {
        return divideByThree ((hardnessShare - 8.0f) * (-8.0f)) + 2.0f;
    }

    /** x / 3, rounded exactly as the division rounds (the tests check every float from 16 to 64): the
        residual of the product by the rounded third puts right its one rounding, for a fraction of a division's
        cost. */
    static Floats divideByThree (Floats x) noexcept
    {
        const auto third = Floats {} + 1.0f / 3.0f;
        const auto product = x * third;
        const auto residual = Isa::multiplyAdd (-product, Floats {} + 3.0f, x);
        return Isa::multiplyAdd (residual, third, product);
    }

    // An exact shortcut: with the ratio at most 0.2 and the exponent at least 11, the inner power is below 2^-25,
    // so adding 1 rounds to exactly 1 and the root is exactly 1, as the scalar clipper finds too. Quiet passages
    // fill whole vectors with such samples.
    static bool allNegligible (Floats ratio, Floats exponent) noexcept
    {
        return Isa::allSet ((ratio <= 0.2f) & (exponent >= 11.0f));
    }

    static Bits signBits() noexcept { return Bits {} + static_cast<int> (0x80000000u); }

    /** |x| lane by lane, by clearing the sign bit (GCC's vector casts keep the bits). */
    static Floats magnitudeOf (Floats x) noexcept { return (Floats) ((Bits) x & ~signBits()); }

    static Floats saturate (Floats x, float threshold, Floats exponent) noexcept
    {
        const auto signBit = signBits();
        const auto bits = (Bits) x;
        const auto magnitude = magnitudeOf (x);
        const auto below = magnitude < threshold;
        const Floats thresholds = Floats {} + threshold;

        // Below the threshold the magnitude is divided by it, above it the other way round, so that no power
        // exceeds 1 and infinite inputs land exactly on the threshold. One division serves both sides.
        const Floats ratio = (below ? magnitude : thresholds) / (below ? thresholds : magnitude);
        const auto root = allNegligible (ratio, exponent) ? Floats {} + 1.0f : rootOf (ratio, exponent);

        // Below: (t x) / (t root + 1e-20). Above: t / root with the sign of x, which is exactly the signed
        // threshold divided by the root, since division rounds the same way for either sign.
        const auto signedThreshold = (Floats) (((Bits) thresholds) | (bits & signBit));
        const Floats numerator = below ? threshold * x : signedThreshold;
        const Floats denominator = below ? threshold * root + 1.0e-20f : root;
        const Floats saturated = numerator / denominator;

        // The powers know nothing of NaN; pass it on as the scalar clipper does.
        return x == x ? saturated : x;
    }

    /** (ratio^exponent + 1)^(1 / exponent). Ratios too small for the power to reach 1 + ratio^exponent are raised
        to the smallest the power takes, which leaves the sum, and so the root, exactly as it was. */
    static Floats rootOf (Floats ratio, Floats exponent) noexcept
    {
        const auto clampedRatio = ratio < smallestPowerRatio ? Floats {} + smallestPowerRatio : ratio;
        return Power::rootPower (Power::ratioPower (clampedRatio, exponent) + 1.0f, 1.0f / exponent);
    }

    static Floats kneeHardness (Floats meanSquare, const ClipperDetector& detector) noexcept
    {
        auto position = (meanSquare - detector.floor) / detector.span;
        position = position < 0.0f ? Floats {} : position;
        position = 1.0f < position ? Floats {} + 1.0f : position;
        return position * (-3.0f) + 8.0f;
    }

    static Floats clipCurve (Floats sample, Floats hardness, float ceiling, float innerCeiling) noexcept
    {
        const auto firstShare = hardness * 0.45f;
        const auto secondShare = hardness - firstShare;
        const auto inner = saturate (sample, innerCeiling, exponentFor (firstShare));
        return saturate (inner, ceiling, exponentFor (secondShare));
    }

    /** Every sample through the lanes, the last few in a zero-padded vector: a sample's result never depends on
        where the host's block boundaries fall. Returns the largest input magnitude. */
    static float clipBlock (const float* input, const float* meanSquare, float* output, int numSamples, const ClipperDetector& detector, float ceiling, float innerCeiling) noexcept
    {
        Floats peaks {};
        // Kept inline: as a call, the peaks and every constant would go through memory for each vector.
        const auto clipLanes = [&] (int start, size_t bytes) __attribute__ ((always_inline)) {
            Floats samples {};
            Floats meanSquares {};
            std::memcpy (&samples, input + start, bytes);
            std::memcpy (&meanSquares, meanSquare + start, bytes);
            const auto magnitudes = magnitudeOf (samples);
            peaks = peaks < magnitudes ? magnitudes : peaks;
            const auto clipped = clipCurve (samples, kneeHardness (meanSquares, detector), ceiling, innerCeiling);
            std::memcpy (output + start, &clipped, bytes);
        };

        auto i = 0;
        for (; i + width <= numSamples; i += width)
            clipLanes (i, sizeof (Floats));

        if (i < numSamples)
            clipLanes (i, static_cast<size_t> (numSamples - i) * sizeof (float));

        auto peak = 0.0f;
        for (int lane = 0; lane < width; ++lane)
            peak = peaks[lane] > peak ? peaks[lane] : peak;
        return peak;
    }
};
} // namespace
} // namespace quillmote
