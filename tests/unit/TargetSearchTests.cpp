// The delivery search: over a model of the chain (where the answer is known) and over the real processor on audio in
// memory, no files involved.

#include "delivery/Delivery.h"
#include "demo/DemoProgramme.h"
#include "measuring/LoudnessMeter.h"
#include "support/Programme.h"
#include "ParameterTable.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// The order is drive, ceiling, output; the tests below index this table by position.
constexpr quillmote::ParameterInfo ranges[] = { quillmote::driveParameter, quillmote::ceilingParameter, quillmote::outputParameter };

// Builds a problem in which each parameter may move or is held at 0. Without a loudness, the true
// peak limit is the sole target.
SearchProblem makeProblem (std::optional<double> loudness, double limit, bool drive = true, bool ceiling = true, bool output = true)
{
    const auto parameter = [] (const quillmote::ParameterInfo& info, bool free)
    { return SearchParameter { free, 0.0f, info.minimum, info.maximum }; };
    return { { loudness, limit }, parameter (ranges[0], drive), parameter (ranges[1], ceiling), parameter (ranges[2], output) };
}

/** The chain as the search models it, with a detector that breaks the model a little: the output scales with the
    ceiling, and the peak-to-loudness ratio (14 dB unclipped) falls by up to 0.7 dB per dB of clipping, down to 3 dB. */
Measurement modelChain (const Candidate& candidate, double inputLoudness)
{
    // Just the difference between drive and ceiling decides how hard the model clips. Lowering the
    // ceiling by 3 dB clips as much as raising the drive by 3 dB, but the output also ends 3 dB
    // lower.
    const auto k = (double) candidate.drive - candidate.ceiling;
    const auto clipping = std::log1p (std::exp (k + 2.0)); // soft onset around 2 dB under the ceiling
    // At drive 0 and ceiling 0, clipping is ln(1 + e^2) = 2.13, so the ratio is 14 - 1.49 = 12.51.
    // An input of -16 LUFS then stays at -16 and peaks at -3.49 dBTP.
    const auto ratio = juce::jmax (3.0, 14.0 - 0.7 * clipping + 0.02 * candidate.drive);
    // The second term holds the true peak to at most 0.3 dB over the ceiling, since adding the
    // ratio back leaves ceiling + 0.3. Until it takes effect the ceiling cancels out, so moving
    // the ceiling alone does not change the loudness.
    const auto loudness = candidate.ceiling + juce::jmin (inputLoudness + k, -ratio + 0.3);
    return { loudness, loudness + ratio };
}

// Keeps the candidates of each measuring call beside the outcome, so that a test can count the
// rounds the search took.
struct ModelRun
{
    SearchOutcome outcome;
    std::vector<std::vector<Candidate>> rounds;
};

ModelRun searchModel (const SearchProblem& problem, double inputLoudness = -16.0)
{
    ModelRun run;
    // The callback answers a whole round at once, with one measurement per candidate in the same
    // order. It fills run.rounds while the search is still running; the outcome is stored once the
    // search returns.
    run.outcome = searchSettings (problem, [&] (const std::vector<Candidate>& candidates)
                                  {
                                      run.rounds.push_back (candidates);
                                      std::vector<Measurement> measured;
                                      for (const auto& candidate : candidates)
                                          measured.push_back (modelChain (candidate, inputLoudness));
                                      return measured; });
    return run;
}
} // namespace

TEST (TargetSearch, ModelReachesEachTargetWithTheLeastClippingInFewRounds)
{
    struct Case
    {
        double loudness, limit;
        bool drive, ceiling, output;
    };
    // At rest the model gives -16 LUFS, so the targets lie on both sides of it. Where a parameter
    // is held, the others must do the work: with drive alone free, 4 dB of drive gives -12 LUFS
    // and a true peak of about -2.1 dBTP, under the -1 limit.
    const Case cases[] = {
        { -14.0, -1.0, true, true, true },  { -9.0, -1.0, true, true, true },  { -7.0, -0.3, true, true, true },
        { -23.0, -1.0, true, true, true },  { -40.0, -9.0, true, true, true }, { -10.0, -1.0, false, true, true },
        { -10.0, -1.0, true, false, true }, { -12.0, -1.0, true, true, false }, { -20.0, -1.0, false, true, false },
        { -12.0, -1.0, true, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.loudness) + " LUFS, " + juce::String (c.limit) + " dBTP, free " + juce::String ((int) c.drive) + juce::String ((int) c.ceiling) + juce::String ((int) c.output));
        const auto problem = makeProblem (c.loudness, c.limit, c.drive, c.ceiling, c.output);
        const auto run = searchModel (problem);
        const auto* chosen = std::get_if<ChosenSettings> (&run.outcome);
        // The reason is read only when the assertion fails. On success the outcome holds
        // ChosenSettings, and std::get for Unreachable would throw.
        ASSERT_NE (chosen, nullptr) << std::get<Unreachable> (run.outcome).reason;

        // The model knows nothing of the output gain. It is a plain gain after the clipper, so it
        // is added to both loudness and true peak below.
        const auto measured = modelChain ({ chosen->drive, chosen->ceiling }, -16.0);
        EXPECT_NEAR (*measured.loudnessLufs + chosen->output, c.loudness, 0.031);
        // The search aims under the limit by truePeakMarginDb; the 1.0e-9 just absorbs rounding in
        // double precision.
        EXPECT_LE (*measured.truePeakDb + chosen->output, c.limit - truePeakMarginDb + 1.0e-9);
        // The output gain places the level exactly, leaving one axis; a kept output leaves two unknowns to meet.
        EXPECT_LE (run.rounds.size(), c.output ? 4u : 6u);
        // Kept parameters stay where they were.
        if (! c.drive)
            EXPECT_EQ (chosen->drive, 0.0f);
        if (! c.ceiling)
            EXPECT_EQ (chosen->ceiling, 0.0f);
        if (! c.output)
            EXPECT_EQ (chosen->output, 0.0f);
        for (const auto& [value, info] : { std::pair { chosen->drive, ranges[0] }, std::pair { chosen->ceiling, ranges[1] }, std::pair { chosen->output, ranges[2] } })
        {
            EXPECT_GE (value, info.minimum);
            EXPECT_LE (value, info.maximum);
        }
        // The least clipping: where the target needs more than the neutral settings give, the true peak lands
        // within the band under the cap.
        if (chosen->drive - chosen->ceiling > 0.0f && c.output)
            EXPECT_GE (*measured.truePeakDb + chosen->output, c.limit - truePeakMarginDb - 0.3);
    }
}

TEST (TargetSearch, ModelTruePeakAloneFindsTheHighestCeilingThatMeetsIt)
{
    for (const auto limit : { -1.0, -3.0, -6.0 })
    {
        auto problem = makeProblem (std::nullopt, limit, false, true, false);
        // Holds drive at 6 dB instead of 0, which shows that a kept parameter stays at its home
        // value. With the ceiling at 0 the model then peaks at about -1.5 dBTP, so the limits of
        // -3 and -6 need a lower ceiling.
        problem.drive.home = 6.0f;
        const auto run = searchModel (problem);
        const auto& chosen = std::get<ChosenSettings> (run.outcome);
        const auto peak = *modelChain ({ chosen.drive, chosen.ceiling }, -16.0).truePeakDb;
        EXPECT_EQ (chosen.drive, 6.0f);
        EXPECT_EQ (chosen.output, 0.0f);
        EXPECT_LE (peak, limit - truePeakMarginDb + 1.0e-9);
        // With the ceiling still at 0 the peak may lie well below the limit. Once it has been
        // lowered, the peak must end close under the cap, or a higher ceiling would have done.
        if (chosen.ceiling < 0.0f)
            EXPECT_GE (peak, limit - truePeakMarginDb - 0.3);
    }
}

TEST (TargetSearch, UnreachableTargetsSayWhatIsReachable)
{
    // The model's ratio never falls under 3 dB: -1 dBTP allows -4.1 LUFS at best.
    const auto tooLoud = searchModel (makeProblem (-3.0, -1.0));
    const auto* unreachable = std::get_if<Unreachable> (&tooLoud.outcome);
    ASSERT_NE (unreachable, nullptr);
    // The text is matched up to the decimal point, so the check accepts any tenth from -4.0 to
    // -4.9.
    EXPECT_TRUE (unreachable->reason.startsWith ("The loudest this file reaches under -1.0 dBTP is -4.")) << unreachable->reason;

    // Default measurements carry no loudness and no peak, as for silent audio. The search has to
    // report that instead of reading values that are not there.
    const auto silent = searchSettings (makeProblem (-14.0, -1.0), [] (const std::vector<Candidate>& candidates)
                                        { return std::vector<Measurement> (candidates.size()); });
    ASSERT_TRUE (std::holds_alternative<Unreachable> (silent));
    EXPECT_TRUE (std::get<Unreachable> (silent).reason.contains ("silent"));
    EXPECT_EQ (std::get<Unreachable> (silent).passes, 2);
}

namespace
{
/** The real processor, two of them, over audio in memory. */
class RealSearchTest : public testing::Test
{
protected:
    // Skipping in SetUp keeps the test body from running, so the costly searches do not repeat on
    // the scalar path.
    void SetUp() override
    {
        // The search's logic runs the same over every kernel path; the kernels' own tests cover the scalar one.
        if (juce::SystemStats::getEnvironmentVariable ("QUILLMOTE_KERNELS", {}) == "scalar")
            GTEST_SKIP() << "the search runs once, on the fastest kernels";
    }

    std::variant<DeliveredSettings, RenderFailure> deliver (const std::vector<const DeliveryAudio*>& audio, DeliveryRequest request)
    {
        // The block length of 512 matches the one in measure, so both feed the processor the same
        // way.
        return findDeliverySettings (request, audio, 512, { &first, &second });
    }

    /** What the settings give over the audio, measured as the summary measures it. */
    LoudnessReading measure (const DeliveryAudio& audio, const ProcessorSettings& settings)
    {
        // A fresh processor carries over nothing from the renders that the search made on the two
        // shared ones.
        QuillmoteAudioProcessor processor;
        applySettings (processor, settings);
        prepareForFile (processor, audio.samples.getNumChannels(), audio.sampleRate, 512);
        LoudnessMeter meter (audio.samples.getNumChannels(), audio.sampleRate);
        // A deep copy, because processBlock works in place and the caller's audio must stay
        // unprocessed for later measurements.
        auto block = audio.samples;
        std::vector<float> frames;
        juce::MidiBuffer midi;
        for (int start = 0; start < block.getNumSamples(); start += 512)
        {
            const auto length = juce::jmin (512, block.getNumSamples() - start);
            // This buffer refers to the samples inside block and does not copy them. The last one
            // may be shorter than 512.
            juce::AudioBuffer<float> part (block.getArrayOfWritePointers(), block.getNumChannels(), start, length);
            processor.processBlock (part, midi);
            // Resized on each pass so that a short last block does not leave old samples behind
            // the new ones.
            frames.resize ((size_t) (length * block.getNumChannels()));
            for (int i = 0; i < length; ++i)
                for (int channel = 0; channel < block.getNumChannels(); ++channel)
                    frames[(size_t) (i * block.getNumChannels() + channel)] = part.getSample (channel, i);
            // The length counts frames, not single samples; the vector holds length times the
            // channel count.
            meter.addInterleaved (frames.data(), length);
        }
        return meter.read();
    }

    // Google Test builds a new fixture for each test, so these start fresh in each of them.
    QuillmoteAudioProcessor first, second;
};
} // namespace

TEST_F (RealSearchTest, ProcessorOutputMeetsTheTargetsOnDemoAndProgramme)
{
    const DeliveryAudio demo { makeDemoProgramme(), demoSampleRate };
    const DeliveryAudio programme { quillmote::test::makeProgramme (44100.0, 4.0, 3), 44100.0 };
    // Two signals at their own sample rates, each against three targets, so that an answer cannot
    // depend on one signal or rate.
    for (const auto* audio : { &demo, &programme })
        for (const auto& target : { DeliveryTarget { -14.0, -1.0 }, DeliveryTarget { -10.0, -1.0 }, DeliveryTarget { -23.0, -1.0 } })
        {
            SCOPED_TRACE (juce::String (*target.loudnessLufs) + " LUFS at " + juce::String (audio->sampleRate));
            const auto delivered = deliver ({ audio }, { target });
            ASSERT_TRUE (std::holds_alternative<DeliveredSettings> (delivered)) << std::get<RenderFailure> (delivered).message;
            const auto& settings = std::get<DeliveredSettings> (delivered);
            const auto reading = measure (*audio, settings.settings);
            EXPECT_NEAR (*reading.integratedLufs, *target.loudnessLufs, 0.05);
            EXPECT_LE (*reading.truePeakDb, target.truePeakLimitDb - truePeakMarginDb + 1.0e-6);
            // The peak the search reports must be the one a separate render gives, which ties its
            // prediction to the real output.
            EXPECT_NEAR (*reading.truePeakDb, *settings.chosen.expectedTruePeakDb, 1.0e-3);
            EXPECT_LE (settings.chosen.passes, 8);
        }
}

TEST_F (RealSearchTest, AlbumMeetsItsLoudnessAsOneProgrammeAndEveryTrackItsLimit)
{
    const DeliveryAudio loud { makeDemoProgramme(), demoSampleRate };
    auto quieter = makeDemoProgramme();
    // A gain of 0.25 is about -12 dB, so the two tracks start 12 dB apart.
    quieter.applyGain (0.25f);
    const DeliveryAudio quiet { quieter, demoSampleRate };

    // Both tracks go into one request and share one set of settings. The loudness target holds for
    // the two together, the peak limit for each by itself.
    const auto delivered = deliver ({ &loud, &quiet }, { DeliveryTarget { -12.0, -1.0 } });
    ASSERT_TRUE (std::holds_alternative<DeliveredSettings> (delivered)) << std::get<RenderFailure> (delivered).message;
    const auto& settings = std::get<DeliveredSettings> (delivered).settings;

    const auto loudReading = measure (loud, settings);
    const auto quietReading = measure (quiet, settings);
    EXPECT_LE (*loudReading.truePeakDb, -1.0 - truePeakMarginDb + 1.0e-6);
    EXPECT_LE (*quietReading.truePeakDb, -1.0 - truePeakMarginDb + 1.0e-6);
    // The quieter track stays quieter: one setting for both.
    EXPECT_GT (*loudReading.integratedLufs - *quietReading.integratedLufs, 3.0);
    // The tracks are equally long. Even if the quieter one added no energy, the louder would lie
    // just 10 * log10(2), about 3 dB, over the joint loudness. The quieter one may lie under it by
    // at most the 12 dB between the sources.
    EXPECT_LT (*loudReading.integratedLufs, -12.0 + 3.0);
    EXPECT_GT (*quietReading.integratedLufs, -12.0 - 12.0);
}

TEST_F (RealSearchTest, SameAnswerOnOneProcessorAsOnTwo)
{
    const DeliveryAudio demo { makeDemoProgramme(), demoSampleRate };
    const DeliveryRequest request { DeliveryTarget { -10.0, -1.0 } };
    const auto onTwo = std::get<DeliveredSettings> (deliver ({ &demo }, request)).chosen;
    // The first processor has already served the search above, so equal answers also show that
    // nothing left over from earlier renders changes the result.
    const auto onOne = std::get<DeliveredSettings> (findDeliverySettings (request, { &demo }, 512, { &first })).chosen;
    // Compared exactly: how the renders are shared out between processors must not alter even the
    // last bit of the settings.
    EXPECT_EQ (onTwo.drive, onOne.drive);
    EXPECT_EQ (onTwo.ceiling, onOne.ceiling);
    EXPECT_EQ (onTwo.output, onOne.output);
}
