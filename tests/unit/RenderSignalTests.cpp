// Ctrl-C and SIGTERM sent to the built quillmote-render, a process of its own, at stages where no render loop runs;
// and a standard output that is a pipe nobody reads any more.

#include "support/RenderFixture.h"

#if ! JUCE_WINDOWS && defined(QUILLMOTE_TESTS_RUN_RENDER_BINARY)

#include "BuiltPaths.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

extern char** environ;

using namespace quillmote::test;

namespace
{
// Only a bound on a process that never ends, so that a fault fails the test instead of hanging it; not a speed check.
constexpr auto givingUpAfter = std::chrono::seconds (60);

/** quillmote-render run as a program, its standard error kept in a file outside the folder under test, its standard
    output the descriptor given or /dev/null. It starts with SIGPIPE's default action, as a shell starts it. */
class RenderProcess
{
public:
    RenderProcess (const juce::StringArray& arguments, const juce::File& errorLog, int standardOutput = -1)
    {
        std::vector<std::string> words { quillmote::built::renderBinary };
        for (const auto& argument : arguments)
            words.push_back (argument.toStdString());
        std::vector<char*> argv;
        for (auto& word : words)
            argv.push_back (word.data());
        argv.push_back (nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        if (standardOutput >= 0)
            posix_spawn_file_actions_adddup2 (&actions, standardOutput, 1);
        else
            posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen (&actions, 2, errorLog.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawnattr_t attributes;
        posix_spawnattr_init (&attributes);
        sigset_t defaults;
        sigemptyset (&defaults);
        sigaddset (&defaults, SIGPIPE);
        posix_spawnattr_setsigdefault (&attributes, &defaults);
        posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGDEF);
        spawned = posix_spawn (&pid, argv[0], &actions, &attributes, argv.data(), environ) == 0;
        posix_spawnattr_destroy (&attributes);
        posix_spawn_file_actions_destroy (&actions);
    }

    ~RenderProcess()
    {
        if (spawned && ! status.has_value())
        {
            kill (pid, SIGKILL);
            waitpid (pid, nullptr, 0);
        }
    }

    bool isRunning()
    {
        return spawned && ! status.has_value() && ! poll();
    }

    void send (int signalNumber) { kill (pid, signalNumber); }

    /** The wait status once the process ended, or nothing if it never did. */
    std::optional<int> waitForEnd()
    {
        const auto giveUp = std::chrono::steady_clock::now() + givingUpAfter;
        while (isRunning() && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        return status;
    }

    bool spawned = false;

private:
    bool poll()
    {
        int waitStatus = 0;
        if (waitpid (pid, &waitStatus, WNOHANG) != pid)
            return false;
        status = waitStatus;
        return true;
    }

    pid_t pid = 0;
    std::optional<int> status;
};

class RenderSignalTest : public RenderCommandTest
{
protected:
    void SetUp() override
    {
        RenderCommandTest::SetUp();
        errorLog = newScratchFolder ("quillmote-render-signal-log").withFileExtension ("txt");
    }

    void TearDown() override
    {
        errorLog.deleteFile();
        RenderCommandTest::TearDown();
    }

    /** Every name in the folder, hidden files too. */
    juce::StringArray listFolder() const
    {
        juce::StringArray names;
        for (const auto& child : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
            names.add (child.getFileName());
        names.sort (false);
        return names;
    }

    /** What a process that ended on its own with the interrupted code looks like; describes anything else. */
    void expectInterruptedExit (std::optional<int> status) const
    {
        ASSERT_TRUE (status.has_value()) << "still running " << givingUpAfter.count() << " s after the signal";
        ASSERT_TRUE (WIFEXITED (*status)) << "ended by signal " << (WIFSIGNALED (*status) ? WTERMSIG (*status) : 0)
                                          << " instead of exiting after its clean-up";
        EXPECT_EQ (WEXITSTATUS (*status), (int) ExitCode::interrupted) << errorLog.loadFileAsString();
        EXPECT_TRUE (errorLog.loadFileAsString().contains ("Interrupted")) << errorLog.loadFileAsString();
    }

    juce::File errorLog;
};
} // namespace

TEST_F (RenderSignalTest, SignalsEndARenderStuckReadingItsStateFile)
{
    // The state file is a pipe that sends the start of a saved block and then nothing: the renderer waits inside the
    // read, where no flag is ever looked at, as it would on a stalled network share. (An audio input is read only
    // within its size on disk, which a pipe does not have, so a pipe as INPUT is refused at once.)
    struct Case
    {
        const char* name;
        std::vector<int> signals;
    };
    const Case cases[] = {
        { "Ctrl-C", { SIGINT } },
        { "SIGTERM", { SIGTERM } },
        { "Ctrl-C twice", { SIGINT, SIGINT } },
    };

    writeWav (file ("in.wav"), makeLoudProgramme (2, 1.0), 16);
    const auto pipe = file ("stalled.state");
    ASSERT_EQ (mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    const auto before = listFolder();

    for (const auto& testCase : cases)
    {
        RenderProcess render ({ file ("in.wav").getFullPathName(), file ("out.wav").getFullPathName(), "--state", pipe.getFullPathName() }, errorLog);
        ASSERT_TRUE (render.spawned) << quillmote::built::renderBinary;

        // Opening the writing end succeeds only once the renderer has opened the reading end.
        int writingEnd = -1;
        const auto giveUp = std::chrono::steady_clock::now() + givingUpAfter;
        while (writingEnd < 0 && render.isRunning() && std::chrono::steady_clock::now() < giveUp)
        {
            writingEnd = open (pipe.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
            if (writingEnd < 0)
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
        ASSERT_GE (writingEnd, 0) << testCase.name << ": the renderer never opened its input\n" << errorLog.loadFileAsString();
        ASSERT_EQ (write (writingEnd, "VC2!\x40\x00\x00\x00", 8), 8);

        for (const auto signalNumber : testCase.signals)
            render.send (signalNumber);
        const auto status = render.waitForEnd();
        close (writingEnd);

        SCOPED_TRACE (testCase.name);
        expectInterruptedExit (status);
        EXPECT_EQ (listFolder(), before) << "nothing written, nothing left behind";
    }
}

TEST_F (RenderSignalTest, CtrlCDuringARenderRemovesTheHalfWrittenOutput)
{
    writeWav (file ("long.wav"), makeLoudProgramme (2, 60.0), 16);
    const auto before = listFolder();

    RenderProcess render ({ file ("long.wav").getFullPathName(), file ("out.wav").getFullPathName(), "--save-state", file ("out.state").getFullPathName() }, errorLog);
    ASSERT_TRUE (render.spawned);

    // The output is written under a hidden temporary name beside its destination; once that exists, the render runs.
    const auto giveUp = std::chrono::steady_clock::now() + givingUpAfter;
    while (listFolder() == before && render.isRunning() && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    ASSERT_NE (listFolder(), before) << "no output was started\n" << errorLog.loadFileAsString();

    render.send (SIGINT);
    expectInterruptedExit (render.waitForEnd());
    EXPECT_EQ (listFolder(), before) << "the half-written output is removed";
}

TEST_F (RenderSignalTest, AClosedStandardOutputIsReportedAndTheRenderedFileStands)
{
    // As in `quillmote-render in.wav out.wav | true`: the reader is gone before the summary, the last thing printed.
    // SIGPIPE's default action would end the program there, without a word and without an exit code of its own.
    const auto expected = readAudio (file ("in.wav")).getNumSamples();
    const juce::StringArray cases[] = { {}, { "--json" } };
    for (const auto& extra : cases)
    {
        SCOPED_TRACE (extra.joinIntoString (" "));
        juce::StringArray arguments { file ("in.wav").getFullPathName(), file ("out.wav").getFullPathName(), "--force" };
        arguments.addArray (extra);

        int ends[2];
        ASSERT_EQ (pipe2 (ends, O_CLOEXEC), 0);
        close (ends[0]);
        RenderProcess render (arguments, errorLog, ends[1]);
        close (ends[1]);
        ASSERT_TRUE (render.spawned);

        const auto status = render.waitForEnd();
        ASSERT_TRUE (status.has_value());
        ASSERT_TRUE (WIFEXITED (*status)) << "ended by signal " << (WIFSIGNALED (*status) ? WTERMSIG (*status) : 0);
        EXPECT_EQ (WEXITSTATUS (*status), (int) ExitCode::summaryNotPrinted) << errorLog.loadFileAsString();
        EXPECT_TRUE (errorLog.loadFileAsString().contains ("the standard output was closed before the summary was printed"))
            << errorLog.loadFileAsString();
        EXPECT_EQ (readAudio (file ("out.wav")).getNumSamples(), expected);
    }
}

#endif
