#pragma once

#include "delivery/Delivery.h"
#include "output/FormatChoice.h"
#include "shared/ExitCodes.h"
#include "ParameterTable.h"

#include <juce_core/juce_core.h>

#include <array>
#include <optional>
#include <variant>

/** Everything the command line asked for, before any file is touched. */
struct RenderOptions
{
    /** Empty when the built-in demo is rendered. */
    juce::String inputPath;
    juce::String outputPath;

    /** --batch: every file named, folders standing for the audio files in them, rendered into intoFolder. */
    bool batch = false;
    juce::StringArray batchInputs;
    juce::String intoFolder;
    /** Files rendered at once in a batch; 0 for one per processor core. */
    int jobs = 0;

    /** The summary as JSON on the standard output, the human one on the standard error. */
    bool json = false;

    /** Parameter values given on the command line; unset ones keep the state file's or the defaults. */
    std::optional<float> ceiling, drive, color, output;
    bool bypass = false;

    /** --loudness and --true-peak: a delivery to targets, with the settings not given chosen to meet them. */
    std::optional<float> loudness, truePeak;
    /** --album: one setting for every file of the batch, the album measured as one programme. */
    bool album = false;

    /** True when a target was asked for. */
    bool delivers() const { return loudness.has_value() || truePeak.has_value(); }

    /** Samples per processed block. */
    int blockSize = 512;

    juce::String stateFilePath;
    juce::String saveStateFilePath;
    std::optional<FormatChoice> format;
    /** TPDF dither on integer outputs; --dither none rounds plainly. */
    bool dither = true;
    bool force = false;
    /** --no-tags: the output carries none of the input's tags. */
    bool noTags = false;

    bool showHelp = false;
    bool showVersion = false;

    /** True when no INPUT was given, so the demo programme is rendered. */
    bool rendersDemo() const { return ! batch && inputPath.isEmpty(); }
};

/** One parameter value the command line can set, with the plug-in parameter's ID and the unit its range is told in. */
struct ParameterOption
{
    const std::optional<float>& value;
    const quillmote::ParameterInfo& parameter;
};

/** The four parameter values of the options, in the order --help lists them. */
std::array<ParameterOption, 4> listParameterOptions (const RenderOptions& options);

/** The options, or why the command line was refused. */
using ParsedOptions = std::variant<RenderOptions, RenderFailure>;

/** Reads the arguments after the program name. Checks syntax and the ranges that do not depend on the plug-in. */
ParsedOptions parseRenderOptions (const juce::StringArray& arguments);

/** Checks each given parameter value against the range the plug-in itself declares. */
std::optional<RenderFailure> checkParameterRanges (const RenderOptions& options);

/** The range --loudness takes, in LUFS, and --true-peak, in dBTP; the true-peak limit with --loudness alone. */
inline constexpr float minimumLoudness = -40.0f, maximumLoudness = -5.0f;
inline constexpr float minimumTruePeak = -9.0f, maximumTruePeak = 0.0f;
inline constexpr float defaultTruePeak = -1.0f;

/** The delivery the options ask for, with the settings they share; none without a target. */
std::optional<DeliveryRequest> makeDeliveryRequest (const RenderOptions& options, const ProcessorSettings& settings);

/** The text --help prints. */
juce::String renderHelpText();

/** The smallest and largest --block sizes. */
inline constexpr int minimumBlockSize = 1;
inline constexpr int maximumBlockSize = 16384;

/** The most --jobs a batch takes. */
inline constexpr int maximumJobs = 64;
