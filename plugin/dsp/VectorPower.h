#pragma once

// The two powers of each saturator, lane by lane, for the vector kernels: the power of a ratio, at most 1, to the
// knee's exponent, and the root of 1 plus that power. Each is accurate to within one unit in the last place over
// the clipper's whole range (the tests measure it against double precision), as good as the maths library's powf,
// and is computed without tables: the gathers that a table needs cost more than the few extra terms here. Only the
// kernel files include this, each compiled for its own instruction set, hence the internal linkage.

#include <cstddef>

namespace quillmote
{
namespace
{
/** The smallest ratio ratioPower takes. Below it, any exponent of 4 or more gives a power under 2^-28, which
    vanishes when added to 1; the caller raises smaller ratios to it without changing a single root. */
constexpr float smallestPowerRatio = 0.0078125f; // 2^-7

/** Isa gives the vector types of one instruction set (Floats and Bits of float and int lanes, Doubles and Bits64
    of half as many), fused multiply-adds, and the conversions between a vector's halves and Doubles. */
template <typename Isa>
struct VectorPower
{
    using Floats = typename Isa::Floats;
    using Bits = typename Isa::Bits;
    using Doubles = typename Isa::Doubles;
    using Bits64 = typename Isa::Bits64;

    // Minimax polynomials, lowest power first, from tools/power-coefficients.py; each one's largest error over its
    // range is given. log2 m / s for s^2 up to 0.0295 (relative 6.9e-10):
    static constexpr double log2Double[] { 2.8853900797889262542, 0.96179884764162459909, 0.57671438397653396191, 0.43173587886569864125 };
    // (2^f - 1) / f for f within 1/2 of 0 (2^f relative 2.0e-9):
    static constexpr double exp2Double[] { 0.69314720285504161090, 0.24022647913630079675, 0.055503324711598994723, 0.0096184373576063582345, 0.0013398874403985148573, 0.00015353361912338813161 };
    // log2 m / s in single precision (relative 1.2e-7):
    static constexpr float log2Float[] { 2.8853905200958252f, 0.96158832311630249f, 0.59578073024749756f };
    // (2^t - 1) / t for t from 0 to 1/8 (2^t absolute 9.4e-11):
    static constexpr float exp2Float[] { 0.69314718246459961f, 0.24022834002971649f, 0.055460054427385330f, 0.010034172795712948f };

    /** ratio^exponent for ratios from smallestPowerRatio to 1 and exponents from 4 to 18: in double precision, as
        2^(exponent log2 ratio), rounded once to float at the end. */
    static Floats ratioPower (Floats ratio, Floats exponent) noexcept
    {
        // ratio = 2^k m with m from sqrt(1/2) to sqrt(2), by integer arithmetic on the bits: exact.
        const auto bits = (Bits) ratio;
        const auto octave = (bits - 0x3f3504f3) >> 23;
        const auto mantissa = (Floats) (bits - (octave << 23));

        // One division in float serves both halves; log2Near1 refines it to double precision.
        const auto roughReciprocal = 1.0f / (mantissa + 1.0f);

        return Isa::join (ratioPowerInDouble (Isa::lowerHalf (mantissa), Isa::lowerHalf (roughReciprocal), Isa::lowerHalf (octave), Isa::lowerHalf (exponent)),
                          ratioPowerInDouble (Isa::upperHalf (mantissa), Isa::upperHalf (roughReciprocal), Isa::upperHalf (octave), Isa::upperHalf (exponent)));
    }

    /** sum^exponent for sums from 1 to 2 and exponents from 0 to 1/8, in single precision: the result lies between
        1 and 1.1, where the small exponent damps every rounding before the last. */
    static Floats rootPower (Floats sum, Floats exponent) noexcept
    {
        // sum = 2^k m with k = 0 or 1 and m from sqrt(1/2) to sqrt(2); halving is exact.
        const auto upperOctave = sum >= 1.41421356f;
        const auto mantissa = upperOctave ? sum * 0.5f : sum;

        // log2 m = s P(s^2), s = (m - 1) / (m + 1) at most 0.172.
        const auto s = (mantissa - 1.0f) / (mantissa + 1.0f);
        const auto log2Mantissa = s * polynomial (log2Float, s * s);

        // t = exponent log2 sum, at most 1/8; 2^t = 1 + t G(t).
        const auto t = Isa::multiplyAdd (log2Mantissa, exponent, upperOctave ? exponent : Floats {});
        return Isa::multiplyAdd (polynomial (exp2Float, t), t, Floats {} + 1.0f);
    }

private:
    /** The polynomial with these coefficients, lowest power first, at x, by Horner's scheme. */
    template <typename Vector, typename Scalar, size_t count>
    static Vector polynomial (const Scalar (&coefficients)[count], Vector x) noexcept
    {
        auto sum = Vector {} + coefficients[count - 1];
        for (auto power = count - 1; power-- > 0;)
            sum = Isa::multiplyAdd (sum, x, Vector {} + coefficients[power]);
        return sum;
    }

    static Doubles ratioPowerInDouble (Doubles mantissa, Doubles roughReciprocal, Doubles octave, Doubles exponent) noexcept
    {
        // octave + log2 mantissa is within 8 of 0, so its one rounding is far below the float result's.
        return exp2 (exponent * log2Near1 (mantissa, roughReciprocal, octave));
    }

    /** offset + log2 m for m from sqrt(1/2) to sqrt(2): s P(s^2) with s = (m - 1) / (m + 1). roughReciprocal is
        1 / (m + 1) to about 1e-7. */
    static Doubles log2Near1 (Doubles m, Doubles roughReciprocal, Doubles offset) noexcept
    {
        // The quotient from the rough reciprocal, then one correction by its exact residual: relative error about
        // 1e-14, without a division in double.
        const auto numerator = m - 1.0;
        const auto denominator = m + 1.0;
        const auto roughQuotient = numerator * roughReciprocal;
        const auto residual = Isa::multiplyAdd (-roughQuotient, denominator, numerator);
        const auto s = Isa::multiplyAdd (residual, roughReciprocal, roughQuotient);
        return Isa::multiplyAdd (s, polynomial (log2Double, s * s), offset);
    }

    /** 2^t for t from -130 to 1: 2^n times 2^f, n the nearest integer and f within 1/2 of 0, 2^f = 1 + f Q(f). */
    static Doubles exp2 (Doubles t) noexcept
    {
        // Adding 1.5 * 2^52 rounds to the nearest integer and leaves it in the low bits of the sum.
        constexpr auto roundingShift = 6755399441055744.0;
        const auto shifted = t + roundingShift;
        const auto nearest = shifted - roundingShift;
        const auto f = t - nearest;

        const auto series = Isa::multiplyAdd (polynomial (exp2Double, f), f, Doubles {} + 1.0);

        // Multiplying by 2^n: n added to the exponent field. The result stays a normal double over this range.
        return (Doubles) ((Bits64) series + ((Bits64) shifted << 52));
    }
};
} // namespace
} // namespace quillmote
