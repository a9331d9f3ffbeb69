#pragma once

// The two powers of each saturator, lane by lane, for the vector kernels: the power of a ratio, at most 1, to the
// knee's exponent, and the root of 1 plus that power. Each is accurate to within one unit in the last place over
// the clipper's whole range (the tests measure it against double precision), as good as the maths library's powf,
// and is computed without tables: the gathers that a table needs cost more than the few extra terms here. Only the
// kernel files include this, each compiled for its own instruction set, hence the internal linkage.

#include <array>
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

    static constexpr double log2e = 1.44269504088896340736;
    static constexpr double ln2 = 0.69314718055994530942;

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

        // log2 m = 2 log2(e) atanh(s), s = (m - 1) / (m + 1) at most 0.172, by its series up to s^9.
        const auto s = (mantissa - 1.0f) / (mantissa + 1.0f);
        const auto s2 = s * s;
        auto series = Floats {} + static_cast<float> (2.0 * log2e / 9.0);
        series = Isa::multiplyAdd (series, s2, Floats {} + static_cast<float> (2.0 * log2e / 7.0));
        series = Isa::multiplyAdd (series, s2, Floats {} + static_cast<float> (2.0 * log2e / 5.0));
        series = Isa::multiplyAdd (series, s2, Floats {} + static_cast<float> (2.0 * log2e / 3.0));
        series = Isa::multiplyAdd (series, s2, Floats {} + static_cast<float> (2.0 * log2e));
        const auto log2Mantissa = s * series;

        // t = exponent log2 sum, at most 1/8; 2^t - 1 by its series up to t^5.
        const auto t = Isa::multiplyAdd (log2Mantissa, exponent, upperOctave ? exponent : Floats {});
        auto growth = Floats {} + static_cast<float> (ln2 * ln2 * ln2 * ln2 * ln2 / 120.0);
        growth = Isa::multiplyAdd (growth, t, Floats {} + static_cast<float> (ln2 * ln2 * ln2 * ln2 / 24.0));
        growth = Isa::multiplyAdd (growth, t, Floats {} + static_cast<float> (ln2 * ln2 * ln2 / 6.0));
        growth = Isa::multiplyAdd (growth, t, Floats {} + static_cast<float> (ln2 * ln2 / 2.0));
        growth = Isa::multiplyAdd (growth, t, Floats {} + static_cast<float> (ln2));
        return Isa::multiplyAdd (growth, t, Floats {} + 1.0f);
    }

private:
    static Doubles ratioPowerInDouble (Doubles mantissa, Doubles roughReciprocal, Doubles octave, Doubles exponent) noexcept
    {
        // exponent * octave is exact in double: 24 bits times at most 8 bits.
        return exp2 (Isa::multiplyAdd (exponent, log2Near1 (mantissa, roughReciprocal), exponent * octave));
    }

    /** log2 m for m from sqrt(1/2) to sqrt(2): 2 log2(e) atanh(s), s = (m - 1) / (m + 1), by its series up to s^11
        (the next term is under 3e-11). roughReciprocal is 1 / (m + 1) to about 1e-7. */
    static Doubles log2Near1 (Doubles m, Doubles roughReciprocal) noexcept
    {
        constexpr auto twiceLog2e = 2.0 * log2e;

        // The quotient from the rough reciprocal, then one correction by its exact residual: relative error about
        // 1e-14, without a division in double.
        const auto numerator = m - 1.0;
        const auto denominator = m + 1.0;
        const auto roughQuotient = numerator * roughReciprocal;
        const auto residual = Isa::multiplyAdd (-roughQuotient, denominator, numerator);
        const auto s = Isa::multiplyAdd (residual, roughReciprocal, roughQuotient);
        const auto s2 = s * s;
        auto series = Doubles {} + twiceLog2e / 11.0;
        for (const auto coefficient : { twiceLog2e / 9.0, twiceLog2e / 7.0, twiceLog2e / 5.0, twiceLog2e / 3.0, twiceLog2e })
            series = Isa::multiplyAdd (series, s2, Doubles {} + coefficient);
        return s * series;
    }

    /** 2^t for t from -130 to 1: 2^n times 2^f, n the nearest integer and f within 1/2 of 0, by the series of 2^f up
        to f^8 (the next term is under 3e-10 of the result). */
    static Doubles exp2 (Doubles t) noexcept
    {
        // Adding 1.5 * 2^52 rounds to the nearest integer and leaves it in the low bits of the sum.
        constexpr auto roundingShift = 6755399441055744.0;
        const auto shifted = t + roundingShift;
        const auto nearest = shifted - roundingShift;
        const auto f = t - nearest;

        // ln(2)^j / j!
        constexpr auto coefficients = [] {
            std::array<double, 9> terms {};
            auto term = 1.0;
            for (size_t power = 0; power < terms.size(); ++power)
            {
                terms[power] = term;
                term *= ln2 / static_cast<double> (power + 1);
            }
            return terms;
        }();

        auto series = Doubles {} + coefficients[8];
        for (int power = 7; power >= 0; --power)
            series = Isa::multiplyAdd (series, f, Doubles {} + coefficients[(size_t) power]);

        // Multiplying by 2^n: n added to the exponent field. The result stays a normal double over this range.
        return (Doubles) ((Bits64) series + ((Bits64) shifted << 52));
    }
};
} // namespace
} // namespace quillmote
