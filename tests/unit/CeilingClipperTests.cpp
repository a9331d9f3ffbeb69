/*
 * Checks the clipper's arithmetic one sample at a time: the static curve, its saturator, the knee
 * hardness taken from the detector, and the final guard. The curve is two saturators in series,
 * the first bounded at 0.944 of the ceiling and the second at the ceiling, with a hardness between
 * 8 (soft) and 5 (hard) setting both exponents. Helpers rebuild the same formula in double
 * precision and in its first float form, so that the shipped functions are compared with
 * independent values. Later tests go on to extreme inputs, the detector's movement over time and
 * the guard's cubic knee.
 */
#include "dsp/CeilingClipper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

using namespace quillmote;

namespace
{
// The gain must be above zero, as the logarithm has no finite value otherwise; 0.5 gives -6.02 dB.
float toDb (float gain) { return 20.0f * std::log10 (gain); }

// The saturator exactly as first written, overflow and all.
float literalSaturate (float x, float threshold, float exponent)
{
    return (threshold * x) / (std::pow (std::pow (std::abs (x), exponent) + std::pow (threshold, exponent), 1.0f / exponent) + 1.0e-20f);
}

// A smaller share gives a larger exponent and so a sharper knee. Hardness 5 gives the first stage
// a share of 2.25 and an exponent of 17.33; hardness 8 gives 3.6 and 13.73.
float exponentFor (float share) { return ((share - 8.0f) * (-8.0f)) / 3.0f + 2.0f; }

// The clipping curve in double precision, for the reference.
double referenceClip (double y, double n, double ceiling)
{
    const auto saturate = [] (double x, double threshold, double p) {
        return threshold * x / (std::pow (std::pow (std::abs (x), p) + std::pow (threshold, p), 1.0 / p) + 1.0e-20);
    };
    const auto exponent = [] (double share) { return (share - 8.0) * (-8.0) / 3.0 + 2.0; };
    // The hardness is split 45 to 55 between the stages, and the second stage works on the first
    // one's output, so their order matters.
    const auto first = saturate (y, 0.944060862 * ceiling, exponent (0.45 * n));
    return saturate (first, ceiling, exponent (0.55 * n));
}

int64_t ulpDistance (float a, float b)
{
    int32_t ia, ib;
    std::memcpy (&ia, &a, sizeof a);
    std::memcpy (&ib, &b, sizeof b);
    // Maps the bit patterns onto one ascending scale on which neighbouring floats differ by 1.
    // Negative floats have descending patterns and are mirrored, which puts -0.0 and +0.0 both at
    // 0.
    const auto ordered = [] (int32_t i) { return i < 0 ? static_cast<int64_t> (std::numeric_limits<int32_t>::min()) - i : static_cast<int64_t> (i); };
    return std::abs (ordered (ia) - ordered (ib));
}
} // namespace

TEST (CeilingClipper, StaticTransferMatchesTheTableAtBothHardnessEnds)
{
    struct Case
    {
        float input, softDb, hardDb;
    };
    // For input 2.0 the first stage yields about 0.944. The soft second stage, with exponent 11.6,
    // turns that into 0.944 / (1 + 0.944^11.6)^(1/11.6) = 0.911, or -0.81 dB.
    const Case table[] = { { 0.5f, -6.02f, -6.02f }, { 0.7f, -3.12f, -3.10f }, { 0.8f, -2.05f, -1.98f }, { 0.9f, -1.32f, -1.16f }, { 1.0f, -0.97f, -0.80f }, { 2.0f, -0.81f, -0.68f } };

    for (const auto& row : table)
    {
        EXPECT_NEAR (toDb (clipCurve (row.input, 8.0f, 1.0f, innerCeilingRatio)), row.softDb, 0.01f) << "input " << row.input;
        EXPECT_NEAR (toDb (clipCurve (row.input, 5.0f, 1.0f, innerCeilingRatio)), row.hardDb, 0.01f) << "input " << row.input;
    }
}

TEST (CeilingClipper, FollowsADoublePrecisionReferenceAtEveryHardnessAndCeiling)
{
    double worst = 0.0;
    for (const auto ceiling : { 1.0f, 0.5f, 0.0251189f })
        for (const auto hardness : { 5.0f, 6.5f, 8.0f })
            for (int step = -300; step <= 300; ++step)
            {
                // Sweeps from -3 to +3 times the ceiling in steps of a hundredth of it; step 100
                // lands on the ceiling itself.
                const auto y = ceiling * 3.0f * static_cast<float> (step) / 300.0f;
                const auto expected = referenceClip (y, hardness, ceiling);
                const auto actual = clipCurve (y, hardness, ceiling, innerCeilingRatio * ceiling);
                // Dividing by the ceiling lets one tolerance serve all three ceilings.
                worst = std::max (worst, std::abs (actual - expected) / ceiling);
            }

    EXPECT_LT (worst, 2.0e-6) << "largest error relative to the ceiling: " << worst;
}

TEST (CeilingClipper, MaterialSixDbUnderTheCeilingPassesAtUnityGain)
{
    for (const auto ceiling : { 1.0f, 0.25f, 0.0251189f })
        for (const auto hardness : { 5.0f, 8.0f })
            for (const auto fraction : { 0.001f, 0.1f, 0.3f, 0.5f })
            {
                const auto y = fraction * ceiling;
                EXPECT_NEAR (toDb (clipCurve (y, hardness, ceiling, innerCeilingRatio * ceiling) / y), 0.0f, 0.001f)
                    << "ceiling " << ceiling << " hardness " << hardness << " input " << y;
            }

    // Zero is checked apart from the loop, where dividing by the input would give 0 / 0.
    EXPECT_EQ (clipCurve (0.0f, 8.0f, 1.0f, innerCeilingRatio), 0.0f);
}

TEST (CeilingClipper, SaturatorKeepsTheFirstFormulaWhereverThatDoesNotOverflow)
{
    // The first formula carries rounding errors of its own; the rearranged one must stay within a few units in the
    // last place of it and no further from the exact value than it.
    int64_t worstToFirst = 0, worstToExact = 0, firstToExact = 0;
    int compared = 0;
    for (const auto threshold : { 0.0237f, 0.5f, innerCeilingRatio, 1.0f })
        for (const auto exponent : { 11.6f, 13.7f, 15.5f, 16.0f, 17.3f })
            for (auto x = 1.0e-4f; x < 1.0e4f; x *= 1.01f)
            {
                // Past this point the first formula has no useful value to compare with. For
                // exponent 16 that begins at x = 256, where the power reaches 2^128, beyond the
                // float range.
                if (! std::isfinite (std::pow (x, exponent)))
                    continue;

                for (const auto signedX : { x, -x })
                {
                    // Worked out in double and rounded to float once at the end, so that the
                    // distances below count float steps.
                    const auto exact = static_cast<float> (threshold * static_cast<double> (signedX)
                                                           / (std::pow (std::pow (static_cast<double> (x), static_cast<double> (exponent)) + std::pow (static_cast<double> (threshold), static_cast<double> (exponent)), 1.0 / exponent) + 1.0e-20));
                    const auto mended = saturate (signedX, threshold, exponent);
                    const auto first = literalSaturate (signedX, threshold, exponent);
                    worstToFirst = std::max (worstToFirst, ulpDistance (mended, first));
                    worstToExact = std::max (worstToExact, ulpDistance (mended, exact));
                    firstToExact = std::max (firstToExact, ulpDistance (first, exact));
                    ++compared;
                }
            }

    // Guards against the overflow check skipping so many inputs that the limits below would hold
    // for want of data.
    EXPECT_GT (compared, 10000);
    EXPECT_LE (worstToFirst, 6) << "largest distance to the first formula, in units in the last place";
    EXPECT_LE (worstToExact, 2) << "largest distance to the exact value, in units in the last place";
    EXPECT_LE (worstToExact, firstToExact);
}

TEST (CeilingClipper, ExtremeInputsApproachTheBoundMonotonicallyUpToInfinity)
{
    constexpr auto infinity = std::numeric_limits<float>::infinity();

    for (const auto hardness : { 5.0f, 8.0f })
    {
        const auto firstExponent = exponentFor (hardness * 0.45f);
        // At hardness 5 the inner power is 1000^17.33, about 1e52, which becomes infinity in float
        // and makes the quotient zero. This keeps the reason for the rearranged saturator on
        // record.
        ASSERT_EQ (literalSaturate (1000.0f, innerCeilingRatio, firstExponent), 0.0f) << "the first formula no longer drops out";

        auto previous = 0.0f;
        // Stopping below half the largest float keeps the last multiplication by 1.5 finite; the
        // largest float and infinity follow in their own loop.
        for (auto y = 0.5f; y < std::numeric_limits<float>::max() / 2.0f; y *= 1.5f)
        {
            const auto output = clipCurve (y, hardness, 1.0f, innerCeilingRatio);
            // Equality is allowed because the curve flattens until neighbouring inputs round to
            // the same output.
            EXPECT_GE (output, previous) << "input " << y;
            EXPECT_LT (output, 1.0f) << "input " << y;
            EXPECT_EQ (clipCurve (-y, hardness, 1.0f, innerCeilingRatio), -output) << "input " << y;
            previous = output;
        }

        // Both values are compared with the last output of the sweep, since previous is not
        // updated here.
        for (const auto y : { std::numeric_limits<float>::max(), infinity })
        {
            const auto output = clipCurve (y, hardness, 1.0f, innerCeilingRatio);
            EXPECT_GE (output, previous) << "input " << y;
            EXPECT_LT (output, 1.0f) << "input " << y;
            EXPECT_EQ (clipCurve (-y, hardness, 1.0f, innerCeilingRatio), -output) << "input " << y;
        }
    }
}

TEST (CeilingClipper, KneeHardensBetweenTheDetectorThresholds)
{
    constexpr auto floor = 0.0630957335f;
    constexpr auto span = 0.438091457f;

    // Hardness stays at exactly 8 up to the floor and at exactly 5 from floor + span = 0.501 on.
    // Between them it falls linearly, so halfway it is 8 - 1.5 = 6.5.
    EXPECT_EQ (kneeHardness (0.0f, floor, span), 8.0f);
    EXPECT_EQ (kneeHardness (floor, floor, span), 8.0f);
    EXPECT_NEAR (kneeHardness (floor + 0.5f * span, floor, span), 6.5f, 1.0e-6f);
    EXPECT_EQ (kneeHardness (floor + span, floor, span), 5.0f);
    EXPECT_EQ (kneeHardness (10.0f, floor, span), 5.0f);
}

TEST (CeilingClipper, SustainedOverloadSettlesBetweenTheQuietAndLoudBounds)
{
    // 10 ms at 384 kHz; the detector rises towards the overload's mean square.
    const ClipperDetector detector { static_cast<float> (std::exp (-1.0 / (0.01 * 384000.0))), 0.0630957335f, 0.438091457f };
    auto state = 0.0f;

    // The state starts at zero, so the first sample still meets the soft knee and gives the -0.81
    // dB of the static table for input 2.0.
    const auto first = ceilingClipScalar (2.0f, state, detector, 1.0f, innerCeilingRatio);
    EXPECT_NEAR (toDb (first), -0.81f, 0.01f);

    auto settled = first;
    // The detector's time constant is 3840 samples, so this runs for a hundred of them. The mean
    // square of 2.0 is 4, far above the upper threshold of 0.501, which leaves the hard knee and
    // its -0.68 dB.
    for (int i = 0; i < 384000; ++i)
        settled = ceilingClipScalar (2.0f, state, detector, 1.0f, innerCeilingRatio);

    EXPECT_NEAR (toDb (settled), -0.68f, 0.01f);
}

TEST (CeilingGuard, PassesBelowTheKneeFollowsTheCubicInsideAndHoldsTheCeilingAbove)
{
    for (const auto ceiling : { 1.0f, 0.5f, 0.0251189f })
    {
        // The knee takes up the top 5.6 percent of the ceiling, starting where the clipper's first
        // stage has its bound.
        const auto width = (-0.944060862f * ceiling) + ceiling;
        const auto kneeStart = ceiling - width;

        EXPECT_EQ (guardCeiling (0.0f, ceiling), 0.0f);
        EXPECT_EQ (guardCeiling (kneeStart, ceiling), kneeStart);
        EXPECT_EQ (guardCeiling (-kneeStart, ceiling), -kneeStart);
        EXPECT_EQ (guardCeiling (ceiling, ceiling), ceiling);
        EXPECT_EQ (guardCeiling (-ceiling, ceiling), -ceiling);
        EXPECT_EQ (guardCeiling (1000.0f * ceiling, ceiling), ceiling);
        EXPECT_EQ (guardCeiling (-std::numeric_limits<float>::max(), ceiling), -ceiling);

        for (const auto t : { 0.25f, 0.5f, 0.75f })
        {
            const auto x = kneeStart + t * width;
            // The cubic leaves the straight line at t = 0 with slope 1 and reaches the ceiling at
            // t = 1 with slope 0, so neither joint has a corner. At t = 0.5 it gives 0.5 + 0.25 -
            // 0.125 = 0.625 of the width.
            const auto expected = (t + t * t - t * t * t) * width + kneeStart;
            EXPECT_NEAR (guardCeiling (x, ceiling), expected, 1.0e-6f * ceiling);
            EXPECT_NEAR (guardCeiling (-x, ceiling), -expected, 1.0e-6f * ceiling);
        }

        auto previous = 0.0f;
        // Steps of 1/4096 of the ceiling put about 229 points inside the knee, enough to show a
        // drop at either joint.
        for (auto x = 0.0f; x < 2.0f * ceiling; x += ceiling / 4096.0f)
        {
            const auto output = guardCeiling (x, ceiling);
            EXPECT_LE (output, ceiling);
            EXPECT_GE (output, previous);
            previous = output;
        }
    }
}
