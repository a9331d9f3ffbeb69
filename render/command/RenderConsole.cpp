#include "command/RenderConsole.h"

namespace
{
// Shorter files finish before a bar would tell anyone anything.
constexpr double progressBarMinimumSeconds = 10.0;
} // namespace

bool showsProgressBar (const RenderConsole& console, double audioSeconds)
{
    return console.errIsTerminal && audioSeconds >= progressBarMinimumSeconds;
}

ExitCode refuse (RenderConsole& console, const RenderFailure& failure)
{
    console.err << "quillmote-render: " << failure.message << "\n";
    return failure.code;
}
