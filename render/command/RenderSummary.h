#pragma once

#include "job/OfflineRenderer.h"

#include <ostream>
#include <vector>

/** What one render wrote and measured, for the summary. */
struct RenderReport
{
    /** The first lines of the human summary: what was rendered to where. */
    juce::String heading;
    /** The input file; none for the demo. */
    juce::File input;
    juce::File output;
    /** The demo's picture; none for a file. */
    juce::File picture;

    juce::String formatName;
    int bitsPerSample = 0;
    /** True when the WAV output had to be RF64 (over 4 GB). */
    bool rf64 = false;

    enum class Dither
    {
        none,
        tpdf
    };
    Dither dither = Dither::none;

    /** True when the input's header left its length unset and the audio ran to the end of the file. */
    bool lengthFromFileSize = false;
    /** What reading the input passed over: a damaged chunk left out, a header field at odds with the others. */
    std::vector<juce::String> inputWarnings;
    double sampleRate = 0.0;
    int numChannels = 0;

    RenderStatistics statistics;
    double seconds = 0.0;
    double audioSeconds = 0.0;
};

/** A level with its unit and sign ("+1.20 dBTP", "-14.3 LUFS"), or "silent" when silence has no number. */
juce::String formatLevel (std::optional<double> level, const char* unit, int decimals = 2);

/** The human summary: format, levels in and out, deepest reduction, time taken. */
void printSummary (std::ostream& out, const RenderReport& report);

/** Notes on the standard error when an integer file had to clip the output at full scale. */
void warnIfClipped (std::ostream& err, const RenderReport& report);

/** The summary as one JSON object; --help lists its fields. */
juce::var summaryAsJson (const RenderReport& report);

/** JSON text on one line, as scripts read it. */
juce::String toJsonLine (const juce::var& value);
