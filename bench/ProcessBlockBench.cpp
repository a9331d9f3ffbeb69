// processBlock at 48 kHz, stereo, 512-sample blocks, against JUCE's bare 8x oversampler as the floor, on the fastest
// vector kernels this CPU runs or those QUILLMOTE_KERNELS names (ProcessBlock/...), on the AVX2 ones when AVX-512 is
// the fastest (ProcessBlockAvx2/...), and in plain scalar code (ProcessBlockScalar/...), the reference every other CPU
// runs. The
// plug-in's own oversampler, up and down alone, is measured beside the floor. The summary after the run gives each
// case as times realtime and as a multiple of the floor's time, then the processor's heap use after prepare, then
// the cost of one instance among many (ManyInstances/N) as a multiple of one instance alone.

#include "Parameters.h"
#include "PluginProcessor.h"
#include "dsp/CeilingClipper.h"
#include "dsp/ClipperBlock.h"
#include "dsp/PolyphaseOversampler.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdio>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int numChannels = 2;
constexpr auto floorName = "Oversampler/UpAndDownOnly";

juce::AudioBuffer<float> makeProgramme (int channels = numChannels)
{
    juce::Random random (1);
    juce::AudioBuffer<float> buffer (channels, blockSize);
    for (int channel = 0; channel < channels; ++channel)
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

/** One processBlock case: the parameters, the rate, the layout and the kernel path. */
struct Case
{
    float ceilingDb = 0.0f;
    float driveDb = 0.0f;
    float colour = 0.5f;
    double rate = sampleRate;
    int channels = numChannels;
    quillmote::KernelPath path = quillmote::kernelPathFromEnvironment();
};

void processBlockWith (benchmark::State& state, Case settings)
{
    QuillmoteAudioProcessor processor;
    if (settings.channels == 1)
        processor.setBusesLayout ({ { juce::AudioChannelSet::mono() }, { juce::AudioChannelSet::mono() } });

    processor.useKernelPath (settings.path);
    setParameter (processor, ParameterIds::ceiling, settings.ceilingDb);
    setParameter (processor, ParameterIds::drive, settings.driveDb);
    setParameter (processor, ParameterIds::color, settings.colour);
    processor.prepareToPlay (settings.rate, blockSize);

    const auto programme = makeProgramme (settings.channels);
    juce::AudioBuffer<float> buffer (settings.channels, blockSize);
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        buffer.makeCopyOf (programme, true);
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    countAudioSeconds (state);
}

/** Up and down through the given oversampler with nothing between. */
template <typename Oversampler>
void upAndDownOnly (benchmark::State& state, Oversampler& oversampler)
{
    const auto programme = makeProgramme();
    juce::AudioBuffer<float> buffer (numChannels, blockSize);

    for (auto _ : state)
    {
        buffer.makeCopyOf (programme, true);
        juce::dsp::AudioBlock<float> block (buffer);
        juce::ScopedNoDenormals noDenormals;
        auto oversampled = oversampler.processSamplesUp (block);
        benchmark::DoNotOptimize (oversampled.getChannelPointer (0));
        oversampler.processSamplesDown (block);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    countAudioSeconds (state);
}

void oversamplerOnly (benchmark::State& state)
{
    juce::dsp::Oversampling<float> oversampling (numChannels, 3, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
    oversampling.initProcessing (blockSize);
    upAndDownOnly (state, oversampling);
}

// The plug-in's own oversampler: what the floor costs in the chain.
void polyphaseOversamplerOnly (benchmark::State& state)
{
    quillmote::PolyphaseOversampler oversampler;
    oversampler.prepare (blockSize);
    upAndDownOnly (state, oversampler);
}

std::vector<float> makeOversampledBlock (float peak = 2.0f)
{
    std::vector<float> samples (blockSize * 8);
    juce::Random random (2);
    for (auto& sample : samples)
        sample = 2.0f * peak * (random.nextFloat() - 0.5f);
    return samples;
}

const quillmote::ClipperDetector benchDetector { 0.99974f, quillmote::detectorFloorMeanSquare, quillmote::detectorSpanMeanSquare };

// The plain scalar clipper over one block's oversampled samples: the reference for faster clippers.
void scalarClipperOnly (benchmark::State& state)
{
    const auto samples = makeOversampledBlock();
    const auto& detector = benchDetector;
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

// The same work as the scalar reference, the way the processor does it: the detector sample by sample into a
// run of levels, then the clipping curve over the whole run on the ProcessBlock cases' path.
// The peak is the block's in hundredths: quiet blocks (under 0.18) need no powers on the vector paths.
void pathClipperOnly (benchmark::State& state)
{
    const auto samples = makeOversampledBlock (static_cast<float> (state.range (0)) / 100.0f);
    std::vector<float> meanSquares (samples.size());
    std::vector<float> clipped (samples.size());
    const auto path = quillmote::kernelPathFromEnvironment();
    const auto count = static_cast<int> (samples.size());
    float detectorState[numChannels] {};

    for (auto _ : state)
    {
        juce::ScopedNoDenormals noDenormals;
        for (auto& channelState : detectorState)
        {
            for (size_t i = 0; i < samples.size(); ++i)
                meanSquares[i] = quillmote::updateMeanSquare (samples[i], channelState, benchDetector.coeff);

            quillmote::clipBlock (path, samples.data(), meanSquares.data(), clipped.data(), count, benchDetector, 1.0f, quillmote::innerCeilingRatio);
            benchmark::DoNotOptimize (clipped.data());
        }
    }
    countAudioSeconds (state);
}

/** Heap in use, as the allocator counts it: large blocks come straight from mmap and count in hblkhd, the rest in
    uordblks. */
size_t heapInUse()
{
    const auto info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// Heap in use by a processor after its construction and prepare, measured as the change in the allocator's count.
size_t heapAfterPrepare (double rate, int maximumBlockSize)
{
    const auto before = heapInUse();
    auto processor = std::make_unique<QuillmoteAudioProcessor>();
    processor->prepareToPlay (rate, maximumBlockSize);
    return heapInUse() - before;
}

// As a host runs its tracks: N processors, each with its own buffer, one block through each in turn. Every
// instance's state and scratch must come back into the caches, so the cost per instance grows with N where they
// do not all fit. The time counted is the thread's CPU time for all N; the summary divides it by N.
void manyInstances (benchmark::State& state)
{
    const auto count = static_cast<size_t> (state.range (0));
    const auto heapBefore = heapInUse();
    std::vector<std::unique_ptr<QuillmoteAudioProcessor>> processors;
    for (size_t i = 0; i < count; ++i)
    {
        processors.push_back (std::make_unique<QuillmoteAudioProcessor>());
        processors.back()->prepareToPlay (sampleRate, blockSize);
    }
    std::vector<juce::AudioBuffer<float>> buffers (count, juce::AudioBuffer<float> (numChannels, blockSize));
    const auto heapPerInstance = static_cast<double> (heapInUse() - heapBefore) / static_cast<double> (count);

    const auto programme = makeProgramme();
    juce::MidiBuffer midi;
    for (auto _ : state)
    {
        for (size_t i = 0; i < count; ++i)
        {
            buffers[i].makeCopyOf (programme, true);
            processors[i]->processBlock (buffers[i], midi);
        }
        benchmark::DoNotOptimize (buffers.back().getReadPointer (0));
    }
    state.counters["instances"] = static_cast<double> (count);
    state.counters["heap_KiB_per_instance"] = heapPerInstance / 1024.0;
}

void printHeapUse()
{
    std::printf ("\nHeap in use by a processor after prepare (construction included):\n");
    for (const auto& [rate, block] : { std::pair { 48000.0, 512 }, std::pair { 192000.0, 4096 } })
        std::printf ("  %6.0f Hz, %4d samples: %8.1f KiB\n", rate, block, static_cast<double> (heapAfterPrepare (rate, block)) / 1024.0);
}

/** Prints the usual console table and keeps each case's CPU time for the summary. */
class SummaryReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns (const std::vector<Run>& runs) override
    {
        // With repetitions the summary takes each case's median; without, its single run.
        for (const auto& run : runs)
        {
            const auto isMedian = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            const auto isSingle = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            if ((isMedian || isSingle) && ! run.error_occurred)
            {
                const auto cpuTime = run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier (run.time_unit);
                if (const auto instances = run.counters.find ("instances"); instances != run.counters.end())
                    instanceResults.push_back ({ static_cast<int> (instances->second.value), cpuTime / instances->second.value,
                                                 run.counters.at ("heap_KiB_per_instance").value });
                else
                    results.push_back ({ run.run_name.function_name, cpuTime });
            }
        }

        ConsoleReporter::ReportRuns (runs);
    }

    void printSummary() const
    {
        double floorTime = 0.0;
        for (const auto& result : results)
            if (result.name == floorName)
                floorTime = result.cpuTime;

        std::printf ("\nCPU: %s, vector kernels: %s\n", juce::SystemStats::getCpuModel().toRawUTF8(), quillmote::kernelPathName (quillmote::kernelPathFromEnvironment()));
        std::printf ("%-42s %14s %16s\n", "case (512 samples)", "x realtime", "time / floor");
        for (const auto& result : results)
        {
            // Every case processes 512 samples per iteration; the 96 kHz ones are realtime at their own rate.
            const auto rate = result.name.find ("96k") != std::string::npos ? 96000.0 : sampleRate;
            const auto realtime = (blockSize / rate) / result.cpuTime;
            std::printf ("%-42s %14.1f %16.2f\n", result.name.c_str(), realtime, floorTime > 0.0 ? result.cpuTime / floorTime : 0.0);
        }

        if (instanceResults.empty())
            return;

        std::printf ("\nMany instances, one block through each in turn (thread CPU time):\n");
        std::printf ("%10s %22s %22s %20s\n", "instances", "time per instance (us)", "per instance / alone", "heap per instance");
        const auto alone = instanceResults.front().cpuTimePerInstance;
        for (const auto& result : instanceResults)
            std::printf ("%10d %22.2f %22.2f %16.1f KiB\n", result.count, result.cpuTimePerInstance * 1.0e6, result.cpuTimePerInstance / alone, result.heapKiB);
    }

private:
    struct Result
    {
        std::string name;
        double cpuTime; // seconds per block
    };
    struct InstanceResult
    {
        int count;
        double cpuTimePerInstance; // seconds per block
        double heapKiB;
    };
    std::vector<Result> results;
    std::vector<InstanceResult> instanceResults;
};

/** A processBlock case by name; each runs on several kernel paths. */
struct NamedCase
{
    const char* name;
    Case settings;
};

// The first three carry the speed targets.
const NamedCase processBlockCases[] = {
    { "Defaults", {} },
    { "ColourFullyActive", { 0.0f, 12.0f, 0.0f } },
    { "HeavyOverloadAtMinus12", { -12.0f, 0.0f, 0.5f } },
    { "Defaults96k", { 0.0f, 0.0f, 0.5f, 96000.0 } },
    { "DefaultsMono", { 0.0f, 0.0f, 0.5f, sampleRate, 1 } },
};
constexpr size_t casesWithTargets = 3;

void registerProcessBlockCases (const std::string& group, quillmote::KernelPath path, size_t count)
{
    for (size_t i = 0; i < count; ++i)
    {
        auto settings = processBlockCases[i].settings;
        settings.path = path;
        benchmark::RegisterBenchmark ((group + "/" + processBlockCases[i].name).c_str(), processBlockWith, settings);
    }
}

void registerCases()
{
    benchmark::RegisterBenchmark (floorName, oversamplerOnly);
    benchmark::RegisterBenchmark ("Oversampler/PolyphaseUpAndDownOnly", polyphaseOversamplerOnly);
    registerProcessBlockCases ("ProcessBlock", quillmote::kernelPathFromEnvironment(), std::size (processBlockCases));
    registerProcessBlockCases ("ProcessBlockScalar", quillmote::KernelPath::scalar, std::size (processBlockCases));

    // Where the kernels are AVX-512, the main cases once more on the AVX2 kernels, which more CPUs run.
    if (quillmote::kernelPathFromEnvironment() == quillmote::KernelPath::avx512 && quillmote::supportsKernelPath (quillmote::KernelPath::avx2))
        registerProcessBlockCases ("ProcessBlockAvx2", quillmote::KernelPath::avx2, casesWithTargets);

    benchmark::RegisterBenchmark ("Clipper/ScalarReferenceOneBlock", scalarClipperOnly);
    benchmark::RegisterBenchmark ("Clipper/KernelPathOneBlock", pathClipperOnly)->Arg (200);
    benchmark::RegisterBenchmark ("Clipper/KernelPathOneBlockQuiet", pathClipperOnly)->Arg (15);
    // One instance first: the others' costs are given relative to it.
    benchmark::RegisterBenchmark ("ManyInstances", manyInstances)->Arg (1)->Arg (16)->Arg (64)->Arg (256);
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    registerCases();
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    reporter.printSummary();
    printHeapUse();
    benchmark::Shutdown();
    return 0;
}
