#pragma once

#include "shared/RenderReport.h"
#include "PluginProcessor.h"

#include <functional>
#include <optional>
#include <vector>

/** Fills the first numSamples of the buffer with the input starting at a sample position; false on a read error. */
using BlockSource = std::function<bool (juce::AudioBuffer<float>& block, juce::int64 position, int numSamples)>;

/** Takes the first numSamples of a processed buffer, leaving in it the samples as written (an integer file's, after
    dither and rounding), which the output meter then measures; false on a write error. */
using BlockSink = std::function<bool (juce::AudioBuffer<float>& block, int numSamples)>;

/** Told the fraction done after every block. */
using ProgressCallback = std::function<void (double fractionDone)>;

/** The audio going into the processor: its layout and length, and where each block comes from. */
struct SourceAudio
{
    int numChannels = 0;
    double sampleRate = 0.0;
    juce::int64 lengthInSamples = 0;
    BlockSource read;

    double getSeconds() const { return (double) lengthInSamples / sampleRate; }
};

/** The plug-in's settings for a render: a saved state block to load first, then the values given one by one. */
struct ProcessorSettings
{
    /** A checked state block, or nothing for the defaults. (Optional rather than an empty block: JUCE copies an
        empty MemoryBlock with a memcpy from a null pointer.) */
    std::optional<juce::MemoryBlock> state;

    /** A plain parameter value by ID, as the parameter's own range counts it. */
    struct Value
    {
        const char* id;
        float plainValue;
    };
    std::vector<Value> values;
};

/** Gives the processor the file's channel layout, rate and block size and prepares it, as a host would. */
void prepareForFile (QuillmoteAudioProcessor& processor, int numChannels, double sampleRate, int blockSize);

/** Loads the settings' state, if any, then sets their values; parameters neither names keep theirs. */
void applySettings (QuillmoteAudioProcessor& processor, const ProcessorSettings& settings);

/** The processor and its settings in words, for a file's coding history: "Quillmote 1.0.0; ceiling -1.00 dBFS; ...". */
juce::String describeSettings (QuillmoteAudioProcessor& processor);

/** The reduction a block measured before any smoothing: the deeper channel's, in dB (0 or less), or nothing for a
    block without signal. */
std::optional<float> findBlockReduction (const quillmote::BlockLevels& levels);

/** Runs the whole source through a prepared processor, blockSize samples at a time, into the sink. Stops at the
    first failing read or write and returns nothing then. */
std::optional<RenderStatistics> renderThroughProcessor (QuillmoteAudioProcessor& processor,
                                                        const SourceAudio& source,
                                                        int blockSize,
                                                        const BlockSink& sink,
                                                        const ProgressCallback& progress);
