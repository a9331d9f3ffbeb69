// The colour stage's shaping over a channel's run of samples, several samples to a vector. The anti-aliasing's
// history is a delay line of inputs, not a recursion: each output is a function of this input and the two before
// it, so whole runs can be worked out side by side with exactly the operations, and so exactly the results, of the
// sample-by-sample shaper in ColourStage.h, which each function here follows step by step.
//
// Compiled once per instruction set (see VectorKernels.cpp), hence the include guard that toggles per target.

#if defined(QUILLMOTE_SHAPER_LANES_INL_H) == defined(HWY_TARGET_TOGGLE)
 #ifdef QUILLMOTE_SHAPER_LANES_INL_H
  #undef QUILLMOTE_SHAPER_LANES_INL_H
 #else
  #define QUILLMOTE_SHAPER_LANES_INL_H
 #endif

 #include "dsp/ColourStage.h"
 #include "VectorPower-inl.h"

 #include <hwy/highway.h>

 // The same instruction sets as the powers.
 #if HWY_NATIVE_FMA

HWY_BEFORE_NAMESPACE();
namespace quillmote::HWY_NAMESPACE
{
/** Double lanes filling a whole vector, and as many floats as that has doubles. */
using DoubleTag = hn::Repartition<double, FloatTag>;
using Doubles = hn::Vec<DoubleTag>;
using NarrowFloatTag = hn::Rebind<float, DoubleTag>;
using NarrowFloats = hn::Vec<NarrowFloatTag>;

HWY_INLINE Doubles constant (double value) { return hn::Set (DoubleTag {}, value); }

HWY_INLINE Doubles loadWidened (const float* source) { return hn::PromoteTo (DoubleTag {}, hn::LoadU (NarrowFloatTag {}, source)); }

HWY_INLINE Doubles shaperCurveLanes (Doubles x, Doubles amount)
{
    const auto x2 = hn::Mul (x, x);
    const auto x3 = hn::Mul (x2, x);
    const auto x5 = hn::Mul (x2, x3);
    return hn::Add (hn::Mul (hn::Add (hn::Mul (x5, constant (shaperTerms::curveX5)), hn::Mul (x3, constant (shaperTerms::curveX3))), amount), x);
}

HWY_INLINE Doubles shaperCurveIntegralLanes (Doubles x, Doubles amount)
{
    const auto x2 = hn::Mul (x, x);
    const auto x4 = hn::Mul (x2, x2);
    const auto x6 = hn::Mul (x2, x4);
    return hn::Add (hn::Mul (hn::Add (hn::Mul (x4, constant (shaperTerms::integralX4)), hn::Mul (x6, constant (shaperTerms::integralX6))), amount),
                   hn::Mul (x2, constant (shaperTerms::integralX2)));
}

HWY_INLINE Doubles shaperCurveSecondIntegralLanes (Doubles x, Doubles amount)
{
    const auto x2 = hn::Mul (x, x);
    const auto x3 = hn::Mul (x2, x);
    const auto x5 = hn::Mul (x2, x3);
    const auto x7 = hn::Mul (x2, x5);
    return hn::Add (hn::Mul (hn::Add (hn::Mul (x5, constant (shaperTerms::secondIntegralX5)), hn::Mul (x7, constant (shaperTerms::secondIntegralX7))), amount),
                   hn::Mul (x3, constant (shaperTerms::secondIntegralX3)));
}

HWY_INLINE auto closerThanTolerance (Doubles difference) { return hn::Lt (hn::Abs (difference), constant (adaaTolerance)); }

HWY_INLINE Doubles firstQuotientLanes (Doubles input, Doubles previousInput, Doubles secondIntegral, Doubles previousSecondIntegral, Doubles amount)
{
    const auto difference = hn::Sub (input, previousInput);
    const auto quotient = hn::Div (hn::Sub (secondIntegral, previousSecondIntegral), difference);

    // Most vectors have no lane whose input held still; they skip the curve's integral at the midpoint.
    const auto close = closerThanTolerance (difference);
    if (hn::AllFalse (DoubleTag {}, close))
        return quotient;

    return hn::IfThenElse (close, shaperCurveIntegralLanes (hn::Mul (hn::Add (previousInput, input), constant (0.5)), amount), quotient);
}

HWY_INLINE Doubles outputOfDistantInputsLanes (Doubles input, Doubles inputTwoBack, Doubles quotient, Doubles previousQuotient)
{
    return hn::Mul (hn::Sub (quotient, previousQuotient), hn::Div (constant (2.0), hn::Sub (input, inputTwoBack)));
}

HWY_INLINE Doubles outputOfCloseInputsLanes (Doubles input, Doubles previousInput, Doubles inputTwoBack, Doubles previousSecondIntegral, Doubles amount)
{
    const auto midpoint = hn::Mul (hn::Add (inputTwoBack, input), constant (0.5));
    const auto distance = hn::Sub (midpoint, previousInput);
    const auto nearMidpoint = shaperCurveLanes (hn::Mul (hn::Add (midpoint, previousInput), constant (0.5)), amount);
    const auto secondIntegralTerm = hn::Div (hn::Sub (previousSecondIntegral, shaperCurveSecondIntegralLanes (midpoint, amount)), distance);
    const auto average = hn::Mul (hn::Add (shaperCurveIntegralLanes (midpoint, amount), secondIntegralTerm), hn::Div (constant (2.0), distance));
    return hn::IfThenElse (closerThanTolerance (distance), nearMidpoint, average);
}

/** The stage's arithmetic after the shaper (mixShapedBand), lane by lane; samples hold the band and take the
    result. */
HWY_INLINE void mixShapedBandLanes (float* samples, const float* keptBand, const float* driven, NarrowFloats shaped, float amount)
{
    const NarrowFloatTag floats;
    const auto drivenBand = hn::LoadU (floats, driven);
    const auto band = hn::LoadU (floats, samples);
    const auto withEvenOrder = hn::Add (shaped, hn::Mul (hn::Mul (drivenBand, drivenBand), hn::Set (floats, evenOrderWeight)));
    const auto saturated = clampLanes (floats, withEvenOrder, -shapedLimit, shapedLimit);
    const auto wet = hn::Add (hn::Mul (hn::Sub (saturated, band), hn::Set (floats, amount)), band);
    hn::StoreU (hn::Add (hn::LoadU (floats, keptBand), wet), floats, samples);
}

/** See shapeBandBlock: the samples that fill whole vectors, leaving the shaper's history as they leave it. Returns
    how many it took; the caller shapes the rest sample by sample. driven[-2] and driven[-1] hold the shaper's two
    previous inputs; secondIntegrals and quotients have room for numSamples values after one slot for the previous
    one. */
int shapeBandBlock (float* samples, const float* keptBand, const float* driven, int numSamples, AdaaShaper& shaper, float amount,
                    double* secondIntegrals, double* quotients) noexcept
{
    const DoubleTag doubles;
    const auto width = static_cast<int> (hn::Lanes (doubles));
    const auto vectorEnd = numSamples - numSamples % width;
    const auto polynomialWeight = constant (static_cast<double> (shaper.amount));

    secondIntegrals[-1] = shaper.prevF2;
    quotients[-1] = shaper.prevD1;

    // Each pass needs the previous sample's result from the one before, so they run one after the other.
    for (int i = 0; i < vectorEnd; i += width)
        hn::StoreU (shaperCurveSecondIntegralLanes (loadWidened (driven + i), polynomialWeight), doubles, secondIntegrals + i);

    for (int i = 0; i < vectorEnd; i += width)
        hn::StoreU (firstQuotientLanes (loadWidened (driven + i), loadWidened (driven + i - 1), hn::LoadU (doubles, secondIntegrals + i),
                                        hn::LoadU (doubles, secondIntegrals + i - 1), polynomialWeight),
                    doubles, quotients + i);

    for (int i = 0; i < vectorEnd; i += width)
    {
        const auto input = loadWidened (driven + i);
        const auto previousInput = loadWidened (driven + i - 1);
        const auto inputTwoBack = loadWidened (driven + i - 2);
        auto output = outputOfDistantInputsLanes (input, inputTwoBack, hn::LoadU (doubles, quotients + i), hn::LoadU (doubles, quotients + i - 1));

        const auto apart = hn::Ge (hn::Abs (hn::Sub (input, inputTwoBack)), constant (adaaTolerance));
        if (! hn::AllTrue (doubles, apart))
            output = hn::IfThenElse (apart, output, outputOfCloseInputsLanes (input, previousInput, inputTwoBack, hn::LoadU (doubles, secondIntegrals + i - 1), polynomialWeight));

        mixShapedBandLanes (samples + i, keptBand + i, driven + i, hn::DemoteTo (NarrowFloatTag {}, output), amount);
    }

    // The history as the sample-by-sample shaper leaves it; the inputs are floats widened, so exact in float.
    if (vectorEnd > 0)
        shaper = { shaper.amount, driven[vectorEnd - 1], driven[vectorEnd - 2], secondIntegrals[vectorEnd - 1], quotients[vectorEnd - 1] };

    return vectorEnd;
}
} // namespace quillmote::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

 #endif
#endif
