// The two powers of each saturator, lane by lane, for the vector kernels: the power of a ratio, at most 1, to the
// knee's exponent, and the root of 1 plus that power. Each is accurate to within one unit in the last place over
// the clipper's whole range (the tests measure it against double precision), as good as the maths library's powf,
// and is computed in float lanes only, so that a vector holds as many as it holds floats, and without tables: the
// gathers that a table needs cost more than the few extra terms here.
//
// Compiled once per instruction set (see VectorKernels.cpp), hence the include guard that toggles per target.

#if defined(QUILLMOTE_VECTOR_POWER_INL_H) == defined(HWY_TARGET_TOGGLE)
 #ifdef QUILLMOTE_VECTOR_POWER_INL_H
  #undef QUILLMOTE_VECTOR_POWER_INL_H
 #else
  #define QUILLMOTE_VECTOR_POWER_INL_H
 #endif

 #include "VectorKernels.h"

 #include <hwy/highway.h>

 #include <cstddef>

 // Only instruction sets with fused multiply-adds: the exact division by three and the powers rest on them.
 #if HWY_NATIVE_FMA

HWY_BEFORE_NAMESPACE();
namespace quillmote::HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;

/** Float lanes filling a whole vector, and the same vector's bits as ints. */
using FloatTag = hn::ScalableTag<float>;
using FloatBitsTag = hn::RebindToSigned<FloatTag>;
using Floats = hn::Vec<FloatTag>;

/** A clamp by two selects, lane by lane, as the colour stage's limit clamps in its scalar form: NaN passes
    through. */
template <class Tag>
HWY_INLINE hn::Vec<Tag> clampLanes (Tag tag, hn::Vec<Tag> value, float lowest, float highest)
{
    const auto lowests = hn::Set (tag, lowest);
    const auto highests = hn::Set (tag, highest);
    value = hn::IfThenElse (hn::Lt (value, lowests), lowests, value);
    return hn::IfThenElse (hn::Lt (highests, value), highests, value);
}

/** The polynomial with these coefficients, lowest power first, at x, by Horner's scheme. */
template <class Tag, typename Scalar, size_t count>
HWY_INLINE hn::Vec<Tag> polynomial (Tag tag, const Scalar (&coefficients)[count], hn::Vec<Tag> x)
{
    auto sum = hn::Set (tag, coefficients[count - 1]);
    for (auto power = count - 1; power-- > 0;)
        sum = hn::MulAdd (sum, x, hn::Set (tag, coefficients[power]));
    return sum;
}

// The ratio's power is 2^(exponent log2 ratio), and that product reaches -126: a float holds it to 2^-17, where the
// power needs 2^-27. So the logarithm and the exponential carry a head and a tail, two floats whose sum holds about
// twice a float's bits (float-float arithmetic; the fused multiply-adds give each product's rounding error
// exactly). Only their leading terms need it; the rest of each series is small enough for a single float.
//
// Minimax polynomials, lowest power first, from tools/power-coefficients.py; each one's largest relative error over
// its range, with the coefficients rounded to float, is given.
// (log2 m - 2 s / ln 2) / s^3 as a polynomial in s^2, for s^2 up to 0.0295 (1.1e-8):
constexpr float log2Tail[] { 0.96179670095443726f, 0.57707977294921875f, 0.41190093755722046f, 0.33659508824348450f };
// (2^f - 1 - f ln 2) / f^2 for f from -0.6 to 0.6 (1.7e-8):
constexpr float exp2Tail[] { 0.24022650718688965f, 0.055504105985164642f, 0.0096180327236652374f, 0.0013333648676052690f, 0.00015474949032068253f, 1.5271021766238846e-5f };
// (2^f - 1) / f for f within 1/2 of 0, for a power the root damps (2^f relative 1.1e-7):
constexpr float exp2Growth[] { 0.69314700365066528f, 0.24022242426872253f, 0.055507335811853409f, 0.0096715129911899567f, 0.0013264727313071489f };
// log2 m / s in single precision (1.5e-7):
constexpr float log2Float[] { 2.8853905200958252f, 0.96158832311630249f, 0.59578073024749756f };
// (2^t - 1) / t for t from 0 to 1/8 (2^t absolute 3.1e-9):
constexpr float exp2Float[] { 0.69314718246459961f, 0.24022834002971649f, 0.055460054427385330f, 0.010034172795712948f };
/** 2 / ln 2 as a float and the float nearest to what that one leaves; ln 2 as a float, whose error (2e-9) stays
    far under the power's. */
constexpr float twiceLog2eHead = 2.88539004325866699f, twiceLog2eTail = 3.85192606700002216e-08f;
constexpr float ln2Head = 0.693147182464599609f;

/** The sum of two floats as the rounded sum and its rounding error, exact when a is 0 or at least as large as b
    in magnitude (Dekker's fast two-sum). Returns the sum. */
HWY_INLINE Floats sumWithError (Floats a, Floats b, Floats& error)
{
    const auto sum = hn::Add (a, b);
    error = hn::Sub (b, hn::Sub (sum, a));
    return sum;
}

/** Whether reciprocals come from the estimate and a Newton step rather than the divider: on AVX-512 alone. A 512-bit
    division occupies the divider for about ten cycles, and with three per vector the root passes wait on it; the
    14-bit estimate and one Newton step issue in about one cycle. Narrower vectors divide: their divider keeps up,
    and the extra instructions would cost more than they save (and NEON's estimate holds too few bits for one step). */
constexpr bool reciprocalsByEstimate = HWY_ARCH_X86 && HWY_TARGET <= HWY_AVX3;

/** 1 / value for values from 1 to 20, to within two units in the last place: for quotients whose rounding later
    steps correct or damp. */
HWY_INLINE Floats nearReciprocal (Floats value)
{
    const FloatTag floats;
    const auto one = hn::Set (floats, 1.0f);
    if constexpr (reciprocalsByEstimate)
    {
        const auto estimate = hn::ApproximateReciprocal (value);
        return hn::MulAdd (estimate, hn::NegMulAdd (value, estimate, one), estimate);
    }
    else
        return hn::Div (one, value);
}

/** a / b for b from 1 to 20, as nearReciprocal takes it. */
HWY_INLINE Floats nearQuotient (Floats a, Floats b)
{
    if constexpr (reciprocalsByEstimate)
        return hn::Mul (a, nearReciprocal (b));
    else
        return hn::Div (a, b);
}

/** value = 2^octave m with m from sqrt(1/2) to sqrt(2), by integer arithmetic on the bits: exact. Returns m. */
HWY_INLINE Floats splitOctave (Floats value, Floats& octave)
{
    const FloatTag floats;
    const FloatBitsTag floatBits;
    const auto bits = hn::BitCast (floatBits, value);
    const auto octaves = hn::ShiftRight<23> (hn::Sub (bits, hn::Set (floatBits, 0x3f3504f3)));
    octave = hn::ConvertTo (floats, octaves);
    return hn::BitCast (floats, hn::Sub (bits, hn::ShiftLeft<23> (octaves)));
}

/** log2 value for positive normal values, as a head and a tail of at most 0.006: their sum is within about 2^-31
    of it. Returns the head. log2 m = 2 s / ln 2 + s^3 P(s^2) with s = (m - 1) / (m + 1), at most 0.172. */
HWY_INLINE Floats log2WithTail (Floats value, Floats& tail)
{
    const FloatTag floats;
    const auto one = hn::Set (floats, 1.0f);
    Floats octave;
    const auto m = splitOctave (value, octave);

    // s as a head and a tail: m - 1 is exact, m + 1 splits exactly into a sum and its error, and the quotient's
    // remainder is exact in a fused multiply-add.
    Floats denominatorError;
    const auto denominator = sumWithError (one, m, denominatorError);
    const auto numerator = hn::Sub (m, one);
    const auto reciprocal = nearReciprocal (denominator);
    const auto sHead = hn::Mul (numerator, reciprocal);
    const auto remainder = hn::NegMulAdd (sHead, denominator, numerator);
    const auto sTail = hn::Mul (hn::NegMulAdd (sHead, denominatorError, remainder), reciprocal);

    // 2 s / ln 2 with the rounding error of its head; the series' rest, under 0.005, from s rounded to a float. The
    // errors are gathered negated: a negated multiply-add is one instruction everywhere, a multiply-subtract is two
    // on ARM.
    const auto s = hn::Add (sHead, sTail);
    const auto s2 = hn::Mul (s, s);
    const auto series = hn::Mul (hn::Mul (s, s2), polynomial (floats, log2Tail, s2));
    const auto linear = hn::Mul (sHead, hn::Set (floats, twiceLog2eHead));
    auto negatedLinearTail = hn::NegMulAdd (sHead, hn::Set (floats, twiceLog2eHead), linear);
    negatedLinearTail = hn::NegMulAdd (sHead, hn::Set (floats, twiceLog2eTail), negatedLinearTail);
    negatedLinearTail = hn::NegMulAdd (sTail, hn::Set (floats, twiceLog2eHead), negatedLinearTail);

    // The octave and the head sum exactly; the series stays in the tail, which exp2WithTail takes up to 0.1.
    Floats headError;
    const auto head = sumWithError (octave, linear, headError);
    tail = hn::Add (headError, hn::Sub (series, negatedLinearTail));
    return head;
}

/** 2^(head - negatedTail) for that sum from -126 to 1 and a tail of at most 0.1: 2^n 2^f, n the nearest integer
    to the head, f = (head - n) - negatedTail, and 2^f = 1 + f ln 2 + f^2 Q(f) with 1 + f ln 2 kept as a head and a
    tail, so that the result rounds once. The result is a normal float over this range. */
HWY_INLINE Floats exp2WithTail (Floats head, Floats negatedTail)
{
    const FloatTag floats;
    const FloatBitsTag floatBits;
    const auto one = hn::Set (floats, 1.0f);

    // Adding 1.5 * 2^23 rounds to the nearest integer and leaves it in the low bits of the sum; fHead is exact.
    const auto roundingShift = hn::Set (floats, 12582912.0f);
    const auto shifted = hn::Add (head, roundingShift);
    const auto fHead = hn::Sub (head, hn::Sub (shifted, roundingShift));

    const auto f = hn::Sub (fHead, negatedTail);
    const auto linear = hn::Mul (fHead, hn::Set (floats, ln2Head));
    auto negatedRest = hn::NegMulAdd (fHead, hn::Set (floats, ln2Head), linear);
    negatedRest = hn::MulAdd (negatedTail, hn::Set (floats, ln2Head), negatedRest);
    negatedRest = hn::NegMulAdd (hn::Mul (f, f), polynomial (floats, exp2Tail, f), negatedRest);

    Floats sumError;
    const auto sum = sumWithError (one, linear, sumError);
    const auto power = hn::Add (sum, hn::Sub (sumError, negatedRest));

    // Multiplying by 2^n: n added to the exponent field.
    return hn::BitCast (floats, hn::Add (hn::BitCast (floatBits, power), hn::ShiftLeft<23> (hn::BitCast (floatBits, shifted))));
}

/** 2^t for t from -126 to 0 in single precision, to within a few units in the last place: for a power whose error
    the root that takes it damps far below its own. */
HWY_INLINE Floats exp2Single (Floats t)
{
    const FloatTag floats;
    const FloatBitsTag floatBits;
    const auto roundingShift = hn::Set (floats, 12582912.0f);
    const auto shifted = hn::Add (t, roundingShift);
    const auto f = hn::Sub (t, hn::Sub (shifted, roundingShift));
    const auto power = hn::MulAdd (polynomial (floats, exp2Growth, f), f, hn::Set (floats, 1.0f));
    return hn::BitCast (floats, hn::Add (hn::BitCast (floatBits, power), hn::ShiftLeft<23> (hn::BitCast (floatBits, shifted))));
}

/** 2^(exponent log2 ratio), from log2 ratio as a head and a tail, rounded once to float. */
HWY_INLINE Floats powerFromLog2 (Floats logHead, Floats logTail, Floats exponent)
{
    const auto head = hn::Mul (exponent, logHead);
    const auto negatedTail = hn::NegMulAdd (exponent, logTail, hn::NegMulAdd (exponent, logHead, head));
    return exp2WithTail (head, negatedTail);
}

/** ratio^exponent for ratios from smallestPowerRatio to 1 and exponents from 4 to 18, within one unit in the last
    place. */
HWY_INLINE Floats ratioPower (Floats ratio, Floats exponent)
{
    Floats logTail;
    const auto logHead = log2WithTail (ratio, logTail);
    return powerFromLog2 (logHead, logTail, exponent);
}

/** exponent log2 sum for sums from 1 to 2 and exponents from 0 to 1/8, in single precision: at most 1/8. */
HWY_INLINE Floats rootLog2 (Floats sum, Floats exponent)
{
    const FloatTag floats;
    const auto one = hn::Set (floats, 1.0f);

    // sum = 2^k m with k = 0 or 1 and m from sqrt(1/2) to sqrt(2); halving is exact.
    const auto upperOctave = hn::Ge (sum, hn::Set (floats, 1.41421356f));
    const auto mantissa = hn::IfThenElse (upperOctave, hn::Mul (sum, hn::Set (floats, 0.5f)), sum);

    // log2 m = s P(s^2), s = (m - 1) / (m + 1) at most 0.172.
    const auto s = nearQuotient (hn::Sub (mantissa, one), hn::Add (mantissa, one));
    const auto log2Mantissa = hn::Mul (s, polynomial (floats, log2Float, hn::Mul (s, s)));
    return hn::MulAdd (log2Mantissa, exponent, hn::IfThenElseZero (upperOctave, exponent));
}

/** 2^t = 1 + t G(t) for t from 0 to 1/8. */
HWY_INLINE Floats rootFromLog2 (Floats t)
{
    const FloatTag floats;
    return hn::MulAdd (polynomial (floats, exp2Float, t), t, hn::Set (floats, 1.0f));
}

/** sum^exponent for sums from 1 to 2 and exponents from 0 to 1/8, in single precision: the result lies between
    1 and 1.1, where the small exponent damps every rounding before the last. */
HWY_INLINE Floats rootPower (Floats sum, Floats exponent) { return rootFromLog2 (rootLog2 (sum, exponent)); }
} // namespace quillmote::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

 #endif
#endif
