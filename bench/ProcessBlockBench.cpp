// processBlock at 48 kHz, stereo, 512-sample blocks, against the bare 8x oversampler as the floor.
// The summary after the run gives each case as times realtime and as a multiple of the floor's time.

#include "Parameters.h"
#include "PluginProcessor.h"
#include "dsp/CeilingClipper.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int numChannels = 2;
constexpr auto floorName = "Oversampler/UpAndDownOnly";

juce::AudioBuffer<float> makeProgramme()
{
    juce::Random random (1);
    juce::AudioBuffer<float> buffer (numChannels, blockSize);
    for (int channel = 0; channel < numChannels; ++channel)
        for (int i = 0; i < blockSize; ++i)
            buffer.setSample (channel, i, 2.0f * random.nextFloat() - 1.0f);
    return buffer;
}

void setParameter (QuillmoteAudioProcessor& processor, const char* id, float plainValue)
{
    auto* parameter = processor.apvts.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

void countAudioSeconds (benchmark::State& state)
{
    state.counters["x_realtime"] = benchmark::Counter (blockSize / sampleRate, benchmark::Counter::kIsIterationInvariantRate);
}

void processBlockWith (benchmark::State& state, float ceilingDb, float driveDb, float colour)
{
    QuillmoteAudioProcessor processor;
    setParameter (processor, ParameterIds::ceiling, ceilingDb);
    setParameter (processor, ParameterIds::drive, driveDb);
    setParameter (processor, ParameterIds::color, colour);
    processor.prepareToPlay (sampleRate, blockSize);

    const auto programme = makeProgramme();
    juce::AudioBuffer<float> buffer (numChannels, blockSize);
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        buffer.makeCopyOf (programme, true);
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    countAudioSeconds (state);
}

void oversamplerOnly (benchmark::State& state)
{
    juce::dsp::Oversampling<float> oversampling (numChannels, 3, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
    oversampling.initProcessing (blockSize);

    const auto programme = makeProgramme();
    juce::AudioBuffer<float> buffer (numChannels, blockSize);

    for (auto _ : state)
    {
        buffer.makeCopyOf (programme, true);
        juce::dsp::AudioBlock<float> block (buffer);
        juce::ScopedNoDenormals noDenormals;
        auto oversampled = oversampling.processSamplesUp (block);
        benchmark::DoNotOptimize (oversampled.getChannelPointer (0));
        oversampling.processSamplesDown (block);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    countAudioSeconds (state);
}

// The plain scalar clipper over one block's oversampled samples: the reference for faster clippers.
void scalarClipperOnly (benchmark::State& state)
{
    std::vector<float> samples (blockSize * 8);
    juce::Random random (2);
    for (auto& sample : samples)
        sample = 4.0f * (random.nextFloat() - 0.5f);

    const quillmote::ClipperDetector detector { 0.99974f, 0.0630957335f, 0.438091457f };
    float detectorState[numChannels] {};

    for (auto _ : state)
    {
        juce::ScopedNoDenormals noDenormals;
        for (auto& channelState : detectorState)
            for (const auto sample : samples)
                benchmark::DoNotOptimize (quillmote::ceilingClipScalar (sample, channelState, detector, 1.0f, quillmote::innerCeilingRatio));
    }
    countAudioSeconds (state);
}

/** Prints the usual console table and keeps each case's CPU time for the summary. */
class SummaryReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns (const std::vector<Run>& runs) override
    {
        for (const auto& run : runs)
            if (run.run_type == Run::RT_Iteration && ! run.error_occurred)
                results.push_back ({ run.run_name.str(), run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier (run.time_unit) });

        ConsoleReporter::ReportRuns (runs);
    }

    void printSummary() const
    {
        double floorTime = 0.0;
        for (const auto& result : results)
            if (result.name == floorName)
                floorTime = result.cpuTime;

        std::printf ("\n%-36s %14s %16s\n", "case (48 kHz stereo, 512 samples)", "x realtime", "time / floor");
        for (const auto& result : results)
        {
            const auto realtime = (blockSize / sampleRate) / result.cpuTime;
            std::printf ("%-36s %14.1f %16.2f\n", result.name.c_str(), realtime, floorTime > 0.0 ? result.cpuTime / floorTime : 0.0);
        }
    }

private:
    struct Result
    {
        std::string name;
        double cpuTime; // seconds per block
    };
    std::vector<Result> results;
};
} // namespace

BENCHMARK (oversamplerOnly)->Name (floorName);
BENCHMARK_CAPTURE (processBlockWith, Defaults, 0.0f, 0.0f, 0.5f)->Name ("ProcessBlock/Defaults");
BENCHMARK_CAPTURE (processBlockWith, FullColour, 0.0f, 12.0f, 0.0f)->Name ("ProcessBlock/ColourFullyActive");
BENCHMARK_CAPTURE (processBlockWith, HeavyOverload, -12.0f, 0.0f, 0.5f)->Name ("ProcessBlock/HeavyOverloadAtMinus12");
BENCHMARK (scalarClipperOnly)->Name ("Clipper/ScalarReferenceOneBlock");

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    reporter.printSummary();
    benchmark::Shutdown();
    return 0;
}
