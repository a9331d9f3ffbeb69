/*
 * Runs the render command with whole command lines and judges it by its exit code, its two output
 * streams and the files it leaves behind. Each test first writes its inputs below the fixture's
 * folder, then calls run and looks into the destination folder. Batch results are compared with
 * single renders of the same files, and with a table of expected rows where some files must fail.
 * The interruption test also uses a second thread and a flag that outlasts a run, so it has to be
 * cleared before the next one.
 */
#include "support/RenderFixture.h"

#include <thread>

using namespace quillmote::test;

namespace
{
class RenderBatchTest : public RenderCommandTest
{
protected:
    /** A folder of files that differ in length, channels, bit depth and format. */
    void writeAlbum()
    {
        // ASSERT macros return from the function they stand in, so this helper has to return void.
        ASSERT_TRUE (file ("album").createDirectory());
        writeWav (file ("album/1-intro.wav"), makeLoudProgramme (2, 0.7), 24);
        writeWav (file ("album/2-mono.wav"), makeLoudProgramme (1, 1.1), 16);
        writeWav (file ("album/3-float.wav"), makeLoudProgramme (2, 0.4), 32);
        writeWav (file ("album/4-outro.wav"), makeLoudProgramme (2, 0.9), 24);
        file ("album/liner-notes.txt").replaceWithText ("not audio, and not named as audio: not part of the batch");
    }

    // Also false when either file cannot be read, so a missing output never counts as a match.
    static bool sameBytes (const juce::File& a, const juce::File& b)
    {
        juce::MemoryBlock bytesA, bytesB;
        return a.loadFileAsData (bytesA) && b.loadFileAsData (bytesB) && bytesA == bytesB;
    }

    /** Every file in a folder, hidden ones too. */
    static int countFiles (const juce::File& folder)
    {
        return folder.getNumberOfChildFiles (juce::File::findFiles);
    }
};
} // namespace

TEST_F (RenderBatchTest, EveryFileRendersBitIdenticalToTheSameFileRenderedAlone)
{
    writeAlbum();
    // Begins with a space because it is appended straight to other arguments. Batch and single
    // renders must share these settings, or their bytes would differ for that reason alone.
    const juce::String settings = " --ceiling -4 --drive 7 --color 0.7 --block 300";

    // Two jobs for four files: each thread's processor renders more than one file.
    const auto batch = run ("--batch album --into mastered --jobs 2" + settings);
    ASSERT_EQ (batch.code, ExitCode::success) << batch.err << batch.out;
    EXPECT_NE (batch.out.find ("Rendered 4 of 4 files"), std::string::npos) << batch.out;
    EXPECT_NE (batch.out.find ("2 jobs"), std::string::npos) << batch.out;

    for (const auto* name : { "1-intro.wav", "2-mono.wav", "3-float.wav", "4-outro.wav" })
    {
        // For the first name this gives "album/1-intro.wav alone-1-intro.wav" and the settings.
        const auto alone = run (juce::String ("album/") + name + " alone-" + name + settings);
        ASSERT_EQ (alone.code, ExitCode::success) << alone.err;
        // The temporary String behind toRawUTF8 lives until the end of this statement, long enough
        // for file to use the pointer.
        EXPECT_TRUE (sameBytes (file ("mastered").getChildFile (name), file ((juce::String ("alone-") + name).toRawUTF8()))) << name;

        // Its row: the file, then its loudness in and out.
        const auto row = batch.out.find (std::string ("  ") + name);
        ASSERT_NE (row, std::string::npos) << batch.out;
        // The search starts at this file's row, so figures in earlier rows cannot satisfy it.
        EXPECT_NE (batch.out.find ("LUFS", row), std::string::npos) << batch.out;
    }
    EXPECT_EQ (countFiles (file ("mastered")), 4) << "nothing but the rendered files, no temporary one";
}

TEST_F (RenderBatchTest, FormatOptionGivesEveryFileTheNewKindsExtension)
{
    writeAlbum();
    const auto result = run ("--batch album/2-mono.wav album/3-float.wav --into mastered --format flac:16");
    ASSERT_EQ (result.code, ExitCode::success) << result.err << result.out;

    for (const auto* name : { "mastered/2-mono.flac", "mastered/3-float.flac" })
    {
        juce::FlacAudioFormat flac;
        // The reader takes over the released stream. Decoding as FLAC proves the contents, which
        // the file's extension alone would not.
        std::unique_ptr<juce::AudioFormatReader> reader (flac.createReaderFor (file (name).createInputStream().release(), true));
        ASSERT_NE (reader, nullptr) << name;
        EXPECT_EQ (reader->bitsPerSample, 16u) << name;
    }
}

TEST_F (RenderBatchTest, FilesThatCannotRenderGetTheirRowsAndTheOthersStillRender)
{
    writeAlbum();
    // Named as audio, so it gets a row and an error, unlike liner-notes.txt, which the batch
    // passes over.
    file ("album/5-notes.wav").replaceWithText ("these are words, not audio");
    writeWav (file ("album/6-surround.wav"), makeLoudProgramme (3, 0.1), 16);
    ASSERT_TRUE (file ("mastered").createDirectory());
    // An output that is already there, to be refused because the command line lacks --force.
    file ("mastered/4-outro.wav").replaceWithText ("last week's master, kept unless --force");
    ASSERT_TRUE (file ("other").createDirectory());
    // Shares its file name with album/1-intro.wav, so both would be written to
    // mastered/1-intro.wav. The one listed first gets the name.
    writeWav (file ("other/1-intro.wav"), makeLoudProgramme (1, 0.2), 16);

    const auto result = run ("--batch album other/1-intro.wav missing.flac --into mastered --json");
    EXPECT_EQ (result.code, ExitCode::someFilesFailed) << result.err;

    struct Row
    {
        const char* input;
        ExitCode code; // success when it rendered
        // Left empty for rendered files, whose rows are done before it is looked at.
        const char* messagePart;
    };

    // The order matters, as rows are matched by position: the folder's files by name, then the
    // other inputs as given on the command line.
    const Row expected[] = {
        { "album/1-intro.wav", ExitCode::success, "" },
        { "album/2-mono.wav", ExitCode::success, "" },
        { "album/3-float.wav", ExitCode::success, "" },
        { "album/4-outro.wav", ExitCode::outputRefused, "already exists; use --force" },
        { "album/5-notes.wav", ExitCode::inputUnsupported, "is not a WAV, AIFF or FLAC file" },
        { "album/6-surround.wav", ExitCode::inputUnsupported, "has 3 channels" },
        { "other/1-intro.wav", ExitCode::outputRefused, "has the same name" },
        { "missing.flac", ExitCode::inputUnreadable, "does not exist" },
    };

    const auto rows = juce::JSON::parse (result.out);
    ASSERT_TRUE (rows.isArray()) << result.out;
    // An assertion, because the loop below uses the same index for both lists.
    ASSERT_EQ (rows.size(), (int) std::size (expected)) << result.out;

    for (int i = 0; i < rows.size(); ++i)
    {
        const auto& row = rows[i];
        const auto& want = expected[i];
        EXPECT_EQ (row["input"].toString(), file (want.input).getFullPathName());

        const auto rendered = want.code == ExitCode::success;
        EXPECT_EQ ((bool) row["rendered"], rendered) << want.input;
        if (rendered)
        {
            EXPECT_TRUE (row["outputLevels"].isObject()) << want.input;
            EXPECT_TRUE (file ("mastered").getChildFile (file (want.input).getFileName()).existsAsFile()) << want.input;
            // The checks below concern the exit code and message of a failure, which a rendered
            // file is not tested for.
            continue;
        }

        EXPECT_EQ ((int) row["exitCode"], (int) want.code) << want.input;
        EXPECT_TRUE (row["error"].toString().contains (want.messagePart)) << want.input << ": " << row["error"].toString();
        // The human table, on the standard error beside --json, gives the same reason in the file's row.
        EXPECT_NE (result.err.find (want.messagePart), std::string::npos) << result.err;
    }

    // Refusing must leave the old file's contents alone, not merely report an error.
    EXPECT_EQ (file ("mastered/4-outro.wav").loadFileAsString(), "last week's master, kept unless --force");
    // Three files rendered now and the older 4-outro.wav that was kept; a partial output from a
    // failed input would raise the count.
    EXPECT_EQ (countFiles (file ("mastered")), 4);
}

TEST_F (RenderBatchTest, InterruptedRendersLeaveNoHalfWrittenFile)
{
    // Long enough that the renders are still running when the interruption comes.
    ASSERT_TRUE (file ("long").createDirectory());
    for (const auto* name : { "long/a.wav", "long/b.wav" })
        writeWav (file (name), makeLoudProgramme (2, 20.0), 24);

    struct Case
    {
        const char* commandLine;
        const char* destinationFolder;
    };

    // One case for the batch and one for a single render, since both have to clean up after
    // themselves.
    const Case cases[] = {
        { "--batch long --into mastered --jobs 2", "mastered" },
        { "long/a.wav alone/a.wav", "alone" },
    };

    for (const auto& testCase : cases)
    {
        const auto destination = file (testCase.destinationFolder);
        // Made before the run, so the second thread has a folder to watch from the start.
        ASSERT_TRUE (destination.createDirectory());

        // As Ctrl-C would: the flag goes up once the first output is being written.
        std::thread interrupter ([&destination]
                                 {
                                     // Bounds the wait: if no output ever appears, the thread
                                     // still ends and join returns, and the checks below report
                                     // the failure.
                                     const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds (10);
                                     // Hidden files count as well, so an output still being
                                     // written under a temporary name is enough to end the wait.
                                     while (countFiles (destination) == 0 && std::chrono::steady_clock::now() < giveUp)
                                         std::this_thread::sleep_for (std::chrono::milliseconds (1));
                                     requestInterruption(); });
        // Blocks this thread until the command ends, which is why the request has to come from
        // another one.
        const auto result = run (testCase.commandLine);
        // Joined before the flag is cleared, or a late request could be raised after the clearing
        // and stop the next case. The thread also holds a reference to destination, which must
        // still exist.
        interrupter.join();
        // Without this the flag would stay up and interrupt the next run at once.
        clearInterruption();

        EXPECT_EQ (result.code, ExitCode::interrupted) << testCase.commandLine << "\n"
                                                       << result.err << result.out;
        EXPECT_NE ((result.out + result.err).find ("Interrupted"), std::string::npos) << result.err << result.out;
        // Zero covers finished and temporary files alike: the file that set off the interruption
        // must be gone again.
        EXPECT_EQ (countFiles (destination), 0) << testCase.commandLine;
    }
}

TEST_F (RenderBatchTest, OneProgressBarCoversTheWholeBatchOnATerminal)
{
    // Neither file is long enough for a bar of its own; together they are.
    ASSERT_TRUE (file ("pair").createDirectory());
    for (const auto* name : { "pair/a.wav", "pair/b.wav" })
        writeWav (file (name), makeLoudProgramme (1, 5.0), 16);

    const auto result = run ("--batch pair --into mastered --jobs 1", true);
    ASSERT_EQ (result.code, ExitCode::success) << result.err;

    // The carriage return takes the cursor back to the start of the line, so each update
    // overwrites the last.
    EXPECT_NE (result.err.find ("\r["), std::string::npos) << result.err;
    // npos means no line break anywhere on the error stream; the summary goes to the standard
    // output and is checked next.
    EXPECT_EQ (result.err.find ('\n'), std::string::npos) << "a bar redrawn in place, not lines: " << result.err;
    EXPECT_NE (result.out.find ("Rendered 2 of 2 files"), std::string::npos) << result.out;
}
