#pragma once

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
double shaperCurve (double x, double amount) noexcept;

/** First antiderivative of the polynomial. */
double shaperCurveIntegral (double x, double amount) noexcept;

/** Second antiderivative of the polynomial. */
double shaperCurveSecondIntegral (double x, double amount) noexcept;

/** Zeroes the shaper's history; its amount stays. */
void resetHistory (AdaaShaper& shaper) noexcept;

/** One sample through the polynomial with second-order antiderivative anti-aliasing; advances the history. */
double shapeAntialiased (AdaaShaper& shaper, double input) noexcept;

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
float colourSample (float input, float& splitState, AdaaShaper& shaper, const ColourSettings& settings) noexcept;
} // namespace quillmote
