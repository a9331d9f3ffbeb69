/*
 * Sends tagged inputs through the renderer and checks which tags, broadcast fields, pictures and
 * cue points reach the output. An outside tool or JUCE writes the input, run() renders it, and one
 * and the same reader then looks at the result. Where that reader renames or reshapes a field, it
 * does so on both sides, so several tests compare output with input and not with the text first
 * written. A tool that fails marks the test failed through runTool but does not stop it.
 */
#include "support/RenderFixture.h"

#include <map>

using namespace quillmote::test;

namespace
{
/** Runs a tool and returns what it printed on its standard output; a tool that fails fails the test. */
juce::String runTool (const juce::StringArray& arguments)
{
    // Only standard output is captured, so a tool's messages on standard error cannot get into the
    // JSON that probeTags parses or the listings compared below.
    juce::ChildProcess process;
    if (! process.start (arguments, juce::ChildProcess::wantStdOut))
    {
        // A fatal assertion cannot be used in a function that returns a value, so the failure is
        // recorded and the caller goes on with an empty string.
        ADD_FAILURE() << "cannot start " << arguments[0];
        return {};
    }
    // The output is drained before the wait: a tool that fills the pipe blocks until somebody
    // reads it, and waiting first would only run into the timeout.
    const auto output = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);
    EXPECT_EQ (process.getExitCode(), 0u) << arguments.joinIntoString (" ") << "\n"
                                          << output;
    return output;
}

/** The tags ffprobe reads from a file, by lower-case name. The encoder (ffmpeg's, libFLAC's) is left out: it names
    the program that wrote the file, not the music. */
std::map<juce::String, juce::String> probeTags (const juce::File& file)
{
    // ffprobe nests the tags as format, then tags. Text that does not parse gives an empty var,
    // whose lookups are empty too, so the result is then an empty map and not a crash.
    const auto json = juce::JSON::parse (runTool ({ "ffprobe", "-v", "error", "-show_entries", "format_tags", "-of", "json", file.getFullPathName() }));
    std::map<juce::String, juce::String> tags;
    if (auto* found = json["format"]["tags"].getDynamicObject())
        for (const auto& property : found->getProperties())
            if (property.name.toString().toLowerCase() != "encoder")
                tags[property.name.toString().toLowerCase()] = property.value.toString();
    return tags;
}

/** ffmpeg's arguments that set tags: -metadata name=value for each. */
juce::StringArray metadataArguments (const std::map<juce::String, juce::String>& tags)
{
    // Each pair becomes two arguments, so track and 7 give "-metadata" and "track=7". No shell
    // splits them, which is why values with spaces need no quotes.
    juce::StringArray arguments;
    for (const auto& [name, value] : tags)
        arguments.addArray ({ "-metadata", name + "=" + value });
    return arguments;
}

/** Writes the test input again as a tagged file of another format (ffmpeg picks it by the extension). */
void tagWithFfmpeg (const juce::File& source, const juce::File& destination, const std::map<juce::String, juce::String>& tags, const juce::StringArray& extraArguments = {})
{
    // ffmpeg applies an option to the file named after it, so the codec, tags and extra arguments
    // must stand between the input and the destination. The -y lets a loop write the same name
    // again.
    juce::StringArray arguments { "ffmpeg", "-v", "error", "-y", "-i", source.getFullPathName() };
    const auto extension = destination.getFileExtension();
    // FLAC is given a sample format, WAV 24-bit little-endian PCM, and any other extension 16-bit
    // big-endian PCM, the byte order of AIFF. The W=24 expected in the coding history below rests
    // on the WAV choice.
    arguments.addArray (extension == ".flac" ? juce::StringArray { "-sample_fmt", "s16" }
                                             : juce::StringArray { "-c:a", extension == ".wav" ? "pcm_s24le" : "pcm_s16be" });
    arguments.addArray (metadataArguments (tags));
    arguments.addArray (extraArguments);
    arguments.add (destination.getFullPathName());
    runTool (arguments);
}

// The outside tools are Linux programs; under Wine the Windows build of these tests has none to run.
#if JUCE_WINDOWS
    #define SKIP_WITHOUT_LINUX_TOOLS() GTEST_SKIP() << "ffmpeg and metaflac run on Linux only"
#else
    // Has to be a macro used in the test body itself: GTEST_SKIP returns from the function it
    // stands in, so inside a helper it would not leave the test.
    #define SKIP_WITHOUT_LINUX_TOOLS()
#endif

// Expected to survive between WAV and FLAC in both directions. The Ø makes a change of text
// encoding show.
const std::map<juce::String, juce::String> commonTags {
    { "title", "Tide Tables (Live)" },
    { "artist", "Ørsted Quartet" },
    { "album", "Harbour Nights" },
    { "track", "7" },
    { "date", "2024" },
    { "genre", "Jazz" },
    { "comment", "Take 3, the one with the rain" },
    { "ISRC", "GBAYE2400007" },
    { "copyright", "2024 Harbour Records" },
};
} // namespace

TEST_F (RenderCommandTest, TagsWrittenByFfmpegComeOutAsFfmpegReadsThem)
{
    SKIP_WITHOUT_LINUX_TOOLS();

    auto flacTags = commonTags;
    flacTags["LABEL"] = "Harbour Records";         // a field only FLAC carries: kept between FLAC files
    flacTags["REPLAYGAIN_TRACK_GAIN"] = "-6.5 dB"; // loudness of the input: false after processing
    flacTags["R128_TRACK_GAIN"] = "-1664";
    const std::map<juce::String, juce::String> aiffTags { { "title", "Tide Tables" }, { "author", "Ørsted Quartet" }, { "copyright", "2024 Harbour Records" }, { "comment", "Take 3" } };

    struct Case
    {
        const char* input;
        const char* output;
        std::map<juce::String, juce::String> tags;
        // Names must be lower case, as they are compared with a lower-cased key, and must also be
        // in tags, since the check walks through tags alone.
        std::vector<juce::String> dropped;
    };
    const std::vector<Case> cases {
        { "tagged.wav", "out.wav", commonTags, {} },
        { "tagged.flac", "out.flac", flacTags, { "replaygain_track_gain", "r128_track_gain" } },
        { "tagged.wav", "out.flac", commonTags, {} },
        { "tagged.flac", "out.wav", commonTags, {} },
        { "tagged.aiff", "out.aiff", aiffTags, {} },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (juce::String (testCase.input) + " to " + testCase.output);
        tagWithFfmpeg (file ("in.wav"), file (testCase.input), testCase.tags);
        // Cases share output names: out.flac is written by the second and again by the third, so
        // later runs need --force.
        const auto result = run (juce::String (testCase.input) + " " + testCase.output + " --force --drive 6");
        ASSERT_EQ (result.code, ExitCode::success) << result.err;

        const auto before = probeTags (file (testCase.input));
        const auto after = probeTags (file (testCase.output));
        for (const auto& [name, value] : testCase.tags)
        {
            const auto key = name.toLowerCase();
            if (std::find (testCase.dropped.begin(), testCase.dropped.end(), key) != testCase.dropped.end())
            {
                EXPECT_EQ (after.count (key), 0u) << key << " was copied";
                continue;
            }
            // The input has to hold the tag before its value can be the yardstick; without this,
            // before.at would throw on a field ffmpeg did not write.
            ASSERT_EQ (before.count (key), 1u) << key << " missing from the input";
            // The placeholder keeps a lost tag an ordinary mismatch that names its key, and the
            // remaining tags are still checked.
            EXPECT_EQ (after.count (key) == 1 ? after.at (key) : juce::String ("(missing)"), before.at (key)) << key;
        }
    }
}

TEST_F (RenderCommandTest, BroadcastWaveKeepsItsFieldsAndItsCodingHistoryGainsALine)
{
    SKIP_WITHOUT_LINUX_TOOLS();

    const std::map<juce::String, juce::String> bext {
        { "description", "Harbour Nights, side A" },
        { "originator", "Field Recorder 2" },
        { "origination_date", "2024-05-01" },
        { "origination_time", "21:14:03" },
        { "time_reference", "4608000" },
        { "coding_history", "A=PCM,F=48000,W=24,M=stereo,T=Field Recorder 2\r\n" },
    };
    // ffmpeg writes the bext chunk only when asked to, so without this option there would be no
    // broadcast fields to carry over.
    tagWithFfmpeg (file ("in.wav"), file ("tagged.wav"), bext, { "-write_bext", "1" });
    const auto result = run ("tagged.wav out.wav --ceiling -1 --drive 6");
    ASSERT_EQ (result.code, ExitCode::success) << result.err;

    // ffprobe reads the description as "comment", the originator as "encoded_by" and so on; what matters is that
    // each reads back as it was, and that the history gained its line.
    auto before = probeTags (file ("tagged.wav"));
    auto after = probeTags (file ("out.wav"));
    // Guards the comparison at the end, which two empty maps would also pass.
    ASSERT_EQ (before.size(), 6u);
    const auto history = after["coding_history"];
    // The old history ends in a line break, so the new entry starts on a line of its own. Ceiling
    // and drive repeat the command line; color and output were not given there and appear with the
    // values the render used.
    EXPECT_EQ (history, before["coding_history"] + "A=PCM,F=48000,W=24,M=stereo,T=Quillmote " JucePlugin_VersionString "; ceiling -1.00 dBFS; drive 6.00 dB; color 0.50; output 0.00 dB\r\n");

    // The history differs on purpose and has been checked, so it is taken out of both maps.
    // Comparing the whole maps then also catches a field that was added.
    before.erase ("coding_history");
    after.erase ("coding_history");
    EXPECT_EQ (after, before);
}

TEST_F (RenderCommandTest, NoTagsWritesNone)
{
    SKIP_WITHOUT_LINUX_TOOLS();

    for (const auto* output : { "out.wav", "out.flac" })
    {
        // The input does carry tags, so an empty result comes from --no-tags and not from having
        // nothing to copy.
        tagWithFfmpeg (file ("in.wav"), file ("tagged.wav"), commonTags);
        const auto result = run ("tagged.wav " + juce::String (output) + " --force --no-tags");
        ASSERT_EQ (result.code, ExitCode::success) << result.err;
        EXPECT_TRUE (probeTags (file (output)).empty()) << output;
    }
}

TEST_F (RenderCommandTest, FlacPicturesComeOutAsMetaflacReadsThem)
{
    SKIP_WITHOUT_LINUX_TOOLS();

    // Clearing the image gives each pixel a defined value before one is coloured.
    juce::Image cover (juce::Image::RGB, 40, 30, true);
    cover.setPixelAt (3, 4, juce::Colours::orange);
    juce::MemoryOutputStream png;
    juce::PNGImageFormat().writeImageToStream (cover, png);
    ASSERT_TRUE (file ("cover.png").replaceWithData (png.getData(), png.getDataSize()));

    tagWithFfmpeg (file ("in.wav"), file ("tagged.flac"), { { "title", "Cover" } });
    // The empty field between the description and the path leaves metaflac to take the picture's
    // size and depth from the PNG itself.
    runTool ({ "metaflac", "--import-picture-from=3|image/png|Front of the sleeve||" + file ("cover.png").getFullPathName(), file ("tagged.flac").getFullPathName() });
    const auto result = run ("tagged.flac out.flac");
    ASSERT_EQ (result.code, ExitCode::success) << result.err;

    // The lines before "length:" give the block's place in its file, which may differ between
    // input and output, so only the text from there on is compared.
    const auto listPictures = [this] (const char* name)
    { return runTool ({ "metaflac", "--list", "--block-type=PICTURE", file (name).getFullPathName() }).fromFirstOccurrenceOf ("length:", true, false); };
    // Shows that the import worked; otherwise two empty listings would compare equal on the next
    // line.
    EXPECT_TRUE (listPictures ("tagged.flac").contains ("Front of the sleeve"));
    EXPECT_EQ (listPictures ("out.flac"), listPictures ("tagged.flac"));

    runTool ({ "metaflac", "--export-picture-to=" + file ("exported.png").getFullPathName(), file ("out.flac").getFullPathName() });
    juce::MemoryBlock exported;
    file ("exported.png").loadFileAsData (exported);
    // The listing shows that the fields match; exporting the picture and comparing it with the PNG
    // in memory shows that its bytes are unchanged too.
    EXPECT_TRUE (exported == png.getMemoryBlock());
}

TEST_F (RenderCommandTest, CuePointsAndIxmlComeOutAsJuceReadsThem)
{
    // Written and read by JUCE's own WAV code, which every platform's build has.
    const std::map<juce::String, juce::String> written {
        { "NumCuePoints", "2" },
        { "Cue0Identifier", "1" },
        { "Cue0Offset", "4800" },
        { "Cue1Identifier", "2" },
        { "Cue1Offset", "52000" },
        { "NumCueLabels", "2" },
        { "CueLabel0Identifier", "1" },
        { "CueLabel0Text", "Verse" },
        { "CueLabel1Identifier", "2" },
        { "CueLabel1Text", "Chorus" },
        { juce::WavAudioFormat::aswgProject, "Harbour Nights" },
        { juce::WavAudioFormat::aswgNotes, "Take 3" },
        { juce::WavAudioFormat::riffInfoTitle, "Tide Tables" },
    };
    // Labels belong to cue points by identifier and not by index: "Verse" has identifier 1 and so
    // names the cue at sample 4800.
    juce::StringPairArray metadata;
    for (const auto& [name, value] : written)
        metadata.set (name, value);

    // At 48 kHz, 1.5 s is 72000 samples, so both cue offsets, 4800 and 52000, lie inside the
    // audio.
    const auto audio = makeLoudProgramme (2, 1.5);
    {
        // The inner scope destroys the writer, which owns the stream, before the renderer opens
        // the file; until then the header and the last data may not be on disk.
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (file ("cues.wav").createOutputStream().release(), testFileRate, 2, 24, metadata, 0));
        ASSERT_NE (writer, nullptr);
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()));
    }

    const auto result = run ("cues.wav out.wav --drive 6");
    ASSERT_EQ (result.code, ExitCode::success) << result.err;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file ("out.wav").createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    // Only the names written are looked up, so further metadata that the reader reports does not
    // fail the test.
    for (const auto& [name, value] : written)
        EXPECT_EQ (reader->metadataValues.getValue (name, "(missing)"), value) << name;
}
