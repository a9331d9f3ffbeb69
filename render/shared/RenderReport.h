#pragma once

#include "measuring/LoudnessMeter.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

/** What a render measured. */
struct RenderStatistics
{
    LoudnessReading input;
    LoudnessReading output;
    std::optional<float> deepestReductionDb;
    juce::int64 samplesRendered = 0;
};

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

    /** The plug-in's parameter values the render used (ceiling, drive, color, output), by parameter ID. */
    struct Setting
    {
        const char* id;
        float value;
    };
    std::vector<Setting> settings;

    /** A delivery's target and what finding it took; none for a render with the settings given. */
    struct Delivery
    {
        std::optional<double> loudnessLufs;
        double truePeakLimitDb = 0.0;
        /** Passes over the audio: the search's and the render's. */
        int passes = 0;
    };
    std::optional<Delivery> delivery;

    RenderStatistics statistics;
    double seconds = 0.0;
    double audioSeconds = 0.0;
};
