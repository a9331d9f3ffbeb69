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

    /** The first half of a saturator: the power of the ratio of the magnitude and the threshold, the smaller over
        the larger, so that no power exceeds 1 and infinite inputs land exactly on the threshold. Reports instead
        that every lane's root is exactly 1. */
    static Floats ratioPowerOf (Floats x, float threshold, Floats exponent, bool& negligible) noexcept
    {
        const auto magnitude = magnitudeOf (x);
        const auto below = magnitude < threshold;
        const Floats thresholds = Floats {} + threshold;
        const Floats ratio = (below ? magnitude : thresholds) / (below ? thresholds : magnitude);

        negligible = allNegligible (ratio, exponent);
        if (negligible)
            return Floats {};

        // Ratios too small for the power to reach 1 + ratio^exponent are raised to the smallest the power takes,
        // which leaves the sum, and so the root, exactly as it was.
        const auto clampedRatio = ratio < smallestPowerRatio ? Floats {} + smallestPowerRatio : ratio;
        return Power::ratioPower (clampedRatio, exponent);
    }

    /** The second half: the root (power + 1)^(1 / exponent) and the saturated sample. */
    static Floats saturateWithPower (Floats x, float threshold, Floats exponent, Floats power, bool negligible) noexcept
    {
        const auto root = negligible ? Floats {} + 1.0f : Power::rootPower (power + 1.0f, 1.0f / exponent);

        // Below: (t x) / (t root + 1e-20). Above: t / root with the sign of x, which is exactly the signed
        // threshold divided by the root, since division rounds the same way for either sign.
        const auto below = magnitudeOf (x) < threshold;
        const Floats thresholds = Floats {} + threshold;
        const auto signedThreshold = (Floats) (((Bits) thresholds) | ((Bits) x & signBits()));
        const Floats numerator = below ? threshold * x : signedThreshold;
        const Floats denominator = below ? threshold * root + 1.0e-20f : root;
        const Floats saturated = numerator / denominator;

        // The powers know nothing of NaN; pass it on as the scalar clipper does.
        return x == x ? saturated : x;
    }

    /** Every sample through the lanes, the last few in a zero-padded vector: a sample's result never depends on
        where the host's block boundaries fall. Returns the largest input magnitude. */
    static float clipBlock (const float* input, const float* meanSquare, float* output, int numSamples, const ClipperDetector& detector, float ceiling, float innerCeiling) noexcept
    {
        Floats peaks {};
        for (auto start = 0; start < numSamples; start += chunkLength)
        {
            const auto length = numSamples - start < chunkLength ? numSamples - start : chunkLength;
            peaks = largerOf (peaks, clipChunk (input + start, meanSquare + start, output + start, length, detector, ceiling, innerCeiling));
        }

        float lanePeaks[static_cast<size_t> (width)];
        std::memcpy (lanePeaks, &peaks, sizeof (peaks));
        auto peak = 0.0f;
        for (const auto lanePeak : lanePeaks)
            peak = lanePeak > peak ? lanePeak : peak;
        return peak;
    }

private:
    /** Samples per chunk: each of a chunk's four passes is a long chain of dependent operations per vector, short
        enough that the processor works on several vectors' chains at once. */
    static constexpr int chunkLength = 256;
    static constexpr size_t chunkVectors = chunkLength / width;

    static Floats largerOf (Floats a, Floats b) noexcept { return a < b ? b : a; }

    /** Up to chunkLength samples through both saturators, a half saturator at a time. Returns the lanes' largest
        input magnitudes. */
    static Floats clipChunk (const float* input, const float* meanSquare, float* output, int numSamples, const ClipperDetector& detector, float ceiling, float innerCeiling) noexcept
    {
        const auto numVectors = static_cast<size_t> ((numSamples + width - 1) / width);
        const auto bytesOf = [numSamples] (size_t vector) {
            const auto remaining = numSamples - static_cast<int> (vector) * width;
            return static_cast<size_t> (remaining < width ? remaining : width) * sizeof (float);
        };

        Floats samples[chunkVectors] {};
        Floats firstExponents[chunkVectors];
        Floats secondExponents[chunkVectors];
        Floats powers[chunkVectors];
        bool negligible[chunkVectors];
        Floats peaks {};

        for (size_t v = 0; v < numVectors; ++v)
        {
            Floats meanSquares {};
            std::memcpy (&samples[v], input + v * width, bytesOf (v));
            std::memcpy (&meanSquares, meanSquare + v * width, bytesOf (v));
            peaks = largerOf (peaks, magnitudeOf (samples[v]));

            const auto hardness = kneeHardness (meanSquares, detector.floor, detector.span);
            const auto firstShare = hardness * 0.45f;
            firstExponents[v] = exponentFor (firstShare);
            secondExponents[v] = exponentFor (hardness - firstShare);
            powers[v] = ratioPowerOf (samples[v], innerCeiling, firstExponents[v], negligible[v]);
        }

        for (size_t v = 0; v < numVectors; ++v)
            samples[v] = saturateWithPower (samples[v], innerCeiling, firstExponents[v], powers[v], negligible[v]);

        for (size_t v = 0; v < numVectors; ++v)
            powers[v] = ratioPowerOf (samples[v], ceiling, secondExponents[v], negligible[v]);

        for (size_t v = 0; v < numVectors; ++v)
        {
            const auto clipped = saturateWithPower (samples[v], ceiling, secondExponents[v], powers[v], negligible[v]);
            std::memcpy (output + v * width, &clipped, bytesOf (v));
        }

        return peaks;
    }
};
} // namespace
} // namespace quillmote
