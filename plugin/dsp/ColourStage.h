#pragma once

#include "vector/BranchFree.h"

#include <cmath>

namespace quillmote
{
/** History of one colour shaper: the polynomial's weight and the last inputs that its second-order
    antiderivative anti-aliasing needs. */
struct AdaaShaper
{
    /** Polynomial weight a, 0..1, rewritten at every processed block. */
    float amount = 0.0f;
    /** The previous input, x[n-1]. */
    double prevIn1 = 0.0;
    /** The input before that, x[n-2]. */
    double prevIn2 = 0.0;
    /** The second antiderivative at the previous input. */
    double prevF2 = 0.0;
    /** The previous first-order difference quotient. */
    double prevD1 = 0.0;
};

/** The coefficients of the shaper's polynomial f(x) = x + a (x^5/5 - x^3/3) and of its first two antiderivatives,
    F1(x) = x^2/2 + a (x^6/30 - x^4/12) and F2(x) = x^3/6 + a (x^7/210 - x^5/60), each named for its power: read by
    the sample-by-sample shaper here and by the vector one (ShaperLanes-inl.h), which must agree bit for bit. */
namespace shaperTerms
{
inline constexpr double curveX3 = -1.0 / 3.0;
inline constexpr double curveX5 = 0.2;
inline constexpr double integralX2 = 0.5;
inline constexpr double integralX4 = -1.0 / 12.0;
inline constexpr double integralX6 = 1.0 / 30.0;
inline constexpr double secondIntegralX3 = 1.0 / 6.0;
inline constexpr double secondIntegralX5 = -1.0 / 60.0;
inline constexpr double secondIntegralX7 = 1.0 / 210.0;
} // namespace shaperTerms

/** The shaper's polynomial f(x) = x + a (x^5/5 - x^3/3). */
inline double shaperCurve (double x, double amount) noexcept
{
    const auto x2 = x * x;
    const auto x3 = x2 * x;
    const auto x5 = x2 * x3;
    return (x5 * shaperTerms::curveX5 + x3 * shaperTerms::curveX3) * amount + x;
}

/** First antiderivative of the polynomial. */
inline double shaperCurveIntegral (double x, double amount) noexcept
{
    const auto x2 = x * x;
    const auto x4 = x2 * x2;
    const auto x6 = x2 * x4;
    return (x4 * shaperTerms::integralX4 + x6 * shaperTerms::integralX6) * amount + x2 * shaperTerms::integralX2;
}

/** Second antiderivative of the polynomial. */
inline double shaperCurveSecondIntegral (double x, double amount) noexcept
{
    const auto x2 = x * x;
    const auto x3 = x2 * x;
    const auto x5 = x2 * x3;
    const auto x7 = x2 * x5;
    return (x5 * shaperTerms::secondIntegralX5 + x7 * shaperTerms::secondIntegralX7) * amount + x3 * shaperTerms::secondIntegralX3;
}

/** Zeroes the shaper's history; its amount stays. */
void resetHistory (AdaaShaper& shaper) noexcept;

/** Below this distance between inputs the difference quotients lose their precision; the limits take over. */
inline constexpr double adaaTolerance = 0.00001;

/** |value|. */
inline double magnitudeOf (double value) noexcept
{
    return value < 0.0 ? -value : value;
}

/** The first-order difference quotient of the second antiderivative between the previous input and this one, or
    the first antiderivative at their midpoint when they are too close. */
inline double firstQuotient (double input, double previousInput, double secondIntegral, double previousSecondIntegral, double amount) noexcept
{
    return magnitudeOf (input - previousInput) < adaaTolerance ? shaperCurveIntegral ((previousInput + input) * 0.5, amount)
                                                                : (secondIntegral - previousSecondIntegral) / (input - previousInput);
}

/** The output when this input and the one two samples back are apart: the difference of the quotients. */
inline double outputOfDistantInputs (double input, double inputTwoBack, double quotient, double previousQuotient) noexcept
{
    return (quotient - previousQuotient) * (2.0 / (input - inputTwoBack));
}

/** The output when this input and the one two samples back nearly meet: the same average about their midpoint. */
inline double outputOfCloseInputs (double input, double previousInput, double inputTwoBack, double previousSecondIntegral, double amount) noexcept
{
    const auto midpoint = (inputTwoBack + input) * 0.5;
    const auto distance = midpoint - previousInput;
    return magnitudeOf (distance) < adaaTolerance
               ? shaperCurve ((midpoint + previousInput) * 0.5, amount)
               : (shaperCurveIntegral (midpoint, amount) + (previousSecondIntegral - shaperCurveSecondIntegral (midpoint, amount)) / distance) * (2.0 / distance);
}

/** One sample through the polynomial with second-order antiderivative anti-aliasing; advances the history. */
inline double shapeAntialiased (AdaaShaper& shaper, double input) noexcept
{
    const auto amount = static_cast<double> (shaper.amount);
    const auto secondIntegral = shaperCurveSecondIntegral (input, amount);
    const auto quotient = firstQuotient (input, shaper.prevIn1, secondIntegral, shaper.prevF2, amount);
    const auto output = magnitudeOf (input - shaper.prevIn2) >= adaaTolerance
                            ? outputOfDistantInputs (input, shaper.prevIn2, quotient, shaper.prevD1)
                            : outputOfCloseInputs (input, shaper.prevIn1, shaper.prevIn2, shaper.prevF2, amount);

    shaper.prevD1 = quotient;
    shaper.prevIn2 = shaper.prevIn1;
    shaper.prevIn1 = input;
    shaper.prevF2 = secondIntegral;
    return output;
}

/** The colour stage's values for one block. */
struct ColourSettings
{
    /** 1 minus the crossover's pole: the one-pole low-pass gain. */
    float splitGain = 0.0f;
    /** Gain in front of the shaper. */
    float preGain = 1.0f;
    /** Wet amount 0..1. */
    float amount = 0.0f;
    /** Shape the band above the crossover (bright) rather than the band below it (dark). */
    bool shapesHighBand = false;
};

/** One oversampled sample split at the crossover into the band to shape and the band kept as it is. */
struct SplitBands
{
    float shaped;
    float kept;
};

/** The crossover for one sample; its state lives with the caller. */
inline SplitBands splitBands (float input, float& splitState, const ColourSettings& settings) noexcept
{
    const auto lowBand = (input - splitState) * settings.splitGain + splitState;
    splitState = lowBand;
    const auto highBand = input - lowBand;

    return settings.shapesHighBand ? SplitBands { highBand, lowBand } : SplitBands { lowBand, highBand };
}

/** Bounds the shaped band whatever the polynomial does at large inputs. */
inline constexpr float shapedLimit = 2.0f;
/** Weight of the small square term, which adds an even-order component. */
inline constexpr float evenOrderWeight = 0.0003f;

/** What follows the shaper: the square term, the limit, the wet mix with the band and the kept band added back. */
inline float mixShapedBand (float shaped, float driven, float band, float keptBand, float amount) noexcept
{
    const auto saturated = clampBranchFree (shaped + (driven * driven) * evenOrderWeight, -shapedLimit, shapedLimit);
    const auto wet = (saturated - band) * amount + band;
    return keptBand + wet;
}

/** One sample of the band to shape through the shaper and back into the mix with the kept band; advances the
    shaper's history. The driven band is the band times the pre-gain. */
inline float shapeBand (SplitBands bands, float driven, AdaaShaper& shaper, float amount) noexcept
{
    const auto shaped = static_cast<float> (shapeAntialiased (shaper, static_cast<double> (driven)));
    return mixShapedBand (shaped, driven, bands.shaped, bands.kept, amount);
}

/** One oversampled sample through the colour stage: split at the crossover, shape the chosen band with the
    given shaper and add the other band back. The crossover state lives with the caller. */
inline float colourSample (float input, float& splitState, AdaaShaper& shaper, const ColourSettings& settings) noexcept
{
    const auto bands = splitBands (input, splitState, settings);
    return shapeBand (bands, settings.preGain * bands.shaped, shaper, settings.amount);
}
} // namespace quillmote
