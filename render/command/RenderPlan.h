#pragma once

#include "command/RenderOptions.h"
#include "job/RenderJob.h"

/** One render the command line asked for: its job, or why it was left out before anything ran. */
struct PlannedRender
{
    juce::File input;
    juce::File output;
    std::variant<RenderJob, RenderFailure> job;
};

/** What a run of quillmote-render is to do: its renders, how many at once, and how the results are reported. */
struct RenderPlan
{
    std::vector<PlannedRender> renders;
    /** Renders run at once, each on a thread with a processor of its own. */
    int threads = 1;
    /** --batch's folder; the results are reported as a table of rows. None for a single render or the demo. */
    juce::File batchFolder;
    /** The results as JSON on the standard output, the human summary on the standard error. */
    bool json = false;
    /** Processors a single delivery's search runs candidates on at once: one per core, at most two. */
    int searchThreads = 1;
    /** --album: the batch's deliveries share one setting, found for all files as one programme. */
    bool album = false;

    bool isBatch() const { return batchFolder != juce::File(); }
};

/** Turns the settings into jobs, checking everything that can be checked before the first byte is written.
    A single render that fails a check, or a batch that cannot start, is refused whole; a batch's file that fails
    one is planned as a refusal, reported in its row. The batch's folder is made here when missing. */
std::variant<RenderPlan, RenderFailure> planRenders (const RenderOptions& options, const juce::File& workingDirectory);
