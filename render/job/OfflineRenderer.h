#pragma once

#include "measuring/LoudnessMeter.h"
#include "PluginProcessor.h"
#include "command/RenderOptions.h"

#include <functional>
#include <optional>
#include <vector>

/** Turns the processor's published REDUCTION meter back into each block's own measurement, so the deepest
    reduction of a file is not hidden or invented by the meter's smoothing (a silent stretch drags the smoothed
    value towards -100 dB long after the clipping has stopped). */
class ReductionTracker
{
public:
    /** Remembers the meter values before the first block. */
    void start (float meterLeft, float meterRight);

    /** Reads the meter values published by the block just processed; returns that block's reduction in dB, 0 for a
        block without signal. */
    float addBlock (float meterLeft, float meterRight);

    /** The deepest reduction of any block in dB (negative), or nothing when no block was measured. */
    std::optional<float> getDeepest() const { return deepest; }

private:
    float previousLeft = -100.0f, previousRight = -100.0f;
    std::optional<float> deepest;
};

/** The measurement behind a smoothed meter value, given the value it was smoothed from. */
float unsmoothMeterValue (float previous, float stored) noexcept;

/** What a render measured. */
struct RenderStatistics
{
    LoudnessReading input;
    LoudnessReading output;
    std::optional<float> deepestReductionDb;
    juce::int64 samplesRendered = 0;
};

/** Fills the first numSamples of the buffer with the input starting at a sample position; false on a read error. */
using BlockSource = std::function<bool (juce::AudioBuffer<float>& block, juce::int64 position, int numSamples)>;

/** Takes the first numSamples of a processed buffer; false on a write error. */
using BlockSink = std::function<bool (const juce::AudioBuffer<float>& block, int numSamples)>;

/** Told the fraction done after every block. */
using ProgressCallback = std::function<void (double fractionDone)>;

/** Gives the processor the file's channel layout, rate and block size and prepares it, as a host would. */
void prepareForFile (QuillmoteAudioProcessor& processor, int numChannels, double sampleRate, int blockSize);

/** Sets the parameters the command line gave; the others keep their values. */
void applyParameterOptions (QuillmoteAudioProcessor& processor, const RenderOptions& options);

/** The processor and its settings in words, for a file's coding history: "Quillmote 1.0.0; ceiling -1.00 dBFS; ...". */
juce::String describeSettings (QuillmoteAudioProcessor& processor);

/** Loads --state (refused whole when it does not parse), then the parameter options on top. */
std::optional<RenderFailure> applySettings (QuillmoteAudioProcessor& processor, const RenderOptions& options, const juce::File& workingDirectory);

/** Runs the whole input through a prepared processor block by block. Stops at the first failing read or write
    and returns nothing then. */
std::optional<RenderStatistics> renderThroughProcessor (QuillmoteAudioProcessor& processor,
                                                        int numChannels,
                                                        double sampleRate,
                                                        juce::int64 lengthInSamples,
                                                        int blockSize,
                                                        const BlockSource& source,
                                                        const BlockSink& sink,
                                                        const ProgressCallback& progress);
