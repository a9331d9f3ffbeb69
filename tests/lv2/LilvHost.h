#pragma once

// A small LV2 host on lilv, as the tests need one: finds the built bundle, instantiates a plug-in with the features
// a host chooses to offer, sets control ports by symbol, runs audio block by block, reads the output ports, and saves
// and restores state the way hosts store it (lilv's Turtle).
#include "UridMap.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/presets/presets.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace quillmote::test
{
/** Interleaved audio with its channel count. */
struct Audio
{
    int numChannels = 0;
    std::vector<float> samples;

    size_t numFrames() const { return numChannels == 0 ? 0 : samples.size() / (size_t) numChannels; }
    float sample (size_t frame, int channel) const { return samples[frame * (size_t) numChannels + (size_t) channel]; }
};

/** What a host offers the plug-in. */
struct HostFeatures
{
    bool mapAndOptions = true;
    int maxBlockLength = 512;
};

/** One plug-in instance in a lilv world that holds only the folder of the bundle under test. */
class LilvHost
{
public:
    LilvHost (const std::string& bundleFolder, const std::string& uri, double sampleRate, HostFeatures offered = {})
        : world (lilv_world_new(), lilv_world_free), maxBlockLength (offered.maxBlockLength)
    {
        auto* path = lilv_new_string (world.get(), bundleFolder.c_str());
        lilv_world_set_option (world.get(), LILV_OPTION_LV2_PATH, path);
        lilv_node_free (path);
        lilv_world_load_all (world.get());

        auto* uriNode = lilv_new_uri (world.get(), uri.c_str());
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world.get()), uriNode);
        lilv_node_free (uriNode);
        if (plugin == nullptr)
            return;

        options = {
            { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), urids.map (LV2_ATOM__Int), &maxBlockLength },
            { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
        };
        mapFeature = { LV2_URID__map, &urids.mapFeature };
        unmapFeature = { LV2_URID__unmap, &urids.unmapFeature };
        optionsFeature = { LV2_OPTIONS__options, options.data() };
        if (offered.mapAndOptions)
            features = { &mapFeature, &unmapFeature, &optionsFeature, nullptr };
        else
            features = { nullptr };

        instance = lilv_plugin_instantiate (plugin, sampleRate, features.data());
        if (instance == nullptr)
            return;

        connectPorts();
        lilv_instance_activate (instance);
    }

    ~LilvHost()
    {
        if (instance != nullptr)
        {
            lilv_instance_deactivate (instance);
            lilv_instance_free (instance);
        }
    }

    bool isRunning() const { return instance != nullptr; }

    /** Deactivates and activates the instance, as a host does when the transport restarts: the signal starts afresh. */
    void restart()
    {
        lilv_instance_deactivate (instance);
        lilv_instance_activate (instance);
    }
    size_t numAudioInputs() const { return audioInputs.size(); }

    void set (const std::string& symbol, float value) { controls.at (symbol) = value; }
    float get (const std::string& symbol) const { return controls.at (symbol); }
    bool hasPort (const std::string& symbol) const { return controls.count (symbol) != 0; }

    /** Runs the audio through in blocks of blockSize, as a host would. */
    Audio process (const Audio& input, size_t blockSize)
    {
        Audio output { input.numChannels, std::vector<float> (input.samples.size()) };
        for (auto& buffer : audioInputs)
            buffer.assign (blockSize, 0.0f);
        for (auto& buffer : audioOutputs)
            buffer.assign (blockSize, 0.0f);
        connectAudio();

        for (size_t start = 0; start < input.numFrames(); start += blockSize)
        {
            const auto frames = std::min (blockSize, input.numFrames() - start);
            for (size_t channel = 0; channel < audioInputs.size(); ++channel)
                for (size_t i = 0; i < frames; ++i)
                    audioInputs[channel][i] = input.sample (start + i, (int) channel);

            lilv_instance_run (instance, (uint32_t) frames);

            for (size_t channel = 0; channel < audioOutputs.size(); ++channel)
                for (size_t i = 0; i < frames; ++i)
                    output.samples[(start + i) * (size_t) input.numChannels + channel] = audioOutputs[channel][i];
        }
        return output;
    }

    /** The instance's state as a host saves it: the input ports' values and the plug-in's own properties, in Turtle. */
    std::string saveState()
    {
        auto* state = lilv_state_new_from_instance (plugin, instance, &urids.mapFeature, nullptr, nullptr, nullptr, nullptr,
                                                    portValue, this, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features.data());
        auto* text = lilv_state_to_string (world.get(), &urids.mapFeature, &urids.unmapFeature, state, "urn:quillmote:test-state", nullptr);
        std::string turtle = text != nullptr ? text : "";
        lilv_free (text);
        lilv_state_free (state);
        return turtle;
    }

    /** Restores a state saved by saveState: its port values, then its properties. */
    bool restoreState (const std::string& turtle) { return restore (lilv_state_new_from_string (world.get(), &urids.mapFeature, turtle.c_str())); }

    /** Restores a state a host saved into a session folder (state.ttl), as jalv and Ardour do. */
    bool restoreStateFile (const std::string& path) { return restore (lilv_state_new_from_file (world.get(), &urids.mapFeature, nullptr, path.c_str())); }

    /** The presets the world relates to the plug-in, by URI, with their labels, as hosts list them. */
    std::map<std::string, std::string> presetLabels() const
    {
        std::map<std::string, std::string> labels;
        auto* presetClass = lilv_new_uri (world.get(), LV2_PRESETS__Preset);
        auto* labelPredicate = lilv_new_uri (world.get(), LILV_NS_RDFS "label");
        auto* presets = lilv_plugin_get_related (plugin, presetClass);
        LILV_FOREACH (nodes, i, presets)
        {
            const auto* preset = lilv_nodes_get (presets, i);
            lilv_world_load_resource (world.get(), preset);
            auto* label = lilv_world_get (world.get(), preset, labelPredicate, nullptr);
            labels[lilv_node_as_uri (preset)] = label != nullptr ? lilv_node_as_string (label) : "";
            lilv_node_free (label);
        }
        lilv_nodes_free (presets);
        lilv_node_free (labelPredicate);
        lilv_node_free (presetClass);
        return labels;
    }

    /** Loads a preset the world knows, as jalv and Ardour do: its port values, then its properties. */
    bool restorePreset (const std::string& presetUri)
    {
        auto* preset = lilv_new_uri (world.get(), presetUri.c_str());
        lilv_world_load_resource (world.get(), preset);
        auto* state = lilv_state_new_from_world (world.get(), &urids.mapFeature, preset);
        lilv_node_free (preset);
        return restore (state);
    }

    LilvWorld* getWorld() const { return world.get(); }
    const LilvPlugin* getPlugin() const { return plugin; }

private:
    bool restore (LilvState* state)
    {
        if (state == nullptr)
            return false;
        lilv_state_restore (state, instance, setPortValue, this, 0, features.data());
        lilv_state_free (state);
        return true;
    }

    void connectPorts()
    {
        const auto numPorts = lilv_plugin_get_num_ports (plugin);
        std::vector<float> defaults (numPorts);
        lilv_plugin_get_port_ranges_float (plugin, nullptr, nullptr, defaults.data());

        auto* audioClass = lilv_new_uri (world.get(), LV2_CORE__AudioPort);
        auto* inputClass = lilv_new_uri (world.get(), LV2_CORE__InputPort);
        for (uint32_t index = 0; index < numPorts; ++index)
        {
            const auto* port = lilv_plugin_get_port_by_index (plugin, index);
            const auto isInput = lilv_port_is_a (plugin, port, inputClass);
            if (lilv_port_is_a (plugin, port, audioClass))
            {
                (isInput ? audioInputPorts : audioOutputPorts).push_back (index);
                continue;
            }
            const std::string symbol = lilv_node_as_string (lilv_port_get_symbol (plugin, port));
            controls[symbol] = std::isnan (defaults[index]) ? 0.0f : defaults[index];
            lilv_instance_connect_port (instance, index, &controls[symbol]);
        }
        lilv_node_free (audioClass);
        lilv_node_free (inputClass);

        audioInputs.resize (audioInputPorts.size());
        audioOutputs.resize (audioOutputPorts.size());
    }

    void connectAudio()
    {
        for (size_t i = 0; i < audioInputPorts.size(); ++i)
            lilv_instance_connect_port (instance, audioInputPorts[i], audioInputs[i].data());
        for (size_t i = 0; i < audioOutputPorts.size(); ++i)
            lilv_instance_connect_port (instance, audioOutputPorts[i], audioOutputs[i].data());
    }

    static const void* portValue (const char* symbol, void* self, uint32_t* size, uint32_t* type)
    {
        auto* host = static_cast<LilvHost*> (self);
        const auto found = host->controls.find (symbol);
        if (found == host->controls.end())
            return nullptr;
        *size = sizeof (float);
        *type = host->urids.map (LV2_ATOM__Float);
        return &found->second;
    }

    static void setPortValue (const char* symbol, void* self, const void* value, uint32_t size, uint32_t type)
    {
        auto* host = static_cast<LilvHost*> (self);
        const auto found = host->controls.find (symbol);
        if (found != host->controls.end() && size == sizeof (float) && type == host->urids.map (LV2_ATOM__Float))
            found->second = *static_cast<const float*> (value);
    }

    std::unique_ptr<LilvWorld, decltype (&lilv_world_free)> world;
    const LilvPlugin* plugin = nullptr;
    LilvInstance* instance = nullptr;
    UridMap urids;
    int32_t maxBlockLength;
    std::vector<LV2_Options_Option> options;
    LV2_Feature mapFeature {}, unmapFeature {}, optionsFeature {};
    std::vector<const LV2_Feature*> features;
    std::map<std::string, float> controls; // std::map: the ports keep their addresses
    std::vector<uint32_t> audioInputPorts, audioOutputPorts;
    std::vector<std::vector<float>> audioInputs, audioOutputs;
};
} // namespace quillmote::test
