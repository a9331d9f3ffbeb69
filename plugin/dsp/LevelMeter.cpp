/*
 * Finds a block's peak, expresses it in decibels and smooths that decibel value into an atomic
 * level that another thread can read.
 */
#include "LevelMeter.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace quillmote
{
float levelToDecibels (float magnitude) noexcept
{
    // Zero, negatives and NaN all fail the comparison and read the floor; 0.5 gives about -6.02.
    return magnitude > 0.0f ? juce::jmax (meterFloorDb, 20.0f * std::log10 (magnitude)) : meterFloorDb;
}

float applyBallistics (float stored, float measured) noexcept
{
    constexpr auto riseKeep = 1.0f - meterRiseShare;
    constexpr auto fallKeep = 1.0f - meterFallShare;
    static_assert (riseKeep == 0.3f && fallKeep == 0.92f);

    if (measured > stored)
        return stored * riseKeep + measured * meterRiseShare;

    // The smoothing works on decibels: falling from 0 towards -100, one block reaches -8, while
    // rising from -100 towards 0 it reaches -30.
    return stored * fallKeep + measured * meterFallShare;
}

void publishLevel (std::atomic<float>& level, float measuredDb) noexcept
{
    // Load and store are separate steps, so each level needs a single writer.
    level.store (applyBallistics (level.load(), measuredDb));
}

float peakMagnitude (const float* samples, int numSamples) noexcept
{
    if (numSamples <= 0)
        return 0.0f;

    const auto range = juce::FloatVectorOperations::findMinAndMax (samples, numSamples);
    // Negating both ends catches a negative peak: a range of -0.8 to 0.5 gives 0.8.
    return juce::jmax (range.getStart(), range.getEnd(), -range.getStart(), -range.getEnd());
}

float reductionDecibels (float inputPeak, float outputPeak) noexcept
{
    // Below this the clipper's input is silence and a ratio means nothing.
    constexpr auto silentPeak = 0.000000001f;

    if (inputPeak <= silentPeak)
        return meterFloorDb;

    return levelToDecibels (juce::jlimit (0.0f, 1.0f, outputPeak / inputPeak));
}
} // namespace quillmote
