#pragma once

#include "BranchFree.h"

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

/** The shaper's polynomial f(x) = x + a (x^5/5 - x^3/3). */
inline double shaperCurve (double x, double amount) noexcept
{
    const auto x2 = x * x;
    const auto x3 = x2 * x;
    const auto x5 = x2 * x3;
    return (x5 * 0.2 + x3 * (-1.0 / 3.0)) * amount + x;
}

/** First antiderivative of the polynomial. */
inline double shaperCurveIntegral (double x, double amount) noexcept
{
    const auto x2 = x * x;
    const auto x4 = x2 * x2;
    const auto x6 = x2 * x4;
    return (x4 * (-1.0 / 12.0) + x6 * (1.0 / 30.0)) * amount + x2 * 0.5;
}

/** Second antiderivative of the polynomial. */
inline double shaperCurveSecondIntegral (double x, double amount) noexcept
{
    const auto x2 = x * x;
    const auto x3 = x2 * x;
    const auto x5 = x2 * x3;
    const auto x7 = x2 * x5;
    return (x5 * (-1.0 / 60.0) + x7 * (1.0 / 210.0)) * amount + x3 * (1.0 / 6.0);
}

/** Zeroes the shaper's history; its amount stays. */
void resetHistory (AdaaShaper& shaper) noexcept;

/** One sample through the polynomial with second-order antiderivative anti-aliasing; advances the history. */
inline double shapeAntialiased (AdaaShaper& shaper, double input) noexcept
{
    // Below this distance between inputs the difference quotients lose their precision; the limits take over.
    constexpr auto tolerance = 0.00001;
    const auto amount = static_cast<double> (shaper.amount);

    const auto secondIntegral = shaperCurveSecondIntegral (input, amount);
    const auto firstQuotient = std::abs (input - shaper.prevIn1) < tolerance
                                   ? shaperCurveIntegral ((shaper.prevIn1 + input) * 0.5, amount)
                                   : (secondIntegral - shaper.prevF2) / (input - shaper.prevIn1);

    double output;
    if (std::abs (input - shaper.prevIn2) >= tolerance)
    {
        output = (firstQuotient - shaper.prevD1) * (2.0 / (input - shaper.prevIn2));
    }
    else
    {
        const auto midpoint = (shaper.prevIn2 + input) * 0.5;
        const auto distance = midpoint - shaper.prevIn1;
        output = std::abs (distance) < tolerance
                     ? shaperCurve ((midpoint + shaper.prevIn1) * 0.5, amount)
                     : (shaperCurveIntegral (midpoint, amount) + (shaper.prevF2 - shaperCurveSecondIntegral (midpoint, amount)) / distance) * (2.0 / distance);
    }

    shaper.prevD1 = firstQuotient;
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

/** One oversampled sample through the colour stage: split at the crossover, shape the chosen band with the
    given shaper and add the other band back. The crossover state lives with the caller. */
inline float colourSample (float input, float& splitState, AdaaShaper& shaper, const ColourSettings& settings) noexcept
{
    // Bounds the shaped band whatever the polynomial does at large inputs.
    constexpr auto shapedLimit = 2.0f;
    // A small square term adds an even-order component.
    constexpr auto evenOrderWeight = 0.0003f;

    const auto lowBand = (input - splitState) * settings.splitGain + splitState;
    splitState = lowBand;
    const auto highBand = input - lowBand;

    const auto band = settings.shapesHighBand ? highBand : lowBand;
    const auto keptBand = settings.shapesHighBand ? lowBand : highBand;

    const auto driven = settings.preGain * band;
    const auto shaped = static_cast<float> (shapeAntialiased (shaper, static_cast<double> (driven)));
    const auto saturated = clampBranchFree (shaped + (driven * driven) * evenOrderWeight, -shapedLimit, shapedLimit);
    const auto wet = (saturated - band) * settings.amount + band;
    return keptBand + wet;
}
} // namespace quillmote
