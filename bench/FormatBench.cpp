// The plug-in as hosts run it, one 512-sample stereo block at a time at 48 kHz with the ceiling at -6 dBFS and the
// drive at 6 dB: the built VST3 bundle hosted by JUCE (Vst3InJuce), and the built LV2 bundle through lilv
// (Lv2InLilv). Both load the shipped binaries from disk; the wrappers' own cost is the difference between them.
//   quillmote_format_bench --benchmark_repetitions=10 --benchmark_report_aggregates_only=true
#include "BuiltPaths.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <lilv/lilv.h>
#include <lv2/core/lv2.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace
{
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

void Lv2InLilv (benchmark::State& state)
{
    auto* world = lilv_world_new();
    auto* path = lilv_new_string (world, quillmote::built::lv2Folder);
    lilv_world_set_option (world, LILV_OPTION_LV2_PATH, path);
    lilv_node_free (path);
    lilv_world_load_all (world);
    auto* uri = lilv_new_uri (world, QUILLMOTE_LV2_URI);
    const auto* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
    lilv_node_free (uri);
    auto* instance = plugin != nullptr ? lilv_plugin_instantiate (plugin, sampleRate, nullptr) : nullptr;
    if (instance == nullptr)
    {
        state.SkipWithError ("the LV2 bundle does not load");
        lilv_world_free (world);
        return;
    }

    // Controls at their defaults, then ceiling and drive as for the VST3; audio in place, as hosts often run it.
    const auto numPorts = lilv_plugin_get_num_ports (plugin);
    std::vector<float> controls (numPorts);
    lilv_plugin_get_port_ranges_float (plugin, nullptr, nullptr, controls.data());
    std::vector<std::vector<float>> audio (2, std::vector<float> (blockSize));
    auto* audioClass = lilv_new_uri (world, LV2_CORE__AudioPort);
    auto* inputClass = lilv_new_uri (world, LV2_CORE__InputPort);
    for (uint32_t index = 0; index < numPorts; ++index)
    {
        const auto* port = lilv_plugin_get_port_by_index (plugin, index);
        const std::string symbol = lilv_node_as_string (lilv_port_get_symbol (plugin, port));
        if (lilv_port_is_a (plugin, port, audioClass))
        {
            const auto channel = symbol.find ("right") != std::string::npos ? 1 : 0;
            lilv_instance_connect_port (instance, index, audio[(size_t) channel].data());
            continue;
        }
        if (std::isnan (controls[index]))
            controls[index] = 0.0f;
        if (symbol == "ceiling")
            controls[index] = -6.0f;
        if (symbol == "drive")
            controls[index] = 6.0f;
        lilv_instance_connect_port (instance, index, &controls[index]);
    }
    lilv_node_free (audioClass);
    lilv_node_free (inputClass);
    lilv_instance_activate (instance);

    const std::vector<float> programme[] = { makeNoise (1), makeNoise (2) };
    for (auto _ : state)
    {
        audio[0] = programme[0];
        audio[1] = programme[1];
        lilv_instance_run (instance, blockSize);
        benchmark::DoNotOptimize (audio[0].data());
    }
    countAudioSeconds (state);

    lilv_instance_deactivate (instance);
    lilv_instance_free (instance);
    lilv_world_free (world);
}
} // namespace

BENCHMARK (Vst3InJuce)->Unit (benchmark::kMicrosecond);
BENCHMARK (Lv2InLilv)->Unit (benchmark::kMicrosecond);
BENCHMARK_MAIN();
