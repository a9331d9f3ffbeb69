// processBlock at 48 kHz, stereo, 512-sample blocks, against JUCE's bare 8x oversampler as the floor, on the fastest
// vector kernels this CPU runs (ProcessBlock/...), on the AVX2 ones when those are not the fastest
// (ProcessBlockAvx2/...), and in plain scalar code (ProcessBlockScalar/...), the reference every other CPU runs. The
// plug-in's own oversampler, up and down alone, is measured beside the floor. The summary after the run gives each
// case as times realtime and as a multiple of the floor's time, then the processor's heap use after prepare.

#include "Parameters.h"
#include "PluginProcessor.h"
#include "dsp/CeilingClipper.h"
#include "dsp/ClipperBlock.h"
#include "dsp/PolyphaseOversampler.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdio>
#include <iterator>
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
    quillmote::KernelPath path = quillmote::fastestKernelPath();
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

const quillmote::ClipperDetector benchDetector { 0.99974f, 0.0630957335f, 0.438091457f };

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
// run of levels, then the clipping curve over the whole run on the fastest path.
// The peak is the block's in hundredths: quiet blocks (under 0.18) need no powers on the vector paths.
void fastestClipperOnly (benchmark::State& state)
{
    const auto samples = makeOversampledBlock (static_cast<float> (state.range (0)) / 100.0f);
    std::vector<float> meanSquares (samples.size());
    std::vector<float> clipped (samples.size());
    const auto path = quillmote::fastestKernelPath();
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

// Heap in use by a processor after its construction and prepare, measured as the change in the allocator's count.
size_t heapAfterPrepare (double rate, int maximumBlockSize)
{
    // Large blocks come straight from mmap and count in hblkhd, the rest in uordblks.
    const auto before = mallinfo2().uordblks + mallinfo2().hblkhd;
    auto processor = std::make_unique<QuillmoteAudioProcessor>();
    processor->prepareToPlay (rate, maximumBlockSize);
    const auto after = mallinfo2().uordblks + mallinfo2().hblkhd;
    return after - before;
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
                results.push_back ({ run.run_name.function_name, run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier (run.time_unit) });
        }

        ConsoleReporter::ReportRuns (runs);
    }

    void printSummary() const
    {
        double floorTime = 0.0;
        for (const auto& result : results)
            if (result.name == floorName)
                floorTime = result.cpuTime;

        std::printf ("\nCPU: %s, vector kernels: %s\n", juce::SystemStats::getCpuModel().toRawUTF8(), quillmote::kernelPathName (quillmote::fastestKernelPath()));
        std::printf ("%-42s %14s %16s\n", "case (512 samples)", "x realtime", "time / floor");
        for (const auto& result : results)
        {
            // Every case processes 512 samples per iteration; the 96 kHz ones are realtime at their own rate.
            const auto rate = result.name.find ("96k") != std::string::npos ? 96000.0 : sampleRate;
            const auto realtime = (blockSize / rate) / result.cpuTime;
            std::printf ("%-42s %14.1f %16.2f\n", result.name.c_str(), realtime, floorTime > 0.0 ? result.cpuTime / floorTime : 0.0);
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
    registerProcessBlockCases ("ProcessBlock", quillmote::fastestKernelPath(), std::size (processBlockCases));
    registerProcessBlockCases ("ProcessBlockScalar", quillmote::KernelPath::scalar, std::size (processBlockCases));

    // Where the fastest kernels are AVX-512, the main cases once more on the AVX2 kernels, which more CPUs run.
    if (quillmote::fastestKernelPath() == quillmote::KernelPath::avx512 && quillmote::supportsKernelPath (quillmote::KernelPath::avx2))
        registerProcessBlockCases ("ProcessBlockAvx2", quillmote::KernelPath::avx2, casesWithTargets);

    benchmark::RegisterBenchmark ("Clipper/ScalarReferenceOneBlock", scalarClipperOnly);
    benchmark::RegisterBenchmark ("Clipper/FastestPathOneBlock", fastestClipperOnly)->Arg (200);
    benchmark::RegisterBenchmark ("Clipper/FastestPathOneBlockQuiet", fastestClipperOnly)->Arg (15);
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
