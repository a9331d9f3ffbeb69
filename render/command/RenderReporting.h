#pragma once

#include "command/RenderConsole.h"
#include "command/RenderRunner.h"

/** Reports how the renders ended and gives the exit code: one render's summary, or its refusal; a batch's table,
    one row per file. With --json the standard output gets the same as JSON and the person reads the rest on the
    standard error. */
ExitCode reportResults (const RenderPlan& plan, const RenderResults& outcome, RenderConsole& console);
