#include "job/OfflineRenderer.h"

#include "measuring/MeteringThread.h"
#include "Parameters.h"
#include "input/StateFile.h"
#include "dsp/LevelMeter.h"

float unsmoothMeterValue (float previous, float stored) noexcept
{
    const auto share = (double) (stored > previous ? quillmote::meterRiseShare : quillmote::meterFallShare);
    return (float) (((double) stored - (1.0 - share) * (double) previous) / share);
}

void ReductionTracker::start (float meterLeft, float meterRight)
{
    previousLeft = meterLeft;
    previousRight = meterRight;
    deepest.reset();
}

float ReductionTracker::addBlock (float meterLeft, float meterRight)
{
    // Silent blocks measure -100; anything near that floor is no reduction, just no signal.
    const auto measuredOrNothing = [] (float previous, float stored) -> std::optional<float>
    {
        const auto measured = unsmoothMeterValue (previous, stored);
        if (measured <= quillmote::meterFloorDb + 0.5f)
            return std::nullopt;
        return juce::jmin (0.0f, measured);
    };

    const auto left = measuredOrNothing (previousLeft, meterLeft);
    const auto right = measuredOrNothing (previousRight, meterRight);
    previousLeft = meterLeft;
    previousRight = meterRight;

    std::optional<float> block = left;
    if (right.has_value())
        block = block.has_value() ? juce::jmin (*block, *right) : *right;

    if (block.has_value())
        deepest = deepest.has_value() ? juce::jmin (*deepest, *block) : *block;
    return block.value_or (0.0f);
}

void prepareForFile (QuillmoteAudioProcessor& processor, int numChannels, double sampleRate, int blockSize)
{
    const auto channelSet = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (channelSet);
    layout.outputBuses.add (channelSet);

    const auto layoutAccepted = processor.setBusesLayout (layout);
    jassert (layoutAccepted);
    juce::ignoreUnused (layoutAccepted);

    processor.setNonRealtime (true);
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
}

void applyParameterOptions (QuillmoteAudioProcessor& processor, const RenderOptions& options)
{
    const auto set = [&processor] (const char* id, float plainValue)
    {
        auto* parameter = processor.apvts.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
    };

    for (const auto& given : listParameterOptions (options))
        if (given.value.has_value())
            set (given.id, *given.value);

    if (options.bypass)
        set (ParameterIds::bypass, 1.0f);
}

juce::String describeSettings (QuillmoteAudioProcessor& processor)
{
    juce::StringArray parts { juce::String ("Quillmote ") + JucePlugin_VersionString };
    if (processor.apvts.getRawParameterValue (ParameterIds::bypass)->load() >= 0.5f)
        parts.add ("bypassed");
    else
        for (const auto* id : { ParameterIds::ceiling, ParameterIds::drive, ParameterIds::color, ParameterIds::output })
            parts.add (juce::String (id) + " " + processor.apvts.getParameter (id)->getCurrentValueAsText());
    return parts.joinIntoString ("; ");
}

std::optional<RenderFailure> applySettings (QuillmoteAudioProcessor& processor, const RenderOptions& options, const juce::File& workingDirectory)
{
    if (options.stateFilePath.isNotEmpty())
    {
        auto state = readStateFile (workingDirectory.getChildFile (options.stateFilePath));
        if (auto* failure = std::get_if<RenderFailure> (&state))
            return *failure;

        const auto& block = std::get<juce::MemoryBlock> (state);
        processor.setStateInformation (block.getData(), (int) block.getSize());
    }

    applyParameterOptions (processor, options);
    return std::nullopt;
}

std::optional<RenderStatistics> renderThroughProcessor (QuillmoteAudioProcessor& processor,
                                                        int numChannels,
                                                        double sampleRate,
                                                        juce::int64 lengthInSamples,
                                                        int blockSize,
                                                        const BlockSource& source,
                                                        const BlockSink& sink,
                                                        const ProgressCallback& progress)
{
    RenderStatistics statistics;
    ReductionTracker reduction;
    reduction.start (processor.reductionLevelL, processor.reductionLevelR);
    // Together the two meters cost more than the processing (their true peak oversamples four times); they measure
    // beside it, each on a thread of its own.
    MeteringThread inputMeter (numChannels, sampleRate), outputMeter (numChannels, sampleRate);

    juce::AudioBuffer<float> block (numChannels, blockSize);
    juce::MidiBuffer noMidi;

    for (juce::int64 position = 0; position < lengthInSamples; position += blockSize)
    {
        const auto numSamples = (int) juce::jmin ((juce::int64) blockSize, lengthInSamples - position);

        // The last block is shorter; the processor is handed exactly the samples that exist, as hosts do.
        block.setSize (numChannels, numSamples, false, false, true);
        if (! source (block, position, numSamples))
            return std::nullopt;

        inputMeter.addBlock (block, numSamples);
        processor.processBlock (block, noMidi);
        outputMeter.addBlock (block, numSamples);
        reduction.addBlock (processor.reductionLevelL, processor.reductionLevelR);

        if (! sink (block, numSamples))
            return std::nullopt;

        statistics.samplesRendered = position + numSamples;
        if (progress)
            progress ((double) statistics.samplesRendered / (double) lengthInSamples);
    }

    statistics.input = inputMeter.read();
    statistics.output = outputMeter.read();
    statistics.deepestReductionDb = reduction.getDeepest();
    return statistics;
}
