#pragma once

#include <juce_core/juce_core.h>

/** What quillmote-render returns to the shell; --help lists the same table. */
enum class ExitCode
{
    success = 0,
    usage = 2,
    valueOutOfRange = 3,
    inputUnreadable = 4,
    inputUnsupported = 5,
    stateUnusable = 6,
    outputRefused = 7,
    writeFailed = 8,
    someFilesFailed = 9,
    summaryNotPrinted = 10,
    targetUnreachable = 11,
    // 128 + SIGINT, as shells report a program that Ctrl-C ended.
    interrupted = 130
};

/** A refusal or failure: the message for the person at the terminal and the code for the shell. */
struct RenderFailure
{
    ExitCode code;
    juce::String message;
};
