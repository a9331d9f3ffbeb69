#pragma once

#include "shared/RenderReport.h"
#include "delivery/Delivery.h"
#include "input/AudioFiles.h"
#include "job/OfflineRenderer.h"
#include "output/OutputFiles.h"
#include "output/tags/FileTags.h"

/** Everything one render needs, decided and checked before it runs: what goes in, where it goes and as what, with
    which settings, and what else is written beside it. */
struct RenderJob
{
    /** The file rendered; none for the built-in demo programme. */
    juce::File input;
    /** OUTPUT, with the name the person knows it by ("OUTPUT", "Demo audio"). */
    NamedFile output;
    /** --force: an existing output may be replaced. */
    bool mayReplace = false;
    /** Format, bit depth and dither. */
    OutputFormat outputFormat;
    ProcessorSettings settings;
    int blockSize = 512;
    /** What the input carries into the output; nothing with --no-tags. */
    FileTags tags;
    /** --save-state's file; none when not asked for. */
    juce::File stateDestination;
    /** The demo's picture of the waveforms and the reduction; none for a file. */
    juce::File picture;
    /** The length of the audio, as planned, for the progress bar. */
    double audioSeconds = 0.0;
    /** A delivery to a target: the stage before the render chooses the settings. None for a plain render. */
    std::optional<DeliveryRequest> delivery;
    /** What the output as written must meet, else nothing of it is written; set for a delivery's render. */
    std::optional<OutputLimits> limits;

    bool rendersDemo() const { return input == juce::File(); }
};

/** One render's result: what it measured, or why it did not happen. */
using RunResult = std::variant<RenderReport, RenderFailure>;

/** A render whose output, measured as written, missed the job's limits: nothing was written. */
struct MissedLimits
{
    LoudnessReading written;
};

/** A job's result: a run's, or limits missed. */
using JobResult = std::variant<RenderReport, RenderFailure, MissedLimits>;

/** Runs one job with a processor of its own: reads the input through it into a pending output, checks the output
    reads back whole (and meets the job's limits), adds the tags, state and picture, and moves every file into
    place. Nothing of it is left behind when it fails, misses its limits or Ctrl-C stops it (ExitCode::interrupted). */
JobResult runRenderJob (const RenderJob& job, QuillmoteAudioProcessor& processor, const ProgressCallback& progress);
