/*
 * Holds the vector kernels to the scalar code they replace. The clipper and shaper tests run block
 * functions on the paths that vectorPathsOnThisCpu returns and compare them with sample-by-sample
 * calls, a scalar render or a known value. Results must match bit for bit, except where the vector
 * power function allows a small tolerance. On a CPU without vector paths, loops over that list
 * alone compare nothing. The KernelPaths tests cover how a path is chosen, and random inputs are
 * seeded so that a failure repeats.
 */
#include "Parameters.h"
#include "PluginProcessor.h"
#include "dsp/CeilingClipper.h"
#include "dsp/ClipperBlock.h"
#include "dsp/ShaperBlock.h"
#include "support/KernelPaths.h"
#include "support/ProcessorHarness.h"
#include "support/Programme.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace quillmote;
using namespace quillmote::test;

namespace
{
/** Seeded inputs from 1e-7 to 1e7 in magnitude, both signs, with the values that break naive formulas mixed in. */
std::vector<float> makeClipperInputs (int count, juce::int64 seed)
{
    constexpr auto infinity = std::numeric_limits<float>::infinity();
    // These 13 values come first and are returned even when count is smaller. They cover both
    // zeros, the smallest normal and subnormal floats, and magnitudes whose powers overflow.
    std::vector<float> inputs { 0.0f, -0.0f, FLT_MIN, FLT_TRUE_MIN, 1.0f, -1.0f, 640.0f, 167.0f, 1.0e30f, FLT_MAX, -FLT_MAX, infinity, -infinity };

    juce::Random random (seed);
    while (static_cast<int> (inputs.size()) < count)
    {
        // The exponent is uniform from -7 to 7, so each decade gets an equal share: a draw of 0.5
        // gives 10^0 = 1. A uniform magnitude would hardly ever produce small inputs.
        const auto magnitude = std::pow (10.0f, 14.0f * random.nextFloat() - 7.0f);
        inputs.push_back (random.nextBool() ? magnitude : -magnitude);
    }
    return inputs;
}

// Shared by clipBlock and hardnessOf, so that the vector side and the reference work from the same
// floor and span.
const ClipperDetector detector { 0.99974f, detectorFloorMeanSquare, detectorSpanMeanSquare };

/** The detector's level from a random state and the input itself, as the detector would give it. */
std::vector<float> makeMeanSquares (const std::vector<float>& inputs, juce::int64 seed)
{
    juce::Random random (seed);
    std::vector<float> meanSquares;
    for (const auto input : inputs)
    {
        // Each sample starts from its own level between 0.001 and 10 instead of carrying the last
        // one on, so neighbouring lanes get unrelated knee hardness.
        auto state = std::pow (10.0f, 4.0f * random.nextFloat() - 3.0f);
        // Infinities count as 0 and the rest is held to 2 in magnitude, because squaring an input
        // such as 1.0e30 would overflow a float and leave no usable level.
        meanSquares.push_back (updateMeanSquare (std::isfinite (input) ? juce::jlimit (-2.0f, 2.0f, input) : 0.0f, state, detector.coeff));
    }
    return meanSquares;
}

// clipBlock takes mean squares and works out the hardness itself, while clipCurve wants the
// hardness, so the reference side converts here.
float hardnessOf (float meanSquare)
{
    return kneeHardness (meanSquare, detector.floor, detector.span);
}

/** A band to shape that keeps switching between noise, held values, slow ramps and values that come back after
    one sample, so that every branch of the shaper's anti-aliasing is taken, lanes disagreeing. */
std::vector<float> makeBandWithEveryShaperCase (int count, juce::Random& random)
{
    std::vector<float> band;
    // Carried over from run to run, so held values and ramps start from wherever the previous run
    // ended.
    auto value = 0.0f;
    while (static_cast<int> (band.size()) < count)
    {
        // Kind 1 has no branch below: it leaves the value as it is, which makes the held run.
        const auto kind = random.nextInt (4);
        const auto other = 2.0f * random.nextFloat() - 1.0f;
        // The upper end of the range is excluded, so a run lasts 1 to 11 samples, fewer when the
        // band fills up first.
        for (int i = random.nextInt ({ 1, 12 }); i > 0 && static_cast<int> (band.size()) < count; --i)
        {
            // Kind 3 alternates by position in the band. With other at 0.5, odd places get 0.5 and
            // even places 0.500001, so neighbours differ by about 1.0e-6 while samples two apart
            // are equal.
            if (kind == 0)
                value = 1.5f * (2.0f * random.nextFloat() - 1.0f);
            else if (kind == 2)
                value += 3.0e-6f;
            else if (kind == 3)
                value = band.size() % 2 == 0 ? value + 1.0e-6f : other;
            band.push_back (value);
        }
    }
    return band;
}

double relativeDifference (float value, float reference)
{
    // Equal values leave early because 0 against 0 and infinity against infinity would otherwise
    // give NaN. A non-zero value against a zero reference gives infinity and so fails any
    // tolerance.
    if (value == reference)
        return 0.0;

    // Worked out in double, since the difference of two large floats of opposite sign would
    // overflow.
    return std::abs (static_cast<double> (value) - reference) / std::abs (static_cast<double> (reference));
}

} // namespace

TEST (ClipperPaths, VectorClipperFollowsTheScalarReferenceOverRandomInputsAndDetectorStates)
{
    // The vector power function is within a few units in the last place of the scalar one.
    constexpr auto tolerance = 1.0e-6;
    const auto inputs = makeClipperInputs (200000, 7);
    const auto meanSquares = makeMeanSquares (inputs, 8);
    const auto count = static_cast<int> (inputs.size());

    for (const auto path : vectorPathsOnThisCpu())
    {
        for (const auto ceiling : { 1.0f, 0.25f, 0.0251f, 2.7f })
        {
            // Scales with the ceiling, and the same value goes to clipBlock and clipCurve;
            // otherwise the two would compute different curves.
            const auto innerCeiling = innerCeilingRatio * ceiling;
            std::vector<float> outputs (inputs.size());
            clipBlock (path, inputs.data(), meanSquares.data(), outputs.data(), count, detector, ceiling, innerCeiling);

            auto largest = 0.0;
            auto worstInput = 0.0f;
            for (int i = 0; i < count; ++i)
            {
                const auto difference = relativeDifference (outputs[(size_t) i], clipCurve (inputs[(size_t) i], hardnessOf (meanSquares[(size_t) i]), ceiling, innerCeiling));
                if (! (difference <= largest))
                {
                    largest = difference;
                    worstInput = inputs[(size_t) i];
                }
            }

            std::cout << kernelPathName (path) << " path, ceiling " << ceiling << ": largest relative difference " << largest << " (input " << worstInput << ")\n";
            EXPECT_LE (largest, tolerance) << kernelPathName (path) << " ceiling " << ceiling << " input " << worstInput;
        }
    }
}

TEST (ClipperPaths, VectorClipperKeepsTheBoundForExtremeInputsAndPassesNotANumberOn)
{
    const float inputs[] = { FLT_MAX, -FLT_MAX, std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN() };
    // Loud, quiet and halfway levels: knee hardness 5, 8 and 6.5.
    const float meanSquares[] = { 10.0f, 0.0f, detector.floor + 0.5f * detector.span, 10.0f, 0.0f };

    for (const auto path : vectorPathsOnThisCpu())
    {
        float outputs[5] {};
        clipBlock (path, inputs, meanSquares, outputs, 5, detector, 1.0f, innerCeilingRatio);

        // The first four need no tolerance: even infinity has to come out finite, strictly below
        // the ceiling of 1 and with its sign kept.
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_EQ (outputs[i], clipCurve (inputs[i], hardnessOf (meanSquares[i]), 1.0f, innerCeilingRatio)) << kernelPathName (path) << " input " << inputs[i];
            EXPECT_LT (std::abs (outputs[i]), 1.0f);
            EXPECT_EQ (std::signbit (outputs[i]), std::signbit (inputs[i]));
        }
        // Checked apart from the others because NaN never compares equal, not even to itself.
        EXPECT_TRUE (std::isnan (outputs[4])) << kernelPathName (path);
    }
}

TEST (ClipperPaths, WholeChainOnEveryPathMatchesTheScalarChainOverTenSecondsOfProgramme)
{
    constexpr auto tolerance = 1.0e-5f;
    constexpr double sampleRate = 48000.0;
    const auto programme = makeProgramme (sampleRate, 10.0, 23);

    struct Settings
    {
        float ceiling, drive, colour;
    };

    for (const auto path : vectorPathsOnThisCpu())
    {
        for (const auto settings : { Settings { 0.0f, 0.0f, 0.5f }, Settings { -12.0f, 6.0f, 0.5f }, Settings { -3.0f, 12.0f, 0.0f }, Settings { -1.0f, 9.0f, 0.9f } })
        {
            const auto render = [&] (KernelPath kernelPath) {
                // A new processor for each render, so that no filter or detector state leaks from
                // one path into the other. The path and parameters are set before prepareToPlay.
                QuillmoteAudioProcessor processor;
                processor.useKernelPath (kernelPath);
                setParameter (processor, ParameterIds::ceiling, settings.ceiling);
                setParameter (processor, ParameterIds::drive, settings.drive);
                setParameter (processor, ParameterIds::color, settings.colour);
                processor.prepareToPlay (sampleRate, 512);
                // Processing works in place, so each render takes a copy and the programme stays
                // the same for both.
                auto signal = programme;
                processInBlocks (processor, signal, 512);
                return signal;
            };

            const auto vector = render (path);
            const auto scalar = render (KernelPath::scalar);

            auto largest = 0.0f;
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < programme.getNumSamples(); ++i)
                    largest = juce::jmax (largest, std::abs (vector.getSample (channel, i) - scalar.getSample (channel, i)));

            std::cout << kernelPathName (path) << " path, ceiling " << settings.ceiling << " drive " << settings.drive << " colour " << settings.colour
                      << ": peak difference " << largest << "\n";
            EXPECT_LE (largest, tolerance) << kernelPathName (path);
            // Two silent renders would also agree perfectly. The lowest ceiling, -12 dB, is about
            // 0.25, so 0.1 is within reach for all four settings.
            EXPECT_GT (peakOf (scalar), 0.1f);
        }
    }
}

TEST (ClipperPaths, EveryPathReportsTheLargestInputMagnitude)
{
    // The reduction meter reads it. The loudest sample sits first, in the middle and in the zero-padded tail.
    constexpr int count = 37;
    auto paths = vectorPathsOnThisCpu();
    paths.push_back (KernelPath::scalar);

    juce::Random random (61);
    // 37 samples leave a remainder of 1, 5 or 5 after whole vectors of 4, 8 or 16 lanes, so the
    // last index falls in the tail for each of these widths.
    for (const auto loudestAt : { 0, 18, count - 1 })
    {
        std::vector<float> inputs (count);
        for (auto& input : inputs)
            input = random.nextFloat() - 0.5f;
        // The other samples stay within 0.5, so this one decides. It is negative to catch a
        // maximum taken without the absolute value, and beyond the ceiling of 1 to catch a peak
        // taken from the clipped output.
        inputs[(size_t) loudestAt] = -1.75f;
        const std::vector<float> meanSquares (count, 0.1f);

        for (const auto path : paths)
        {
            std::vector<float> outputs (count);
            EXPECT_EQ (clipBlock (path, inputs.data(), meanSquares.data(), outputs.data(), count, detector, 1.0f, innerCeilingRatio), 1.75f)
                << kernelPathName (path) << ", loudest at " << loudestAt;
        }
    }
}

TEST (KernelPaths, ScalarPathIsChosenWhenAsked)
{
    QuillmoteAudioProcessor processor;
    processor.useKernelPath (KernelPath::scalar);
    EXPECT_EQ (processor.getKernelPath(), KernelPath::scalar);

    // The processor is on the scalar path by now, so this request has to move it wherever the CPU
    // has a faster one.
    processor.useKernelPath (fastestKernelPath());
    EXPECT_EQ (processor.getKernelPath(), fastestKernelPath());
}

TEST (KernelPaths, TheEnvironmentPicksAPathTheCpuRunsAndSaysWhenARequestIsNotHonoured)
{
    const auto fastest = fastestKernelPath();
    // The two strings stand for the values of environment variables, with nullptr for unset. They
    // are passed in directly, so the test does not depend on its own environment.
    struct Request
    {
        const char* kernels;
        const char* forceScalar;
        KernelPath expected;
    };
    // A non-empty kernels value outranks forceScalar, as the avx2 row with "1" shows. Empty counts
    // as unset, letter case is ignored, and an unknown name falls back to the fastest path. For
    // forceScalar, "0" means off while "1" and "yes" mean on.
    std::vector<Request> requests { { nullptr, nullptr, fastest },
                                    { "", nullptr, fastest },
                                    { "scalar", nullptr, KernelPath::scalar },
                                    { "SCALAR", "0", KernelPath::scalar },
                                    { nullptr, "1", KernelPath::scalar },
                                    { nullptr, "0", fastest },
                                    { "", "yes", KernelPath::scalar },
                                    { "avx2", "1", runnableKernelPath (KernelPath::avx2) },
                                    { "clipper", nullptr, fastest } };
    for (const auto path : vectorPathsFastestFirst)
        requests.push_back ({ kernelPathName (path), nullptr, runnableKernelPath (path) });

    for (const auto& request : requests)
    {
        // Building a std::string from a null pointer is undefined, so an unset value gets a label.
        const auto kernels = request.kernels == nullptr ? std::string ("(unset)") : request.kernels;
        const auto choice = chooseKernelPath (request.kernels, request.forceScalar);
        EXPECT_EQ (choice.path, request.expected) << kernels;
        EXPECT_TRUE (supportsKernelPath (choice.path)) << kernels;

        // Honoured requests say nothing; the others name the request, the reason and the path that runs.
        const auto asked = request.kernels != nullptr && *request.kernels != '\0';
        const auto named = asked ? kernelPathNamed (request.kernels) : std::nullopt;
        // A known name is not enough, since the CPU must run it too. An overruled forceScalar does
        // not count as a refused request, so the avx2 row with "1" stays silent on a CPU that has
        // AVX2.
        const auto honoured = ! asked || (named && supportsKernelPath (*named));
        EXPECT_EQ (choice.notHonoured.empty(), honoured) << kernels << ": " << choice.notHonoured;
        if (! honoured)
        {
            std::cout << choice.notHonoured << "\n";
            // request.kernels cannot be null here, because a request that was not made counts as
            // honoured.
            EXPECT_NE (choice.notHonoured.find (std::string ("QUILLMOTE_KERNELS=") + request.kernels), std::string::npos) << choice.notHonoured;
            EXPECT_NE (choice.notHonoured.find (std::string (kernelPathName (choice.path)) + " runs instead"), std::string::npos) << choice.notHonoured;
        }
    }

    // Names are recognised whether or not this CPU runs the path, and a mere beginning such as
    // "avx" matches nothing.
    EXPECT_EQ (kernelPathNamed ("AvX-512"), KernelPath::avx512);
    EXPECT_EQ (kernelPathNamed ("neon"), KernelPath::neon);
    EXPECT_EQ (kernelPathNamed ("avx"), std::nullopt);
}

TEST (ClipperPaths, QuietRunsGiveTheScalarClipperResultBitForBit)
{
    // Far under the ceiling the vector path needs no powers at all; it must still agree exactly.
    juce::Random random (41);
    std::vector<float> inputs (4096);
    std::vector<float> meanSquares (inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i)
    {
        // Keeps the input within 0.19 of the inner ceiling on either side of zero.
        inputs[i] = 0.38f * (random.nextFloat() - 0.5f) * innerCeilingRatio;
        // Runs from 0.12 of the span below the floor to 1.08 spans above it, so levels beyond both
        // ends of the hardness range are included.
        meanSquares[i] = detector.floor + 1.2f * detector.span * (random.nextFloat() - 0.1f);
    }

    for (const auto path : vectorPathsOnThisCpu())
    {
        std::vector<float> outputs (inputs.size());
        clipBlock (path, inputs.data(), meanSquares.data(), outputs.data(), static_cast<int> (inputs.size()), detector, 1.0f, innerCeilingRatio);

        for (size_t i = 0; i < inputs.size(); ++i)
            ASSERT_EQ (outputs[i], clipCurve (inputs[i], hardnessOf (meanSquares[i]), 1.0f, innerCeilingRatio)) << kernelPathName (path) << " input " << inputs[i];
    }
}

TEST (ShaperPaths, VectorShapingGivesTheSampleBySampleResultBitForBit)
{
    constexpr auto preGain = 3.5f;
    constexpr auto maximumLength = 512;

    for (const auto path : vectorPathsOnThisCpu())
    {
        juce::Random random (53);
        // Both shapers live through all the runs of a path, one advanced by blocks and the other
        // by samples, so an error in the handed-on history also reaches later runs.
        AdaaShaper vectorShaper, scalarShaper;
        ShaperScratch scratch;
        scratch.prepare (maximumLength);
        // Two places more than the longest run, for the two driven samples that precede it.
        std::vector<float> driven (maximumLength + 2);

        // Runs of many lengths, so that the vector part and the sample-by-sample rest hand the history on in every
        // combination, and an amount that changes from run to run as it does from block to block.
        for (const auto length : { 1, 3, 8, 17, 64, 200, maximumLength, 5, 2, 31 })
        {
            const auto amount = random.nextFloat();
            vectorShaper.amount = scalarShaper.amount = amount;
            const auto band = makeBandWithEveryShaperCase (length, random);
            std::vector<float> kept (band.size());
            for (auto& sample : kept)
                sample = random.nextFloat() - 0.5f;

            // The older sample goes first, so that driven[i] and driven[i + 1] are the two
            // predecessors of sample i, which sits at driven[i + 2]. This has to happen before
            // shapeBandBlock, which moves the history on.
            driven[0] = static_cast<float> (vectorShaper.prevIn2);
            driven[1] = static_cast<float> (vectorShaper.prevIn1);
            for (size_t i = 0; i < band.size(); ++i)
                driven[i + 2] = preGain * band[i];

            // Shaping overwrites its buffer, and the scalar comparison below still needs the
            // original band.
            auto shaped = band;
            shapeBandBlock (path, shaped.data(), kept.data(), driven.data() + 2, length, vectorShaper, amount, scratch);

            // shapeBand advances scalarShaper, so it must be called once per sample and in order.
            // ASSERT stops at the first mismatch, after which the histories would no longer be
            // comparable.
            for (size_t i = 0; i < band.size(); ++i)
                ASSERT_EQ (shaped[i], shapeBand ({ band[i], kept[i] }, driven[i + 2], scalarShaper, amount)) << kernelPathName (path) << " run of " << length << ", sample " << i;

            // Comparing the history after each run pins a bad handover to the run that caused it,
            // instead of to wrong samples in the next one.
            ASSERT_EQ (vectorShaper.prevIn1, scalarShaper.prevIn1) << kernelPathName (path) << " run of " << length;
            ASSERT_EQ (vectorShaper.prevIn2, scalarShaper.prevIn2) << kernelPathName (path) << " run of " << length;
            ASSERT_EQ (vectorShaper.prevF2, scalarShaper.prevF2) << kernelPathName (path) << " run of " << length;
            ASSERT_EQ (vectorShaper.prevD1, scalarShaper.prevD1) << kernelPathName (path) << " run of " << length;
        }
    }
}
