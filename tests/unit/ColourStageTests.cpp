/*
 * Tests the colour stage from its settings up to its effect on tones. BlockSettings turns drive
 * and colour into an amount, a pre-gain, a trim and a choice of band; colourSample then splits
 * each sample with a one-pole crossover and shapes one of the bands through an AdaaShaper. The
 * crossover state and the shaper belong to the caller and carry over from sample to sample, so
 * several tests settle them before they measure. The shaper's antiderivatives are checked against
 * its curve separately.
 */
#include "dsp/BlockSettings.h"
#include "dsp/ColourStage.h"

#include <gtest/gtest.h>

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <vector>

using namespace quillmote;

namespace
{
constexpr double oversampledRate = 384000.0;

ColourSettings fullColour (bool bright)
{
    const auto settings = BlockSettings::fromParameters (0.0f, 12.0f, bright ? 1.0f : 0.0f, 0.0f);
    // At 384 kHz the crossover gain comes to 1 - exp(-0.0196), about 0.0194, following the same
    // formula as ReferenceChain's splitGain.
    return { static_cast<float> (1.0 - std::exp (-7539.8223686155034 / oversampledRate)), settings.shaperPreGain, settings.colourAmount, settings.shapesHighBand };
}

// Amplitude of one frequency in a signal (a single-bin discrete Fourier transform over whole periods).
double toneAmplitude (const std::vector<float>& signal, double frequency)
{
    double re = 0.0, im = 0.0;
    for (size_t i = 0; i < signal.size(); ++i)
    {
        const auto phase = juce::MathConstants<double>::twoPi * frequency * static_cast<double> (i) / oversampledRate;
        re += signal[i] * std::cos (phase);
        im += signal[i] * std::sin (phase);
    }
    // Over whole periods a sine of amplitude A adds up to A * N / 2, so the factor 2 / N gives
    // back A whatever the phase.
    return 2.0 * std::sqrt (re * re + im * im) / static_cast<double> (signal.size());
}
} // namespace

TEST (ColourSettings, StageIsIdleAtNeutralColourOrLowestDrive)
{
    struct Case
    {
        float drive, colour;
        bool active;
    };
    // A colour 0.00025 away from neutral still counts as idle even at 12 dB drive, whereas 0.001
    // away already activates the stage at 0 dB. At -12 dB drive even full colour is idle.
    const Case table[] = { { 12.0f, 0.5f, false }, { 0.0f, 0.5f, false }, { 12.0f, 0.50025f, false }, { -12.0f, 0.0f, false }, { -12.0f, 1.0f, false }, { 12.0f, 0.0f, true }, { -11.9f, 1.0f, true }, { 0.0f, 0.501f, true } };

    for (const auto& row : table)
    {
        const auto settings = BlockSettings::fromParameters (0.0f, row.drive, row.colour, 0.0f);
        EXPECT_EQ (settings.colourActive, row.active) << "drive " << row.drive << " colour " << row.colour;
    }

    // An idle stage must report a trim of exactly 1, including at full colour with the lowest
    // drive.
    EXPECT_EQ (BlockSettings::fromParameters (0.0f, 12.0f, 0.5f, 0.0f).colourTrim, 1.0f);
    EXPECT_EQ (BlockSettings::fromParameters (0.0f, -12.0f, 0.0f, 0.0f).colourTrim, 1.0f);
}

TEST (ColourSettings, FullColourGivesThePreGainAndTrimOfTheExtremes)
{
    for (const auto colour : { 0.0f, 1.0f })
    {
        const auto settings = BlockSettings::fromParameters (0.0f, 12.0f, colour, 0.0f);
        EXPECT_EQ (settings.colourAmount, 1.0f);
        EXPECT_EQ (settings.shaperPreGain, 3.5f);
        EXPECT_NEAR (20.0f * std::log10 (settings.colourTrim), -3.0f, 1.0e-5f);
        EXPECT_EQ (settings.shapesHighBand, colour > 0.5f);
    }
}

TEST (AdaaShaper, ConstantInputGivesTheCurveAndZeroStaysZero)
{
    for (const auto amount : { 0.0f, 0.5f, 1.0f })
        for (const auto input : { 0.0, 0.3, -0.7, 1.2 })
        {
            AdaaShaper shaper;
            shaper.amount = amount;
            double output = 0.0;
            // The shaper remembers two earlier inputs, so the third call is the first to see
            // nothing but the constant. Equal neighbours would make a plain difference quotient 0
            // / 0, so this also covers the handling of that case.
            for (int i = 0; i < 3; ++i)
                output = shapeAntialiased (shaper, input);

            EXPECT_NEAR (output, shaperCurve (input, static_cast<double> (amount)), 1.0e-12) << "amount " << amount << " input " << input;
        }

    AdaaShaper silent;
    silent.amount = 1.0f;
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (shapeAntialiased (silent, 0.0), 0.0);
}

TEST (AdaaShaper, AntiderivativesDifferentiateToTheCurve)
{
    // Central differences with this step have truncation and rounding errors of very roughly 1e-11
    // each, well inside the 1e-8 tolerance.
    constexpr double h = 1.0e-5;
    for (const auto x : { -1.3, -0.4, 0.2, 0.9, 1.6 })
    {
        EXPECT_NEAR ((shaperCurveIntegral (x + h, 1.0) - shaperCurveIntegral (x - h, 1.0)) / (2.0 * h), shaperCurve (x, 1.0), 1.0e-8);
        // The second integral has to differentiate to the first one including its constant, as the
        // two are used together.
        EXPECT_NEAR ((shaperCurveSecondIntegral (x + h, 1.0) - shaperCurveSecondIntegral (x - h, 1.0)) / (2.0 * h), shaperCurveIntegral (x, 1.0), 1.0e-8);
    }
}

TEST (ColourStage, ShapedBandIsClampedAtTwo)
{
    for (const auto level : { 1.6f, -1.6f })
    {
        // Steady input: after the crossover settles the low band carries it all, so dark shapes the whole level.
        auto settings = fullColour (false);
        // Replaces the 3.5 of full drive, so that the level enters the curve as it is.
        settings.preGain = 1.0f;
        // Starting the crossover state at the input level makes it settled from the first sample
        // and leaves nothing in the high band.
        auto split = level;
        AdaaShaper shaper;
        shaper.amount = 1.0f;

        auto output = 0.0f;
        for (int i = 0; i < 4; ++i)
            output = colourSample (level, split, shaper, settings);

        // Confirms that the bare curve goes beyond 2 at this level, so an output of exactly 2 can
        // only come from the clamp.
        EXPECT_GT (std::abs (shaperCurve (static_cast<double> (level), 1.0)), 2.0);
        EXPECT_EQ (output, level > 0.0f ? 2.0f : -2.0f);
    }
}

TEST (ColourStage, BrightShapesTheHighToneAndDarkTheLowTone)
{
    constexpr double lowTone = 300.0, highTone = 6000.0, amplitude = 0.25;
    // 38400 samples last 0.1 s, which is 30 periods of the low tone and 600 of the high one.
    // toneAmplitude relies on that.
    constexpr int length = 38400; // a whole number of periods of both tones

    std::vector<float> input (length);
    for (int i = 0; i < length; ++i)
        input[static_cast<size_t> (i)] = static_cast<float> (amplitude * (std::sin (juce::MathConstants<double>::twoPi * lowTone * i / oversampledRate) + std::sin (juce::MathConstants<double>::twoPi * highTone * i / oversampledRate)));

    const auto toneGainsDb = [&] (bool bright) {
        const auto settings = fullColour (bright);
        AdaaShaper shaper;
        shaper.amount = 1.0f;
        auto split = 0.0f;
        std::vector<float> output (length);
        // The input repeats without a seam because it holds whole periods, and the second pass
        // overwrites the output of the first.
        for (int pass = 0; pass < 2; ++pass) // the first pass settles the crossover
            for (int i = 0; i < length; ++i)
                output[static_cast<size_t> (i)] = colourSample (input[static_cast<size_t> (i)], split, shaper, settings);

        return std::make_pair (20.0 * std::log10 (toneAmplitude (output, lowTone) / amplitude),
                               20.0 * std::log10 (toneAmplitude (output, highTone) / amplitude));
    };

    const auto [brightLow, brightHigh] = toneGainsDb (true);
    const auto [darkLow, darkHigh] = toneGainsDb (false);

    // The shaped band enters the curve 3.5 times louder and is not scaled back, so it stands out by several dB.
    EXPECT_GT (brightHigh - brightLow, 6.0) << "bright: low " << brightLow << " dB, high " << brightHigh << " dB";
    // A pre-gain of 3.5 alone is worth 10.9 dB; the limit of 6 dB leaves room for the curve and
    // for the gentle slope of the crossover.
    EXPECT_GT (darkLow - darkHigh, 6.0) << "dark: low " << darkLow << " dB, high " << darkHigh << " dB";
    // The tone in the unshaped band should stay near its own level, so the gap above has to come
    // from the shaped band.
    EXPECT_LT (std::abs (brightLow), 3.0);
    EXPECT_LT (std::abs (darkHigh), 3.0);
}

TEST (ColourStage, EachShaperKeepsItsHistoryWhileTheOtherSideIsUsed)
{
    AdaaShaper dark, bright;
    dark.amount = bright.amount = 1.0f;
    auto split = 0.0f;
    juce::Random random (7);
    // Both sides share one crossover state, as in the chain, while each call advances only the
    // shaper it is given.
    const auto feed = [&] (bool useBright, int count) {
        for (int i = 0; i < count; ++i)
            colourSample (random.nextFloat() - 0.5f, split, useBright ? bright : dark, fullColour (useBright));
    };

    feed (true, 100);
    const auto brightBefore = bright;
    feed (false, 100);
    EXPECT_EQ (bright.prevIn1, brightBefore.prevIn1);
    EXPECT_EQ (bright.prevIn2, brightBefore.prevIn2);
    EXPECT_EQ (bright.prevF2, brightBefore.prevF2);
    EXPECT_EQ (bright.prevD1, brightBefore.prevD1);

    const auto darkBefore = dark;
    feed (true, 100);
    EXPECT_EQ (dark.prevIn1, darkBefore.prevIn1);
    EXPECT_EQ (dark.prevD1, darkBefore.prevD1);
    // Shows that feeding a shaper does change its history, so the equalities above are not met
    // merely because nothing ever moves.
    EXPECT_NE (bright.prevIn1, brightBefore.prevIn1);
}
