#include "support/RenderFixture.h"

using namespace quillmote::test;

namespace
{
using Signal = std::function<float (int sampleIndex)>;

juce::AudioBuffer<float> makeSignal (double seconds, const Signal& signal)
{
    juce::AudioBuffer<float> audio (2, (int) (seconds * testFileRate));
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample (channel, i, signal (i));
    return audio;
}

Signal sine (double amplitudeDb, double frequency, double phase = 0.0)
{
    const auto amplitude = std::pow (10.0, amplitudeDb / 20.0);
    return [=] (int i)
    { return (float) (amplitude * std::sin (juce::MathConstants<double>::twoPi * frequency * i / testFileRate + phase)); };
}

/** A level from the summary's JSON, or nothing where it reads null. */
std::optional<double> level (const juce::var& levels, const char* name)
{
    const auto& value = levels[name];
    return value.isVoid() ? std::nullopt : std::optional<double> ((double) value);
}

class RenderLoudnessTest : public RenderCommandTest
{
};
} // namespace

TEST_F (RenderLoudnessTest, SummaryReadsTheLoudnessAndPeaksOfKnownSignals)
{
    struct Case
    {
        const char* name;
        Signal signal;
        std::optional<double> integratedLufs;
        std::optional<double> samplePeakDb;
        // The true peak minus the sample peak, in dB.
        std::optional<double> interSampleExcessDb;
        double tolerance;
    };

    const Case cases[] = {
        // EBU Tech 3341's calibration: a 1 kHz sine at -23 dBFS in both channels is -23 LUFS.
        { "-23 dBFS 1 kHz sine", sine (-23.0, 1000.0), -23.0, -23.0, std::nullopt, 0.1 },
        // Far from the sample rate, the samples catch the crests: the true peak is the sample peak.
        { "full-scale 997 Hz sine", sine (0.0, 997.0), std::nullopt, 0.0, 0.0, 0.2 },
        // A quarter of the sample rate at 45 degrees: every sample sits at 0.707 of the crests, 3 dB under them.
        { "fs/4 sine between its samples", sine (0.0, testFileRate / 4.0, juce::MathConstants<double>::pi / 4.0), std::nullopt, -3.01, 3.01, 0.2 },
    };

    for (const auto& testCase : cases)
    {
        writeWav (file ("signal.wav"), makeSignal (3.0, testCase.signal), 32);
        const auto result = run ("signal.wav out.wav --force --bypass --json");
        ASSERT_EQ (result.code, ExitCode::success) << testCase.name << "\n"
                                                   << result.err;

        const auto summary = juce::JSON::parse (result.out);
        for (const auto* side : { "inputLevels", "outputLevels" })
        {
            const auto& levels = summary[side];
            const auto samplePeak = level (levels, "samplePeakDbfs");
            const auto truePeak = level (levels, "truePeakDbtp");
            ASSERT_TRUE (samplePeak.has_value() && truePeak.has_value()) << testCase.name << " " << side << ": " << result.out;

            if (testCase.integratedLufs.has_value())
            {
                EXPECT_NEAR (level (levels, "integratedLufs").value_or (0.0), *testCase.integratedLufs, testCase.tolerance) << testCase.name << " " << side;
            }
            EXPECT_NEAR (*samplePeak, *testCase.samplePeakDb, testCase.tolerance) << testCase.name << " " << side;
            if (testCase.interSampleExcessDb.has_value())
            {
                EXPECT_NEAR (*truePeak - *samplePeak, *testCase.interSampleExcessDb, testCase.tolerance) << testCase.name << " " << side;
            }
            EXPECT_TRUE (level (levels, "loudnessRangeLu").has_value()) << testCase.name << " " << side;
        }
    }
}

TEST_F (RenderLoudnessTest, SilenceReadsAsSilentRatherThanAsANumber)
{
    juce::AudioBuffer<float> silence (2, (int) testFileRate);
    silence.clear();
    writeWav (file ("silence.wav"), silence, 24);

    // Without dither: the output is measured as written, and dither would write noise of its own.
    const auto human = run ("silence.wav out.wav --dither none");
    ASSERT_EQ (human.code, ExitCode::success) << human.err;
    for (const auto* row : { "loudness", "true peak", "sample peak" })
    {
        const auto at = human.out.find (std::string ("  ") + row + " ");
        ASSERT_NE (at, std::string::npos) << row << " missing from:\n"
                                          << human.out;
        const auto line = human.out.substr (at, human.out.find ('\n', at) - at);
        EXPECT_NE (line.find ("silent"), std::string::npos) << line;
        EXPECT_EQ (line.find_first_of ("0123456789"), std::string::npos) << line;
    }

    const auto json = run ("silence.wav out2.wav --json --dither none");
    ASSERT_EQ (json.code, ExitCode::success) << json.err;
    const auto levels = juce::JSON::parse (json.out)["outputLevels"];
    ASSERT_TRUE (levels.isObject()) << json.out;
    for (const auto* name : { "integratedLufs", "loudnessRangeLu", "truePeakDbtp", "samplePeakDbfs" })
        EXPECT_TRUE (levels[name].isVoid()) << name << " in " << json.out;
}

TEST_F (RenderLoudnessTest, JsonIsTheOnlyThingOnTheStandardOutput)
{
    const auto result = run ("in.wav out.wav --ceiling -3 --json");
    ASSERT_EQ (result.code, ExitCode::success) << result.err;

    // One line, one object: the human summary moved to the standard error.
    EXPECT_EQ (std::count (result.out.begin(), result.out.end(), '\n'), 1) << result.out;
    EXPECT_NE (result.err.find ("deepest reduction"), std::string::npos) << result.err;

    const auto summary = juce::JSON::parse (result.out);
    ASSERT_TRUE (summary.isObject()) << result.out;
    EXPECT_EQ (summary["input"].toString(), file ("in.wav").getFullPathName());
    EXPECT_EQ (summary["output"].toString(), file ("out.wav").getFullPathName());
    EXPECT_EQ (summary["format"].toString(), "WAV");
    EXPECT_EQ ((int) summary["bitsPerSample"], 32);
    EXPECT_EQ ((int) summary["channels"], 2);
    EXPECT_DOUBLE_EQ ((double) summary["durationSeconds"], 1.5);
    EXPECT_LT ((double) summary["deepestReductionDb"], -1.0);

    // The clipper holds the sample peak at the ceiling; the loud input is far louder than -3 dBFS peaks allow.
    EXPECT_LE (*level (summary["outputLevels"], "samplePeakDbfs"), -3.0 + 1e-4);
    EXPECT_GT (*level (summary["inputLevels"], "samplePeakDbfs"), 3.0);
    EXPECT_GT (*level (summary["inputLevels"], "integratedLufs"), *level (summary["outputLevels"], "integratedLufs"));
}
