#pragma once

#include "command/RenderConsole.h"

/** Runs quillmote-render with the arguments after the program name and returns its exit code. Relative file
    names are taken from workingDirectory. */
ExitCode runRenderCommand (const juce::StringArray& arguments, const juce::File& workingDirectory, RenderConsole& console);

