#pragma once

#include "command/RenderConsole.h"
#include "command/RenderOptions.h"

/** Renders every file of a --batch into the --into folder under its own name, with the same settings, several
    files at once; prints one row per file and returns success only when every file rendered. */
ExitCode runBatch (const RenderOptions& options, const juce::File& workingDirectory, RenderConsole& console);
