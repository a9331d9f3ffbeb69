/*
 * Drives the plug-in as an offline host would, block after block, and measures the audio on both
 * sides of it. Callers use applySettings and prepareForFile before renderThroughProcessor, which
 * does neither itself. In its loop a block is read, metered, processed in place and given to the
 * sink, and the output meter then sees whatever the sink left in it. The processor is the shared
 * state: its parameters hold the settings that describeSettings reads back, and its latest block
 * levels give the reduction.
 */
#include "job/OfflineRenderer.h"

#include "measuring/MeteringThread.h"
#include "Parameters.h"

void prepareForFile (QuillmoteAudioProcessor& processor, int numChannels, double sampleRate, int blockSize)
{
    // Only a count of 1 gives mono; any other count asks for stereo.
    const auto channelSet = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (channelSet);
    layout.outputBuses.add (channelSet);

    const auto layoutAccepted = processor.setBusesLayout (layout);
    jassert (layoutAccepted);
    // jassert compiles to nothing in release builds, which would leave the variable unused.
    juce::ignoreUnused (layoutAccepted);

    // The mode, rate and block size are set before prepareToPlay, so that the processor can
    // already query them while it prepares.
    processor.setNonRealtime (true);
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
}

void applySettings (QuillmoteAudioProcessor& processor, const ProcessorSettings& settings)
{
    // The state goes first because loading it can replace parameters; values set before it could
    // be lost.
    if (settings.state.has_value())
        processor.setStateInformation (settings.state->getData(), (int) settings.state->getSize());

    for (const auto& value : settings.values)
    {
        // Hosts set parameters on a 0 to 1 scale, so the plain value is converted: in a linear
        // range of -12 to 12, 0 becomes 0.5.
        auto* parameter = processor.apvts.getParameter (value.id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value.plainValue));
    }
}

juce::String describeSettings (QuillmoteAudioProcessor& processor)
{
    juce::StringArray parts { juce::String ("Quillmote ") + JucePlugin_VersionString };
    // The switch is stored as a float, with 0.5 and above meaning on. The other settings are then
    // left out.
    if (processor.apvts.getRawParameterValue (ParameterIds::bypass)->load() >= 0.5f)
        parts.add ("bypassed");
    else
        for (const auto* id : { ParameterIds::ceiling, ParameterIds::drive, ParameterIds::color, ParameterIds::output })
            parts.add (juce::String (id) + " " + processor.apvts.getParameter (id)->getCurrentValueAsText());
    return parts.joinIntoString ("; ");
}

std::optional<float> findBlockReduction (const quillmote::BlockLevels& levels)
{
    // A block without signal measures the floor: that is no reduction, just nothing to reduce.
    std::optional<float> deepest;
    // Reductions of -3 and -5.5 dB give -5.5. Values within 0.5 dB of the floor are skipped, and
    // if all are, the result is empty.
    for (const auto measured : levels.reduction)
        if (measured > quillmote::meterFloorDb + 0.5f)
            deepest = juce::jmin (deepest.value_or (0.0f), measured);
    return deepest;
}

std::optional<RenderStatistics> renderThroughProcessor (QuillmoteAudioProcessor& processor,
                                                        const SourceAudio& source,
                                                        int blockSize,
                                                        const BlockSink& sink,
                                                        const ProgressCallback& progress)
{
    const auto numChannels = source.numChannels;
    const auto lengthInSamples = source.lengthInSamples;
    RenderStatistics statistics;
    // Together the two meters cost more than the processing (their true peak oversamples four times); they measure
    // beside it, each on a thread of its own.
    MeteringThread inputMeter (numChannels, source.sampleRate), outputMeter (numChannels, source.sampleRate);

    juce::AudioBuffer<float> block (numChannels, blockSize);
    juce::MidiBuffer noMidi;

    for (juce::int64 position = 0; position < lengthInSamples; position += blockSize)
    {
        // With blocks of 512, a source of 1000 samples gives 512 and then 488. An empty source
        // never enters the loop.
        const auto numSamples = (int) juce::jmin ((juce::int64) blockSize, lengthInSamples - position);

        // The last block is shorter; the processor is handed exactly the samples that exist, as hosts do.
        block.setSize (numChannels, numSamples, false, false, true);
        if (! source.read (block, position, numSamples))
            return std::nullopt;

        // The input must be metered before processBlock, which overwrites the same buffer.
        inputMeter.addBlock (block, numSamples);
        processor.processBlock (block, noMidi);
        // The levels describe the latest block only, so they are collected before the next one
        // runs.
        if (const auto reduction = findBlockReduction (processor.getLastBlockLevels()))
            statistics.deepestReductionDb = juce::jmin (statistics.deepestReductionDb.value_or (0.0f), *reduction);

        if (! sink (block, numSamples))
            return std::nullopt;
        // What is written, not what the processor gave: a delivery's limits hold for the file.
        outputMeter.addBlock (block, numSamples);

        statistics.samplesRendered = position + numSamples;
        if (progress)
            progress ((double) statistics.samplesRendered / (double) lengthInSamples);
    }

    statistics.input = inputMeter.read();
    statistics.output = outputMeter.read();
    return statistics;
}
