#include "ColourStage.h"

#include <algorithm>
#include <cmath>

namespace quillmote
{
double shaperCurve (double x, double amount) noexcept
{
    const auto x2 = x * x;
    const auto x3 = x2 * x;
    const auto x5 = x2 * x3;
    return (x5 * 0.2 + x3 * (-1.0 / 3.0)) * amount + x;
}

double shaperCurveIntegral (double x, double amount) noexcept
{
    const auto x2 = x * x;
    const auto x4 = x2 * x2;
    const auto x6 = x2 * x4;
    return (x4 * (-1.0 / 12.0) + x6 * (1.0 / 30.0)) * amount + x2 * 0.5;
}

double shaperCurveSecondIntegral (double x, double amount) noexcept
{
    const auto x2 = x * x;
    const auto x3 = x2 * x;
    const auto x5 = x2 * x3;
    const auto x7 = x2 * x5;
    return (x5 * (-1.0 / 60.0) + x7 * (1.0 / 210.0)) * amount + x3 * (1.0 / 6.0);
}

void resetHistory (AdaaShaper& shaper) noexcept
{
    shaper.prevIn1 = 0.0;
    shaper.prevIn2 = 0.0;
    shaper.prevF2 = 0.0;
    shaper.prevD1 = 0.0;
}

double shapeAntialiased (AdaaShaper& shaper, double input) noexcept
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

float colourSample (float input, float& splitState, AdaaShaper& shaper, const ColourSettings& settings) noexcept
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
    const auto saturated = std::clamp (shaped + (driven * driven) * evenOrderWeight, -shapedLimit, shapedLimit);
    const auto wet = (saturated - band) * settings.amount + band;
    return keptBand + wet;
}
} // namespace quillmote
