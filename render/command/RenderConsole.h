#pragma once

#include "shared/ExitCodes.h"

#include <ostream>

/** Where a run of quillmote-render writes: the summary, the messages, and whether a progress bar may be drawn. */
struct RenderConsole
{
    /** The summary and --help. */
    std::ostream& out;
    /** Refusals, warnings and the progress bar. */
    std::ostream& err;
    /** True only when err is a terminal: a bar in a log file or a pipe is noise. */
    bool errIsTerminal = false;
};

/** Prints a refusal or failure on the standard error and returns its code. */
ExitCode refuse (RenderConsole& console, const RenderFailure& failure);

/** True when a render of this much audio is long enough for a progress bar and the console can show one. */
bool showsProgressBar (const RenderConsole& console, double audioSeconds);
