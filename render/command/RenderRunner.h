#pragma once

#include "command/ProgressBar.h"
#include "command/RenderPlan.h"

/** How the plan's renders ended: one result per planned render, in the plan's order. */
struct RenderResults
{
    std::vector<RunResult> results;
    /** Wall-clock time of the whole run. */
    double seconds = 0.0;
    /** Ctrl-C stopped the run. */
    bool interrupted = false;

    /** An album's delivery: its target, one setting for all, the passes it took and its loudness as written. */
    struct Album
    {
        DeliveryTarget target;
        int passes = 0;
        std::optional<double> loudnessLufs;
        std::optional<double> truePeakDb;
    };
    std::optional<Album> album;
    /** Why an album's setting could not be found; then no file was rendered. */
    std::optional<RenderFailure> albumFailure;
};

/** Runs the plan's jobs on its threads, each with a processor of its own, drawing one bar for them all. A render
    refused by the plan keeps its refusal; one not yet started when Ctrl-C comes is not started. */
RenderResults runRenders (const RenderPlan& plan, ProgressBar& bar);

/** Seconds of audio in the renders the plan will run. */
double countPlannedSeconds (const RenderPlan& plan);
