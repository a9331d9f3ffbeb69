/*
 * Runs the renderer through the fixture's run() with a command line and checks what comes back:
 * the exit code, the text on the two outputs and the files left in the test's folder. Audio is
 * read back from disk and compared with a direct run of the processor, with the input, or with
 * expected lengths and formats. Saved settings make a round trip through a plugin instance and
 * through later renders. The fixture supplies in.wav before a test body starts. Where a test opens
 * a rendered file, it asserts the exit code first, so that a failed run stops it with the
 * renderer's own message.
 */
#include "Parameters.h"
#include "support/RenderFixture.h"

using namespace quillmote::test;

// The same input goes two ways: through the command line into a file, and through processDirectly
// with the same three settings and block size. The samples must be equal, not merely close, which
// is possible because the output holds 32-bit floats and stores them without rounding.
TEST_F (RenderCommandTest, RenderedFileHoldsTheCeilingAndEqualsTheProcessorRunDirectly)
{
    const auto result = run ("in.wav out.wav --ceiling -6 --drive 6 --color 0.3 --block 480");
    ASSERT_EQ (result.code, ExitCode::success) << result.err;

    const auto rendered = readAudio (file ("out.wav"));
    const auto expected = processDirectly (readAudio (file ("in.wav")), { { ParameterIds::ceiling, -6.0f }, { ParameterIds::drive, 6.0f }, { ParameterIds::color, 0.3f } }, 480);
    // The loops below index channels 0 and 1 and use one length for both buffers. These have to be
    // ASSERTs, which end the test; after an EXPECT the loops would go on and read past the end of
    // a shorter buffer.
    ASSERT_EQ (rendered.getNumChannels(), 2);
    ASSERT_EQ (rendered.getNumSamples(), expected.getNumSamples());

    // The input peaks near +6 dBFS; with the output gain at 0 dB nothing may pass the -6 dBFS ceiling.
    const auto ceilingGain = juce::Decibels::decibelsToGain (-6.0f);
    for (int channel = 0; channel < 2; ++channel)
    {
        // -6 dB is a gain of about 0.501. The peak is compared without a margin, so a single
        // sample above that fails the channel.
        EXPECT_LE (rendered.getMagnitude (channel, 0, rendered.getNumSamples()), ceilingGain) << "channel " << channel;
        for (int i = 0; i < rendered.getNumSamples(); ++i)
            ASSERT_EQ (rendered.getSample (channel, i), expected.getSample (channel, i)) << "channel " << channel << " sample " << i;
    }

    // The summary names what was measured.
    for (const auto* part : { "loudness  ", "loudness range", "true peak", "sample peak", "deepest reduction", "x realtime", "WAV, 32 bit float, 48000 Hz, stereo" })
        EXPECT_NE (result.out.find (part), std::string::npos) << part << " missing from:\n"
                                                              << result.out;
    // The summary puts "none measured" where the value would stand, as the bypass test expects.
    // The label alone, searched for above, would be found in both cases.
    EXPECT_EQ (result.out.find ("none measured"), std::string::npos) << "a clipped file has a deepest reduction:\n"
                                                                     << result.out;
}

// No --format is given, so the channel count and bit depth of the output have to follow the input
// file.
TEST_F (RenderCommandTest, MonoFilesStayMonoAndKeepTheirBitDepth)
{
    writeWav (file ("mono.wav"), makeLoudProgramme (1, 0.5), 16);
    const auto result = run ("mono.wav out.wav");
    ASSERT_EQ (result.code, ExitCode::success) << result.err;

    juce::WavAudioFormat wav;
    // The reader takes over the raw stream given up by release(); the true makes createReaderFor
    // delete it if the file cannot be opened, so nothing leaks on either path.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file ("out.wav").createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 1u);
    EXPECT_EQ (reader->bitsPerSample, 16u);
    // Half a second at 48000 Hz is 24000 frames, so no samples may be added or lost.
    EXPECT_EQ (reader->lengthInSamples, (juce::int64) (0.5 * testFileRate));
}

// The --drive 12 is there to have no effect: a renderer that still applied it under --bypass would
// fail the sample comparison.
TEST_F (RenderCommandTest, BypassWritesTheInputUnchanged)
{
    const auto result = run ("in.wav out.wav --bypass --drive 12");
    ASSERT_EQ (result.code, ExitCode::success) << result.err;
    // The two spaces are part of the summary's layout; matching them ties "none measured" to this
    // label and not to some other row.
    EXPECT_NE (result.out.find ("deepest reduction  none measured"), std::string::npos) << result.out;

    const auto input = readAudio (file ("in.wav"));
    const auto output = readAudio (file ("out.wav"));
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ (output.getSample (channel, i), input.getSample (channel, i));
}

// Each row of the table is a command line that has to be refused. Four things are checked per row:
// the exit code, a telling part of the message on the error output, an empty standard output, and
// a folder that matches the snapshot taken just before the run.
TEST_F (RenderCommandTest, BadInputGetsItsMessageAndCodeAndLeavesEveryFileAsItWas)
{
    writeWav (file ("surround.wav"), makeLoudProgramme (3, 0.1), 16);
    // The name says WAV but the content is text, so the refusal has to come from reading the file,
    // not from its extension.
    file ("notes.wav").replaceWithText ("these are words, not audio");
    file ("existing.wav").replaceWithText ("a file someone cares about");
    file ("garbage.state").replaceWithText ("not a state at all");
    // A folder with a file's name serves as input, output, state target and, being empty, as a
    // batch with nothing to render.
    ASSERT_TRUE (file ("folder.wav").createDirectory());
    // Windows lets only privileged users (and not Wine) make symbolic links; there the link cases need one to exist.
    const bool linked = file ("in.wav").createSymbolicLink (file ("link-to-in.wav"), true);
#if ! JUCE_WINDOWS
    // Where links can be expected to work, failing to make one fails the test; otherwise the link
    // rows would be skipped unnoticed.
    ASSERT_TRUE (linked);
#endif

    juce::MemoryBlock otherRoot, notANumber;
    // copyXmlToBinary wraps the XML the way a plugin state is stored, so these two files get past
    // the "not a saved Quillmote state" check that garbage.state fails. This one has the wrong
    // root element, and its message has to name that element.
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML ("<OTHER><PARAM id=\"drive\" value=\"6.0\"/></OTHER>"), otherRoot);
    // The root and the ceiling are fine here and only drive is not a number. The state has to be
    // refused as a whole, with drive named, and not applied as far as it can be read.
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML ("<PARAMS><PARAM id=\"ceiling\" value=\"-3.0\"/><PARAM id=\"drive\" value=\"loud\"/></PARAMS>"), notANumber);
    file ("other-root.state").replaceWithData (otherRoot.getData(), otherRoot.getSize());
    file ("not-a-number.state").replaceWithData (notANumber.getData(), notANumber.getSize());

    struct Case
    {
        const char* commandLine;
        ExitCode code;
        // A fragment, not the whole message, so that paths and surrounding wording can vary
        // without touching the table.
        const char* messagePart;
    };

    // The rows with --force show what it does not overrule: an output or state file that is the
    // input itself, and an output that is a folder. The link and ./ rows reach the input under
    // another spelling, so comparing the names as typed would not catch them.
    const Case cases[] = {
        { "missing.wav out.wav", ExitCode::inputUnreadable, "missing.wav does not exist" },
        { "folder.wav out.wav", ExitCode::inputUnreadable, "is a folder" },
        { "notes.wav out.wav", ExitCode::inputUnsupported, "is not a WAV, AIFF or FLAC file" },
        { "surround.wav out.wav", ExitCode::inputUnsupported, "has 3 channels; only mono and stereo" },
        { "in.wav out.wav --ceiling 2", ExitCode::valueOutOfRange, "between -32 and 0 dBFS" },
        { "in.wav out.wav --color 2", ExitCode::valueOutOfRange, "between 0 and 1" },
        { "in.wav out.wav --drive", ExitCode::usage, "--drive needs a value" },
        { "in.wav in.wav", ExitCode::outputRefused, "is the same file as INPUT" },
        { "in.wav in.wav --force", ExitCode::outputRefused, "is the same file as INPUT" },
        { "in.wav link-to-in.wav --force", ExitCode::outputRefused, "is the same file as INPUT" },
        { "link-to-in.wav ./in.wav --force", ExitCode::outputRefused, "is the same file as INPUT" },
        { "in.wav existing.wav", ExitCode::outputRefused, "already exists; use --force" },
        { "in.wav folder.wav --force", ExitCode::outputRefused, "is a folder" },
        { "in.wav no-such-folder/out.wav", ExitCode::writeFailed, "does not exist" },
        { "in.wav out.aiff --format aiff:32", ExitCode::valueOutOfRange, "AIFF cannot be written at 32 bits" },
        { "in.wav out.wav --format flac", ExitCode::usage, "named as WAV but --format asks for FLAC" },
        { "in.wav out.wav --state missing.state", ExitCode::stateUnusable, "does not exist" },
        { "in.wav out.wav --state garbage.state", ExitCode::stateUnusable, "not a saved Quillmote state" },
        { "in.wav out.wav --state in.wav", ExitCode::stateUnusable, "not a saved Quillmote state" },
        { "in.wav out.wav --state other-root.state", ExitCode::stateUnusable, "<OTHER>" },
        { "in.wav out.wav --state not-a-number.state", ExitCode::stateUnusable, "value for drive is \"loud\"" },
        { "in.wav out.wav --save-state in.wav --force", ExitCode::outputRefused, "is the same file as INPUT" },
        { "in.wav out.wav --save-state out.wav", ExitCode::outputRefused, "is the same file as OUTPUT" },
        { "in.wav out.wav --save-state existing.wav", ExitCode::outputRefused, "already exists" },
        { "in.wav out.wav --save-state folder.wav", ExitCode::outputRefused, "is a folder" },
        // A batch refused whole makes not even its --into folder.
        { "--batch in.wav --into made --state garbage.state", ExitCode::stateUnusable, "not a saved Quillmote state" },
        { "--batch in.wav --into made --ceiling 3", ExitCode::valueOutOfRange, "between -32 and 0 dBFS" },
        { "--batch folder.wav --into made", ExitCode::inputUnreadable, "No WAV, AIFF or FLAC file in folder.wav" },
        { "--batch in.wav --into garbage.state", ExitCode::outputRefused, "is a file, not a folder" },
    };

    for (const auto& testCase : cases)
    {
        if (! linked && juce::String (testCase.commandLine).contains ("link-to-in.wav"))
            continue;

        // Taken afresh for each row, so that a file left by one command is not also blamed on the
        // next.
        const auto before = snapshot (folder);
        const auto result = run (testCase.commandLine);

        EXPECT_EQ (result.code, testCase.code) << testCase.commandLine << "\n"
                                               << result.err;
        EXPECT_NE (result.err.find (testCase.messagePart), std::string::npos) << testCase.commandLine << "\n"
                                                                              << result.err;
        // Scripts may read the standard output as a result, so a refused run prints nothing there.
        EXPECT_TRUE (result.out.empty()) << testCase.commandLine;
        EXPECT_EQ (snapshot (folder), before) << testCase.commandLine;
    }
}

// Replacing a file must leave exactly the input and the new output. The first count ignores hidden
// files and the second includes them, so a difference between the two points to a hidden leftover.
TEST_F (RenderCommandTest, ForceReplacesAnExistingOutputAndLeavesNoTemporaryFile)
{
    file ("out.wav").replaceWithText ("old");
    const auto result = run ("in.wav out.wav --force");
    ASSERT_EQ (result.code, ExitCode::success) << result.err;

    // The old content was three letters of text; 1.5 s at 48000 Hz, 72000 frames, shows that it
    // was replaced by the full render.
    EXPECT_EQ (readAudio (file ("out.wav")).getNumSamples(), (int) (1.5 * testFileRate));
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles), 2);
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 2) << "a hidden temporary file was left behind";
}

// Settings given as options are saved, then read by two users of the format: the plugin's own
// setStateInformation and a later render with --state.
TEST_F (RenderCommandTest, SavedStateLoadsBackInThePluginAndIntoALaterRender)
{
    const auto saved = run ("in.wav first.wav --ceiling -7.5 --drive 3 --color 0.25 --output -2 --save-state settings.state");
    ASSERT_EQ (saved.code, ExitCode::success) << saved.err;

    juce::MemoryBlock state;
    ASSERT_TRUE (file ("settings.state").loadFileAsData (state));

    QuillmoteAudioProcessor plugin;
    plugin.setStateInformation (state.getData(), (int) state.getSize());
    // Bypass was not on the command line; it is listed to show that the saved state leaves it off.
    const std::pair<const char*, float> expected[] = { { ParameterIds::ceiling, -7.5f }, { ParameterIds::drive, 3.0f }, { ParameterIds::color, 0.25f }, { ParameterIds::output, -2.0f }, { ParameterIds::bypass, 0.0f } };
    for (const auto& [id, value] : expected)
        EXPECT_FLOAT_EQ (plugin.apvts.getRawParameterValue (id)->load(), value) << id;

    // The same settings from the file give the same audio; an option beside --state overrides it.
    ASSERT_EQ (run ("in.wav second.wav --state settings.state").code, ExitCode::success);
    EXPECT_EQ (file ("second.wav").loadFileAsString(), file ("first.wav").loadFileAsString());

    // The state holds an output of -2 and the option says 0. The state saved from this run must
    // hold the override, while the ceiling of -7.5 still comes from the loaded file.
    ASSERT_EQ (run ("in.wav third.wav --state settings.state --output 0 --save-state third.state").code, ExitCode::success);
    juce::MemoryBlock thirdState;
    ASSERT_TRUE (file ("third.state").loadFileAsData (thirdState));
    // The same plugin instance still has -2 from the first load, so reading 0 afterwards proves
    // that this load replaced it.
    plugin.setStateInformation (thirdState.getData(), (int) thirdState.getSize());
    EXPECT_FLOAT_EQ (plugin.apvts.getRawParameterValue (ParameterIds::output)->load(), 0.0f);
    EXPECT_FLOAT_EQ (plugin.apvts.getRawParameterValue (ParameterIds::ceiling)->load(), -7.5f);
}

// An empty command line renders the built-in demo, and the summary must give the full path of both
// files it wrote.
TEST_F (RenderCommandTest, DemoWritesItsAudioAndPictureAndSaysWhere)
{
    const auto result = run ("");
    ASSERT_EQ (result.code, ExitCode::success) << result.err;

    const auto audio = file ("quillmote-demo.wav");
    const auto picture = file ("quillmote-demo.png");
    EXPECT_NE (result.out.find (audio.getFullPathName().toStdString()), std::string::npos) << result.out;
    EXPECT_NE (result.out.find (picture.getFullPathName().toStdString()), std::string::npos) << result.out;

    const auto rendered = readAudio (audio);
    EXPECT_EQ (rendered.getNumChannels(), 2);
    EXPECT_EQ (rendered.getNumSamples(), 6 * 48000);
    // The length alone would also fit a silent file; a peak above 0.1, or -20 dBFS, rules that
    // out.
    EXPECT_GT (rendered.getMagnitude (0, rendered.getNumSamples()), 0.1f);

    const auto image = juce::ImageFileFormat::loadFrom (picture);
    ASSERT_TRUE (image.isValid());
    EXPECT_GT (image.getWidth(), 800);

    // A second run would overwrite the first: refused unless --force.
    EXPECT_EQ (run ("").code, ExitCode::outputRefused);
    EXPECT_EQ (run ("--force").code, ExitCode::success);
}

// The second argument of run() says whether the error output counts as a terminal. Three runs
// separate the two conditions: long on a terminal, long into a pipe, and the 1.5 s input on a
// terminal.
TEST_F (RenderCommandTest, ProgressBarIsDrawnOnlyOnATerminalAndOnlyForLongFiles)
{
    writeWav (file ("long.wav"), makeLoudProgramme (1, 12.0), 16);

    const auto onTerminal = run ("long.wav a.wav", true);
    const auto intoPipe = run ("long.wav b.wav", false);
    const auto shortOnTerminal = run ("in.wav c.wav", true);

    EXPECT_NE (onTerminal.err.find ("100 %"), std::string::npos);
    // A carriage return is what redraws the bar on one line, so finding none means that no bar was
    // drawn.
    EXPECT_EQ (intoPipe.err.find ('\r'), std::string::npos);
    EXPECT_EQ (shortOnTerminal.err.find ('\r'), std::string::npos);
    EXPECT_NE (intoPipe.out.find ("deepest reduction"), std::string::npos) << "the summary still goes to the output";
}

TEST_F (RenderCommandTest, VersionNamesTheReleaseAndTheKernelPathTheProcessorRuns)
{
    // Under the scalar_path label the environment forces the scalar path; either way the two must agree.
    const auto result = run ("--version");
    ASSERT_EQ (result.code, ExitCode::success) << result.err;
    // rfind with position 0 can only match at the very start, which makes this a starts-with test.
    EXPECT_EQ (result.out.rfind ("quillmote-render 1.1.0, ", 0), 0u) << result.out;

    QuillmoteAudioProcessor processor;
    // The line break is part of the match, so a longer path name that merely begins with the
    // expected one does not pass.
    const auto expected = std::string ("kernel path: ") + quillmote::kernelPathName (processor.getKernelPath()) + "\n";
    EXPECT_NE (result.out.find (expected), std::string::npos) << result.out;
}
