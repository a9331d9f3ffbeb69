#include "shared/Interruption.h"

#include "shared/ExitCodes.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#if JUCE_WINDOWS
#include <io.h>
#else
#include <pthread.h>
#include <unistd.h>
#endif

namespace
{
// Long enough for renders to finish their block, remove their files and report; short enough to feel prompt.
constexpr int cooperativeStopMs = 1000;

std::atomic<bool> interruptionFlag{ false };

/** The files to remove when the program ends at once. */
class UnfinishedFiles
{
public:
    void add (const juce::File& file)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        paths.insert (file.getFullPathName().toStdString());
    }

    void remove (const juce::File& file)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        paths.erase (file.getFullPathName().toStdString());
    }

    void deleteAll()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        for (const auto& path : paths)
            std::remove (path.c_str());
    }

private:
    std::mutex mutex;
    std::set<std::string> paths;
};

UnfinishedFiles& getUnfinishedFiles()
{
    // Never destroyed: the program may be ended from another thread while main() is already returning.
    static auto* files = new UnfinishedFiles();
    return *files;
}

/** Removes what is unfinished and ends the program with the interrupted code, from whichever thread sees the need
    first. */
[[noreturn]] void endAtOnce()
{
    static std::atomic<bool> ending{ false };
    if (ending.exchange (true))
        for (;;)
            std::this_thread::sleep_for (std::chrono::seconds (1)); // the other thread is ending the program

    getUnfinishedFiles().deleteAll();
    static const char message[] = "quillmote-render: Interrupted; unfinished files were removed.\n";
#if JUCE_WINDOWS
    _write (2, message, sizeof (message) - 1);
#else
    [[maybe_unused]] const auto written = write (2, message, sizeof (message) - 1);
#endif
    std::_Exit ((int) ExitCode::interrupted);
}

/** What every signal does: the first asks the renders to stop and gives them a moment; the second, or the end of that
    moment, ends the program. Runs on a thread of its own, never inside a signal handler. */
void respondToSignal()
{
    if (interruptionFlag.exchange (true))
        endAtOnce();

    std::thread ([]
                 {
                     std::this_thread::sleep_for (std::chrono::milliseconds (cooperativeStopMs));
                     endAtOnce(); })
        .detach();
}

#if JUCE_WINDOWS
// The C runtime runs a console's Ctrl-C handler on a thread of its own, so the handler may do the work itself.
extern "C" void onInterruptSignal (int signalNumber)
{
    std::signal (signalNumber, onInterruptSignal);
    respondToSignal();
}
#endif
} // namespace

void stopRendersOnInterruptSignal()
{
#if JUCE_WINDOWS
    std::signal (SIGINT, onInterruptSignal);
    std::signal (SIGTERM, onInterruptSignal);
#else
    // Blocked here, before any other thread exists, and so in every thread; one thread waits for them instead of a
    // handler interrupting whatever runs, so the response can take locks and start threads.
    sigset_t signals;
    sigemptyset (&signals);
    sigaddset (&signals, SIGINT);
    sigaddset (&signals, SIGTERM);
    pthread_sigmask (SIG_BLOCK, &signals, nullptr);

    std::thread ([signals]
                 {
                     for (;;)
                     {
                         int signalNumber = 0;
                         if (sigwait (&signals, &signalNumber) == 0)
                             respondToSignal();
                     } })
        .detach();
#endif
}

void requestInterruption() noexcept
{
    interruptionFlag.store (true);
}

void clearInterruption() noexcept
{
    interruptionFlag.store (false);
}

bool interruptionRequested() noexcept
{
    return interruptionFlag.load();
}

void registerUnfinishedFile (const juce::File& file)
{
    getUnfinishedFiles().add (file);
}

void forgetUnfinishedFile (const juce::File& file)
{
    getUnfinishedFiles().remove (file);
}
