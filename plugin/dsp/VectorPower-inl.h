// The two powers of each saturator, lane by lane, for the vector kernels: the power of a ratio, at most 1, to the
// knee's exponent, and the root of 1 plus that power. Each is accurate to within one unit in the last place over
// the clipper's whole range (the tests measure it against double precision), as good as the maths library's powf,
// and is computed without tables: the gathers that a table needs cost more than the few extra terms here.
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
/** Half a vector of floats or ints, which widen to a whole vector of doubles. */
using HalfFloatTag = hn::Half<FloatTag>;
using HalfFloatBitsTag = hn::Half<FloatBitsTag>;
/** Double lanes filling a whole vector, and their bits. */
using DoubleTag = hn::Repartition<double, FloatTag>;
using DoubleBitsTag = hn::RebindToSigned<DoubleTag>;

using Floats = hn::Vec<FloatTag>;
using Doubles = hn::Vec<DoubleTag>;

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

// Minimax polynomials, lowest power first, from tools/power-coefficients.py; each one's largest error over its
// range is given. log2 m / s for s^2 up to 0.0295 (relative 6.9e-10):
constexpr double log2Double[] { 2.8853900797889262542, 0.96179884764162459909, 0.57671438397653396191, 0.43173587886569864125 };
// (2^f - 1) / f for f within 1/2 of 0 (2^f relative 2.0e-9):
constexpr double exp2Double[] { 0.69314720285504161090, 0.24022647913630079675, 0.055503324711598994723, 0.0096184373576063582345, 0.0013398874403985148573, 0.00015353361912338813161 };
// log2 m / s in single precision (relative 1.2e-7):
constexpr float log2Float[] { 2.8853905200958252f, 0.96158832311630249f, 0.59578073024749756f };
// (2^t - 1) / t for t from 0 to 1/8 (2^t absolute 9.4e-11):
constexpr float exp2Float[] { 0.69314718246459961f, 0.24022834002971649f, 0.055460054427385330f, 0.010034172795712948f };

/** offset + log2 m for m from sqrt(1/2) to sqrt(2): s P(s^2) with s = (m - 1) / (m + 1). The division runs on the
    divider, beside the multiply-adds, where a refined float reciprocal took four more of them. */
HWY_INLINE Doubles log2Near1 (Doubles m, Doubles offset)
{
    const DoubleTag doubles;
    const auto s = hn::Div (hn::Sub (m, hn::Set (doubles, 1.0)), hn::Add (m, hn::Set (doubles, 1.0)));
    return hn::MulAdd (s, polynomial (doubles, log2Double, hn::Mul (s, s)), offset);
}

/** 2^t for t from -130 to 1: 2^n times 2^f, n the nearest integer and f within 1/2 of 0, 2^f = 1 + f Q(f). */
HWY_INLINE Doubles exp2 (Doubles t)
{
    const DoubleTag doubles;
    const DoubleBitsTag bits;

    // Adding 1.5 * 2^52 rounds to the nearest integer and leaves it in the low bits of the sum.
    const auto roundingShift = hn::Set (doubles, 6755399441055744.0);
    const auto shifted = hn::Add (t, roundingShift);
    const auto nearest = hn::Sub (shifted, roundingShift);
    const auto f = hn::Sub (t, nearest);

    const auto series = hn::MulAdd (polynomial (doubles, exp2Double, f), f, hn::Set (doubles, 1.0));

    // Multiplying by 2^n: n added to the exponent field. The result stays a normal double over this range.
    return hn::BitCast (doubles, hn::Add (hn::BitCast (bits, series), hn::ShiftLeft<52> (hn::BitCast (bits, shifted))));
}

/** The lower and upper halves of a vector of floats or ints, widened to doubles. */
template <class HalfTag>
HWY_INLINE Doubles lowerHalf (hn::Vec<hn::Twice<HalfTag>> v)
{
    return hn::PromoteTo (DoubleTag {}, hn::LowerHalf (HalfTag {}, v));
}

template <class HalfTag>
HWY_INLINE Doubles upperHalf (hn::Vec<hn::Twice<HalfTag>> v)
{
    return hn::PromoteTo (DoubleTag {}, hn::UpperHalf (HalfTag {}, v));
}

/** log2 ratio in double precision for ratios from smallestPowerRatio to 1 / smallestPowerRatio, for the upper or
    the lower half of the lanes. One function per half, not a pair in a struct: SVE's vectors cannot be members.
    Where both halves are taken, the compiler shares the integer steps between them. */
template <bool upperLanes>
HWY_INLINE Doubles log2Half (Floats ratio)
{
    const FloatTag floats;
    const FloatBitsTag floatBits;

    // ratio = 2^k m with m from sqrt(1/2) to sqrt(2), by integer arithmetic on the bits: exact.
    const auto bits = hn::BitCast (floatBits, ratio);
    const auto octave = hn::ShiftRight<23> (hn::Sub (bits, hn::Set (floatBits, 0x3f3504f3)));
    const auto mantissa = hn::BitCast (floats, hn::Sub (bits, hn::ShiftLeft<23> (octave)));
    // octave + log2 mantissa is within 8 of 0, so its one rounding is far below the float result's.
    if constexpr (upperLanes)
        return log2Near1 (upperHalf<HalfFloatTag> (mantissa), upperHalf<HalfFloatBitsTag> (octave));
    else
        return log2Near1 (lowerHalf<HalfFloatTag> (mantissa), lowerHalf<HalfFloatBitsTag> (octave));
}

/** 2^(exponent log2Ratio), rounded once to float, from log2Ratio's lower and upper halves. */
HWY_INLINE Floats powerFromLog2 (Doubles lowerLog2Ratio, Doubles upperLog2Ratio, Floats exponent)
{
    const FloatTag floats;
    const HalfFloatTag halfFloats;
    const auto lower = exp2 (hn::Mul (lowerHalf<HalfFloatTag> (exponent), lowerLog2Ratio));
    const auto upper = exp2 (hn::Mul (upperHalf<HalfFloatTag> (exponent), upperLog2Ratio));
    return hn::Combine (floats, hn::DemoteTo (halfFloats, upper), hn::DemoteTo (halfFloats, lower));
}

/** ratio^exponent for ratios from smallestPowerRatio to 1 and exponents from 4 to 18: in double precision, as
    2^(exponent log2 ratio), rounded once to float at the end. */
HWY_INLINE Floats ratioPower (Floats ratio, Floats exponent)
{
    return powerFromLog2 (log2Half<false> (ratio), log2Half<true> (ratio), exponent);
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
    const auto s = hn::Div (hn::Sub (mantissa, one), hn::Add (mantissa, one));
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
