// The plug-in as hosts run it, one 512-sample stereo block at a time at 48 kHz with the ceiling at -6 dBFS and the
// drive at 6 dB: the built VST3 bundle hosted by JUCE (Vst3InJuce), and the built LV2 bundle through lilv
// (Lv2InLilv/Quillmote). Both load the shipped binaries from disk; the wrappers' own cost is the difference between
// them. The peer limiters that are installed run through the same lilv loop with the same ceiling
// (Lv2InLilv/<peer>); bench/lv2-peers.sh installs them and compares.
//   quillmote_format_bench --benchmark_repetitions=10 --benchmark_report_aggregates_only=true
#include "BuiltPaths.h"
#include "LilvBenchHost.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <string>
#include <vector>

namespace
{
using quillmote::bench::LilvBenchHost;
using quillmote::bench::LilvWorldOver;
using quillmote::bench::PortSetting;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

std::vector<float> makeNoise (int seed)
{
    juce::Random random (seed);
    std::vector<float> samples (blockSize);
    for (auto& sample : samples)
        sample = 1.8f * (2.0f * random.nextFloat() - 1.0f);
    return samples;
}

void countAudioSeconds (benchmark::State& state)
{
    state.counters["x_realtime"] = benchmark::Counter (blockSize / sampleRate, benchmark::Counter::kIsIterationInvariantRate);
}

void Vst3InJuce (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, quillmote::built::vst3Bundle);
    juce::String error;
    auto instance = found.isEmpty() ? nullptr : format.createInstanceFromDescription (*found[0], sampleRate, blockSize, error);
    if (instance == nullptr)
    {
        state.SkipWithError ("the VST3 bundle does not load");
        return;
    }

    for (auto* parameter : instance->getParameters())
    {
        if (parameter->getName (32) == "Ceiling")
            parameter->setValueNotifyingHost ((-6.0f + 32.0f) / 32.0f);
        if (parameter->getName (32) == "Drive")
            parameter->setValueNotifyingHost ((6.0f + 12.0f) / 24.0f);
    }
    instance->prepareToPlay (sampleRate, blockSize);

    const std::vector<float> programme[] = { makeNoise (1), makeNoise (2) };
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    for (auto _ : state)
    {
        for (int channel = 0; channel < 2; ++channel)
            buffer.copyFrom (channel, 0, programme[channel].data(), blockSize);
        instance->processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    countAudioSeconds (state);
    instance->releaseResources();
}

/** An LV2 plug-in to time and how to set it: the -6 dBFS ceiling and, where it has an input gain, the same +6 dB of
    drive, each in the plug-in's own unit. Everything else stays at its default (no oversampling beyond it, the
    default lookahead, output gain at 0 dB) unless that default moves the output off the ceiling. */
struct Lv2Case
{
    std::string name;
    std::string uri;
    std::vector<PortSetting> settings;
};

constexpr float ceilingDb = -6.0f;
constexpr float driveDb = 6.0f;
// 60 s of audio in each run of a case, for every plug-in alike.
constexpr int blocksPerRun = (int) (60.0 * sampleRate) / blockSize;

float gain (float decibels) { return juce::Decibels::decibelsToGain (decibels); }

/** Ours as the peers are set, with the colour at its neutral centre, where the colour stage is idle; then with the
    colour turned to 0.30, where it runs, as producers use it. */
std::vector<Lv2Case> ours()
{
    return { { "Quillmote", QUILLMOTE_LV2_URI, { { "ceiling", ceilingDb }, { "drive", driveDb } } },
             { "Quillmote/Color0.30", QUILLMOTE_LV2_URI, { { "ceiling", ceilingDb }, { "drive", driveDb }, { "color", 0.30f } } } };
}

/** The peer limiters Debian packages (tools/packages-bench.txt), their ports as lv2info lists them. */
std::vector<Lv2Case> peers()
{
    return {
        // limit and level_in are linear gains; auto_level, on by default, lifts the limited output to 0 dBFS.
        { "CalfLimiter", "http://calf.sourceforge.net/plugins/Limiter", { { "limit", gain (ceilingDb) }, { "level_in", gain (driveDb) }, { "auto_level", 0.0f } } },
        // th and g_in are linear gains; boost, on by default, lifts the limited output to 0 dBFS.
        { "LspLimiterStereo", "http://lsp-plug.in/plugins/lv2/limiter_stereo", { { "th", gain (ceilingDb) }, { "g_in", gain (driveDb) }, { "boost", 0.0f } } },
        // dB; it has no input gain.
        { "ZaMaximX2", "urn:zamaudio:ZaMaximX2", { { "ceil", ceilingDb } } },
        // dB; true-peak detection stays off, its default.
        { "x42-dpl", "http://gareus.org/oss/lv2/dpl#stereo", { { "threshold", ceilingDb }, { "gain", driveDb } } },

        // The same peers with their oversampling or true-peak detection on, the nearest each comes to the work of
        // our chain, which runs at eight times the rate: Calf at its most (4x), LSP at 8x with full filters.
        { "CalfLimiter/Oversampled4x",
          "http://calf.sourceforge.net/plugins/Limiter",
          { { "limit", gain (ceilingDb) }, { "level_in", gain (driveDb) }, { "auto_level", 0.0f }, { "oversampling", 4.0f } } },
        { "LspLimiterStereo/Oversampled8x",
          "http://lsp-plug.in/plugins/lv2/limiter_stereo",
          { { "th", gain (ceilingDb) }, { "g_in", gain (driveDb) }, { "boost", 0.0f }, { "ovs", 20.0f } } },
        { "x42-dpl/TruePeak", "http://gareus.org/oss/lv2/dpl#stereo", { { "threshold", ceilingDb }, { "gain", driveDb }, { "truepeak", 1.0f } } },
    };
}

/** Why the output after half a second of the programme shows the plug-in is not limiting it to the ceiling, if it
    does not: a plug-in that runs but passes its input on, goes silent or sets no ceiling would be timed for nothing. */
std::string outputProblem (LilvBenchHost& host, const std::vector<float> (&programme)[LilvBenchHost::numChannels])
{
    constexpr int warmUpBlocks = 40, checkedBlocks = 8; // past any lookahead and attack
    float peak = 0.0f;
    for (int block = 0; block < warmUpBlocks + checkedBlocks; ++block)
    {
        host.run (programme);
        for (uint32_t channel = 0; channel < LilvBenchHost::numChannels; ++channel)
            for (const auto sample : host.output (channel))
            {
                if (! std::isfinite (sample))
                    return "its output is not finite (NaN or infinity)";
                if (block >= warmUpBlocks)
                    peak = std::max (peak, std::abs (sample));
            }
    }
    if (peak == 0.0f)
        return "its output is silent";
    const auto peakDb = juce::Decibels::gainToDecibels (peak);
    if (peakDb > ceilingDb + 0.5f || peakDb < ceilingDb - 20.0f)
        return "its output peaks at " + juce::String (peakDb, 1).toStdString() + " dBFS, not at the -6 dBFS ceiling";
    return {};
}

/** One LV2 plug-in through lilv, its audio in place; the same loop for ours and for every peer. */
void Lv2InLilv (benchmark::State& state, const LilvWorldOver* world, const Lv2Case* plugin)
{
    const auto* found = world->find (plugin->uri);
    if (found == nullptr)
    {
        state.SkipWithError (("lilv finds no " + plugin->uri).c_str());
        return;
    }
    LilvBenchHost host (world->get(), found, plugin->settings, sampleRate, blockSize);
    const std::vector<float> programme[] = { makeNoise (1), makeNoise (2) };
    const auto problem = host.error().empty() ? outputProblem (host, programme) : host.error();
    if (! problem.empty())
    {
        state.SkipWithError ((plugin->uri + ": " + problem).c_str());
        return;
    }

    for (auto _ : state)
    {
        host.run (programme);
        benchmark::DoNotOptimize (host.output (0).data());
    }
    countAudioSeconds (state);
}

void registerLv2Case (const LilvWorldOver& world, const Lv2Case& plugin)
{
    benchmark::RegisterBenchmark (("Lv2InLilv/" + plugin.name).c_str(), Lv2InLilv, &world, &plugin)
        ->Unit (benchmark::kMicrosecond)
        ->Iterations (blocksPerRun);
}
} // namespace

BENCHMARK (Vst3InJuce)->Unit (benchmark::kMicrosecond);

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    // Ours from the build folder alone, never an installed copy; the peers from wherever lilv finds plug-ins.
    const LilvWorldOver build (quillmote::built::lv2Folder);
    const LilvWorldOver installed ("");
    const auto ourCases = ours();
    const auto peerCases = peers();
    for (const auto& ourCase : ourCases)
        registerLv2Case (build, ourCase);
    for (const auto& peer : peerCases)
    {
        if (installed.find (peer.uri) != nullptr)
            registerLv2Case (installed, peer);
        else
            std::cerr << "Lv2InLilv/" << peer.name << " skipped: " << peer.uri << " is not installed (bench/lv2-peers.sh installs it)\n";
    }

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
