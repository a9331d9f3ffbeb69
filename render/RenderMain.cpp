#include "shared/Interruption.h"
#include "command/RenderCommand.h"

#include <juce_events/juce_events.h>

#include <csignal>
#include <cstdio>
#include <iostream>

#if JUCE_WINDOWS
#include <io.h>
static bool isTerminal (std::FILE* stream) { return _isatty (_fileno (stream)) != 0; }
#else
#include <unistd.h>
static bool isTerminal (std::FILE* stream) { return isatty (fileno (stream)) != 0; }
#endif

int main (int argc, char** argv)
{
    // First of all, before JUCE or a render starts a thread: every thread must leave Ctrl-C to the one that waits for it.
    stopRendersOnInterruptSignal();
#if ! JUCE_WINDOWS
    // A standard output whose reader went away fails the write instead of ending the program without a word: the
    // command says so and gives its exit code.
    std::signal (SIGPIPE, SIG_IGN);
#endif

    // The processor's parameter tree expects JUCE's message manager and singletons to exist.
    juce::ScopedJuceInitialiser_GUI juce;

    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    RenderConsole console{ std::cout, std::cerr, isTerminal (stderr) };
    return (int) runRenderCommand (arguments, juce::File::getCurrentWorkingDirectory(), console);
}
