// Delivery to loudness and true-peak targets, end to end: the built quillmote-render on real files of generated
// material, its output checked by its own summary and by ffmpeg's ebur128 meter, the one delivery tools check with.

#include "support/Programme.h"
#include "support/RenderFixture.h"

#include "demo/DemoProgramme.h"

#include "BuiltPaths.h"

using namespace quillmote::test;

#if QUILLMOTE_TESTS_RUN_RENDER_BINARY && ! JUCE_WINDOWS

namespace
{
struct ToolRun
{
    int exitCode = -1;
    juce::String out;
};

/** Runs a program to its end; what it printed on its standard output (and error, where asked). */
ToolRun runTool (const juce::StringArray& arguments, bool withErrors = false)
{
    juce::ChildProcess process;
    ToolRun run;
    if (! process.start (arguments, withErrors ? juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr : juce::ChildProcess::wantStdOut))
    {
        ADD_FAILURE() << "cannot start " << arguments[0];
        return run;
    }
    run.out = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);
    run.exitCode = (int) process.getExitCode();
    return run;
}

/** Integrated loudness and the largest true peak as ffmpeg's ebur128 filter measures them, at full precision. */
struct FfmpegReading
{
    double integratedLufs = 0.0;
    double truePeakDb = -HUGE_VAL;
};

FfmpegReading measureWithFfmpeg (const juce::StringArray& inputs, const juce::File& scratch)
{
    const auto metadata = scratch.getChildFile ("ebur128-" + juce::Uuid().toString() + ".txt");
    juce::StringArray arguments { "ffmpeg", "-v", "error", "-nostats" };
    for (const auto& input : inputs)
        arguments.addArray ({ "-i", input });
    // Several inputs (an album) are measured as one programme, one after another.
    const auto concat = inputs.size() > 1 ? "concat=n=" + juce::String (inputs.size()) + ":v=0:a=1," : juce::String();
    arguments.addArray ({ "-filter_complex", concat + "ebur128=peak=true:metadata=1,ametadata=print:file=" + metadata.getFullPathName(), "-f", "null", "-" });
    const auto run = runTool (arguments, true);
    EXPECT_EQ (run.exitCode, 0) << run.out;

    FfmpegReading reading;
    juce::StringArray lines;
    lines.addLines (metadata.loadFileAsString());
    for (const auto& line : lines)
    {
        if (line.startsWith ("lavfi.r128.I="))
            reading.integratedLufs = line.fromFirstOccurrenceOf ("=", false, false).getDoubleValue();
        else if (line.startsWith ("lavfi.r128.true_peaks_ch"))
            reading.truePeakDb = juce::jmax (reading.truePeakDb, 20.0 * std::log10 (juce::jmax (1.0e-12, line.fromFirstOccurrenceOf ("=", false, false).getDoubleValue())));
    }
    metadata.deleteFile();
    return reading;
}

/** A float WAV of audio at a rate, written as the test's input. */
void writeFloatWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate)
{
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (file.createOutputStream().release(), sampleRate, (unsigned int) audio.getNumChannels(), 32, {}, 0));
    ASSERT_NE (writer, nullptr);
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()));
}

/** The test material, a few seconds each: what it is and how it is made. */
struct Material
{
    const char* name;
    std::function<void (const juce::File&)> make;
};

void runSox (const juce::StringArray& arguments)
{
    // -R: sox's noise the same on every run, so that each case measures the same material.
    juce::StringArray words { "sox", "-R" };
    words.addArray (arguments);
    const auto run = runTool (words, true);
    ASSERT_EQ (run.exitCode, 0) << words.joinIntoString (" ") << "\n"
                                << run.out;
}

juce::AudioBuffer<float> loudDemo()
{
    // Already loud: the demo 6 dB hotter, far over full scale in a float file.
    auto audio = makeDemoProgramme();
    audio.applyGain (2.0f);
    return audio;
}

juce::AudioBuffer<float> makeSections (double sampleRate)
{
    // Very dynamic: a quiet verse, a loud chorus, quiet again, louder still, 1.5 s each.
    const auto sectionLength = (int) (1.5 * sampleRate);
    auto audio = makeProgramme (sampleRate, 6.0, 5);
    const float gainsDb[] = { -24.0f, -6.0f, -18.0f, 0.0f };
    for (int section = 0; section < 4; ++section)
        audio.applyGain (section * sectionLength, juce::jmin (sectionLength, audio.getNumSamples() - section * sectionLength), juce::Decibels::decibelsToGain (gainsDb[section]));
    return audio;
}

const Material materials[] = {
    { "demo programme, stereo 48 kHz", [] (const juce::File& f) { writeFloatWav (f, makeDemoProgramme(), demoSampleRate); } },
    { "already loud demo, stereo 48 kHz", [] (const juce::File& f) { writeFloatWav (f, loudDemo(), demoSampleRate); } },
    { "very dynamic programme (sections at -24, -6, -18 and 0 dB), stereo 44.1 kHz", [] (const juce::File& f) { writeFloatWav (f, makeSections (44100.0), 44100.0); } },
    { "997 Hz sine, mono 48 kHz 24-bit", [] (const juce::File& f) { runSox ({ "-n", "-r", "48000", "-c", "1", "-b", "24", f.getFullPathName(), "synth", "3", "sine", "997", "vol", "-9dB" }); } },
    { "pink noise, mono 44.1 kHz 16-bit", [] (const juce::File& f) { runSox ({ "-n", "-r", "44100", "-c", "1", "-b", "16", f.getFullPathName(), "synth", "3", "pinknoise", "vol", "-3dB" }); } },
    { "drums (kicks and noise hits), stereo 96 kHz 24-bit", [] (const juce::File& f)
      {
          const auto kick = f.getSiblingFile ("kick.wav"), hit = f.getSiblingFile ("hit.wav");
          runSox ({ "-n", "-r", "96000", "-c", "2", "-b", "24", kick.getFullPathName(), "synth", "0.25", "sine", "150:45", "fade", "q", "0.002", "0.25", "0.2", "repeat", "11" });
          runSox ({ "-n", "-r", "96000", "-c", "2", "-b", "24", hit.getFullPathName(), "synth", "0.125", "whitenoise", "fade", "q", "0.001", "0.125", "0.1", "vol", "0.5", "repeat", "23" });
          runSox ({ "-m", kick.getFullPathName(), hit.getFullPathName(), "-b", "24", f.getFullPathName() });
      } },
};

/** The delivery's logic runs the same over every kernel path; the kernels' own tests cover the scalar one. */
bool runsScalarPathAgain()
{
    return juce::SystemStats::getEnvironmentVariable ("QUILLMOTE_KERNELS", {}) == "scalar";
}

class RenderDeliveryTest : public RenderCommandTest
{
protected:
    void SetUp() override
    {
        RenderCommandTest::SetUp();
        if (runsScalarPathAgain())
            GTEST_SKIP() << "delivery runs once, on the fastest kernels";
    }

    /** The built binary, its summary on the standard output. */
    ToolRun render (const juce::StringArray& arguments) const
    {
        juce::StringArray words { quillmote::built::renderBinary };
        words.addArray (arguments);
        return runTool (words, false);
    }

    juce::File materialFile (size_t index) const { return folder.getChildFile ("material-" + juce::String ((int) index) + ".wav"); }
};
} // namespace

TEST_F (RenderDeliveryTest, EveryMaterialMeetsEachTargetByBothMeters)
{
    struct Case
    {
        size_t material;
        double loudness, limit;
    };
    // Quiet to loud, each within what the material reaches under its limit.
    const Case cases[] = {
        { 0, -23.0, -1.0 }, { 0, -14.0, -1.0 }, { 0, -10.0, -1.0 },
        { 1, -16.0, -1.0 }, { 1, -10.0, -1.0 },
        { 2, -14.0, -1.0 }, { 2, -10.0, -1.0 },
        { 3, -14.0, -1.0 }, { 3, -7.0, -0.3 },
        { 4, -23.0, -1.0 }, { 4, -11.0, -1.0 },
        { 5, -16.0, -1.0 }, { 5, -9.0, -1.0 },
    };
    for (size_t i = 0; i < std::size (materials); ++i)
        materials[i].make (materialFile (i));

    for (const auto& c : cases)
    {
        const auto name = juce::String (materials[c.material].name) + " to " + juce::String (c.loudness, 1) + " LUFS / " + juce::String (c.limit, 1) + " dBTP";
        SCOPED_TRACE (name);
        const auto output = folder.getChildFile ("delivered.wav");
        const auto run = render ({ materialFile (c.material).getFullPathName(), output.getFullPathName(), "--force", "--json", "--loudness", juce::String (c.loudness), "--true-peak", juce::String (c.limit) });
        ASSERT_EQ (run.exitCode, 0) << run.out;

        const auto summary = juce::JSON::parse (run.out);
        const auto reached = summary["reached"];
        EXPECT_NEAR ((double) reached["integratedLufs"], c.loudness, 0.1);
        EXPECT_LE ((double) reached["truePeakDbtp"], c.limit);
        EXPECT_EQ ((double) summary["target"]["integratedLufs"], c.loudness);
        EXPECT_GE ((int) summary["passes"], 2);
        EXPECT_TRUE (summary["settings"].hasProperty ("ceiling") && summary["settings"].hasProperty ("output"));

        const auto ffmpeg = measureWithFfmpeg ({ output.getFullPathName() }, folder);
        EXPECT_NEAR (ffmpeg.integratedLufs, c.loudness, 0.1);
        EXPECT_LE (ffmpeg.truePeakDb, c.limit);
        // For the report: what each meter read.
        std::cout << "[ delivery ] " << name << ": ours " << juce::String ((double) reached["integratedLufs"], 3) << " LUFS " << juce::String ((double) reached["truePeakDbtp"], 3)
                  << " dBTP, ffmpeg " << juce::String (ffmpeg.integratedLufs, 3) << " LUFS " << juce::String (ffmpeg.truePeakDb, 3) << " dBTP, "
                  << (int) summary["passes"] << " passes, " << juce::String ((double) summary["renderSeconds"], 2) << " s render\n";
    }
}

TEST_F (RenderDeliveryTest, UnreachableTargetsAndSilenceWriteNothingAndSayWhy)
{
    materials[0].make (materialFile (0));
    juce::AudioBuffer<float> silence (2, 48000);
    silence.clear();
    writeWav (file ("silence.wav"), silence, 24);

    struct Case
    {
        juce::String input;
        const char* loudness;
        const char* expected;
    };
    const Case cases[] = {
        { materialFile (0).getFullPathName(), "-5", "The loudest this file reaches under -1.0 dBTP is " },
        { file ("silence.wav").getFullPathName(), "-14", "silent" },
    };
    for (const auto& c : cases)
    {
        const auto output = folder.getChildFile ("never.wav");
        juce::StringArray words { quillmote::built::renderBinary, c.input, output.getFullPathName(), "--loudness", c.loudness };
        const auto run = runTool (words, true);
        EXPECT_EQ (run.exitCode, (int) ExitCode::targetUnreachable) << run.out;
        EXPECT_TRUE (run.out.contains (c.expected)) << run.out;
        EXPECT_FALSE (output.exists());
        EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*.tmp").size(), 0);
    }
}

TEST_F (RenderDeliveryTest, SameFileAndTargetGiveTheSameBytesAndTheSavedStateRendersThemAgain)
{
    materials[2].make (materialFile (2));
    const auto input = materialFile (2).getFullPathName();
    for (const auto* name : { "first.wav", "second.wav" })
    {
        const auto run = render ({ input, folder.getChildFile (name).getFullPathName(), "--format", "wav:16", "--loudness", "-11", "--save-state", folder.getChildFile (juce::String (name) + ".state").getFullPathName() });
        ASSERT_EQ (run.exitCode, 0) << run.out;
    }
    juce::MemoryBlock first, second, again;
    file ("first.wav").loadFileAsData (first);
    file ("second.wav").loadFileAsData (second);
    EXPECT_TRUE (first == second);

    // The producer loads the chosen settings and hears the master that was delivered.
    const auto run = render ({ input, folder.getChildFile ("again.wav").getFullPathName(), "--format", "wav:16", "--state", folder.getChildFile ("first.wav.state").getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.out;
    file ("again.wav").loadFileAsData (again);
    EXPECT_TRUE (first == again);
}

TEST_F (RenderDeliveryTest, AlbumMeetsItsLoudnessAsOneProgrammeAndKeepsTheTracksApart)
{
    const auto albumFolder = folder.getChildFile ("album");
    ASSERT_TRUE (albumFolder.createDirectory());
    // A loud track, the same 10 dB quieter, and a dynamic one.
    auto quiet = makeDemoProgramme();
    quiet.applyGain (juce::Decibels::decibelsToGain (-10.0f));
    writeFloatWav (albumFolder.getChildFile ("1 loud.wav"), makeDemoProgramme(), demoSampleRate);
    writeFloatWav (albumFolder.getChildFile ("2 quiet.wav"), quiet, demoSampleRate);
    writeFloatWav (albumFolder.getChildFile ("3 dynamic.wav"), makeProgramme (48000.0, 3.0, 9), 48000.0);

    const auto into = folder.getChildFile ("delivered");
    const auto run = render ({ "--batch", albumFolder.getFullPathName(), "--into", into.getFullPathName(), "--album", "--loudness", "-14", "--json" });
    ASSERT_EQ (run.exitCode, 0) << run.out;
    const auto summary = juce::JSON::parse (run.out);
    EXPECT_NEAR ((double) summary["album"]["reached"]["integratedLufs"], -14.0, 0.1);
    EXPECT_LE ((double) summary["album"]["reached"]["truePeakDbtp"], -1.0);

    juce::StringArray outputs;
    std::vector<double> loudness;
    const auto& files = *summary["files"].getArray();
    ASSERT_EQ (files.size(), 3);
    for (const auto& row : files)
    {
        outputs.add (row["output"].toString());
        const auto ffmpeg = measureWithFfmpeg ({ row["output"].toString() }, folder);
        EXPECT_LE (ffmpeg.truePeakDb, -1.0) << row["output"].toString();
        loudness.push_back ((double) row["outputLevels"]["integratedLufs"]);
        // One setting for all.
        EXPECT_EQ (juce::JSON::toString (row["settings"]), juce::JSON::toString (files.getFirst()["settings"]));
    }
    EXPECT_NEAR (measureWithFfmpeg (outputs, folder).integratedLufs, -14.0, 0.15);
    // The quiet track stays about as far under the loud one as it was mastered (clipping narrows the gap a little).
    EXPECT_NEAR (loudness[0] - loudness[1], 10.0, 1.5);
}

#endif
