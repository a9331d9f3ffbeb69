#pragma once

// A small lilv host for timing any LV2 plug-in with two audio inputs and two outputs: it offers the features plug-ins
// commonly require (URID map, options with the block lengths and the sample rate, bounded block length), connects
// every port by its class, sets the input controls to their defaults and then to the values asked for by symbol,
// and runs 512-sample blocks in place.
#include "../tests/lv2/UridMap.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace quillmote::bench
{
/** One input control's value, in the plug-in's own unit. */
struct PortSetting
{
    std::string symbol;
    float value;
};

/** A lilv world over one LV2 path (lilv's default, LV2_PATH or the usual folders, when empty). */
class LilvWorldOver
{
public:
    explicit LilvWorldOver (const std::string& lv2Path)
    {
        if (! lv2Path.empty())
        {
            auto* path = lilv_new_string (world.get(), lv2Path.c_str());
            lilv_world_set_option (world.get(), LILV_OPTION_LV2_PATH, path);
            lilv_node_free (path);
        }
        lilv_world_load_all (world.get());
    }

    LilvWorld* get() const { return world.get(); }

    const LilvPlugin* find (const std::string& uri) const
    {
        auto* node = lilv_new_uri (world.get(), uri.c_str());
        const auto* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world.get()), node);
        lilv_node_free (node);
        return plugin;
    }

private:
    std::unique_ptr<LilvWorld, decltype (&lilv_world_free)> world { lilv_world_new(), lilv_world_free };
};

/** The features offered to every plug-in. Holds pointers into itself, so it stays where it was made. */
class HostFeatures
{
public:
    HostFeatures (double sampleRate, int32_t blockLength)
        : rate ((float) sampleRate), maxBlock (blockLength), nominalBlock (blockLength)
    {
        const auto atomInt = uris.map (LV2_ATOM__Int);
        options = {
            { LV2_OPTIONS_INSTANCE, 0, uris.map (LV2_PARAMETERS__sampleRate), sizeof (float), uris.map (LV2_ATOM__Float), &rate },
            { LV2_OPTIONS_INSTANCE, 0, uris.map (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), atomInt, &minBlock },
            { LV2_OPTIONS_INSTANCE, 0, uris.map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), atomInt, &maxBlock },
            { LV2_OPTIONS_INSTANCE, 0, uris.map (LV2_BUF_SIZE__nominalBlockLength), sizeof (int32_t), atomInt, &nominalBlock },
            { LV2_OPTIONS_INSTANCE, 0, uris.map (LV2_BUF_SIZE__sequenceSize), sizeof (int32_t), atomInt, &sequenceSize },
            { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
        };
        mapFeature = { LV2_URID__map, &uris.mapFeature };
        unmapFeature = { LV2_URID__unmap, &uris.unmapFeature };
        optionsFeature = { LV2_OPTIONS__options, options.data() };
        boundedFeature = { LV2_BUF_SIZE__boundedBlockLength, nullptr };
        features = { &mapFeature, &unmapFeature, &optionsFeature, &boundedFeature, nullptr };
    }

    HostFeatures (const HostFeatures&) = delete;
    HostFeatures& operator= (const HostFeatures&) = delete;

    const LV2_Feature* const* get() const { return features.data(); }

    LV2_URID map (const char* uri) { return uris.map (uri); }

    /** The size of each atom port's buffer, as announced in the options. */
    static constexpr int32_t atomBufferBytes = 65536;

private:
    test::UridMap uris;
    float rate;
    int32_t minBlock = 1, maxBlock, nominalBlock, sequenceSize = atomBufferBytes;
    std::vector<LV2_Options_Option> options;
    LV2_Feature mapFeature {}, unmapFeature {}, optionsFeature {}, boundedFeature {};
    std::vector<const LV2_Feature*> features;
};

/** One running instance of a plug-in with its ports connected. error() says why it cannot run, when it cannot. */
class LilvBenchHost
{
public:
    static constexpr uint32_t numChannels = 2;

    LilvBenchHost (LilvWorld* world, const LilvPlugin* plugin, const std::vector<PortSetting>& settings, double sampleRate, uint32_t blockSize)
        : features (sampleRate, (int32_t) blockSize), blockSize (blockSize), audio (numChannels, std::vector<float> (blockSize))
    {
        instance = lilv_plugin_instantiate (plugin, sampleRate, features.get());
        if (instance == nullptr)
        {
            problem = "lilv cannot instantiate it";
            return;
        }
        connectPorts (world, plugin);
        if (problem.empty())
            applySettings (settings);
        if (problem.empty())
            lilv_instance_activate (instance);
    }

    ~LilvBenchHost()
    {
        if (instance == nullptr)
            return;
        if (problem.empty())
            lilv_instance_deactivate (instance);
        lilv_instance_free (instance);
    }

    LilvBenchHost (const LilvBenchHost&) = delete;
    LilvBenchHost& operator= (const LilvBenchHost&) = delete;

    const std::string& error() const { return problem; }

    /** One block: the input copied in, the plug-in run in place over it. */
    void run (const std::vector<float> (&input)[numChannels])
    {
        for (uint32_t channel = 0; channel < numChannels; ++channel)
            std::memcpy (audio[channel].data(), input[channel].data(), blockSize * sizeof (float));
        resetAtomPorts();
        lilv_instance_run (instance, blockSize);
    }

    const std::vector<float>& output (uint32_t channel) const { return audio[channel]; }

private:
    struct AtomPort
    {
        std::vector<uint64_t> buffer; // 64-bit words: atoms are 8-byte aligned
        bool isInput;
    };

    void connectPorts (LilvWorld* world, const LilvPlugin* plugin)
    {
        const auto numPorts = lilv_plugin_get_num_ports (plugin);
        controls.resize (numPorts);
        lilv_plugin_get_port_ranges_float (plugin, nullptr, nullptr, controls.data());
        silence.assign (blockSize, 0.0f);
        unusedOutput.assign (blockSize, 0.0f);

        const auto node = [world] (const char* uri) { return std::unique_ptr<LilvNode, decltype (&lilv_node_free)> (lilv_new_uri (world, uri), lilv_node_free); };
        const auto audioClass = node (LV2_CORE__AudioPort), controlClass = node (LV2_CORE__ControlPort);
        const auto atomClass = node (LV2_ATOM__AtomPort), inputClass = node (LV2_CORE__InputPort);
        uint32_t audioInputs = 0, audioOutputs = 0;
        for (uint32_t index = 0; index < numPorts; ++index)
        {
            const auto* port = lilv_plugin_get_port_by_index (plugin, index);
            const auto isInput = lilv_port_is_a (plugin, port, inputClass.get());
            if (lilv_port_is_a (plugin, port, audioClass.get()))
            {
                // The first two inputs and the first two outputs in port order are the channels, the outputs over
                // the inputs; any further inputs (a side chain) get silence.
                auto& count = isInput ? audioInputs : audioOutputs;
                auto* unused = isInput ? silence.data() : unusedOutput.data();
                lilv_instance_connect_port (instance, index, count < numChannels ? audio[count].data() : unused);
                ++count;
            }
            else if (lilv_port_is_a (plugin, port, controlClass.get()))
            {
                if (std::isnan (controls[index]))
                    controls[index] = 0.0f;
                if (isInput)
                    inputControls[lilv_node_as_string (lilv_port_get_symbol (plugin, port))] = index;
                lilv_instance_connect_port (instance, index, &controls[index]);
            }
            else if (lilv_port_is_a (plugin, port, atomClass.get()))
            {
                atomPorts.push_back ({ std::vector<uint64_t> ((size_t) HostFeatures::atomBufferBytes / sizeof (uint64_t)), isInput });
                lilv_instance_connect_port (instance, index, atomPorts.back().buffer.data());
            }
            else
            {
                lilv_instance_connect_port (instance, index, isInput ? silence.data() : unusedOutput.data()); // CV
            }
        }
        if (audioInputs < numChannels || audioOutputs < numChannels)
            problem = "it has " + std::to_string (audioInputs) + " audio inputs and " + std::to_string (audioOutputs) + " outputs, not stereo";
        sequenceType = features.map (LV2_ATOM__Sequence);
        chunkType = features.map (LV2_ATOM__Chunk);
    }

    void applySettings (const std::vector<PortSetting>& settings)
    {
        for (const auto& setting : settings)
        {
            const auto found = inputControls.find (setting.symbol);
            if (found == inputControls.end())
            {
                problem = "it has no input control port \"" + setting.symbol + "\"";
                return;
            }
            controls[found->second] = setting.value;
        }
    }

    /** What a host does before each run: an empty sequence into each atom input, each output's capacity announced. */
    void resetAtomPorts()
    {
        for (auto& port : atomPorts)
        {
            auto* atom = reinterpret_cast<LV2_Atom*> (port.buffer.data());
            if (port.isInput)
            {
                *reinterpret_cast<LV2_Atom_Sequence*> (atom) = { { sizeof (LV2_Atom_Sequence_Body), sequenceType }, { 0, 0 } };
            }
            else
            {
                atom->size = (uint32_t) (port.buffer.size() * sizeof (uint64_t) - sizeof (LV2_Atom));
                atom->type = chunkType;
            }
        }
    }

    HostFeatures features;
    uint32_t blockSize;
    LilvInstance* instance = nullptr;
    std::string problem;
    std::vector<std::vector<float>> audio;
    std::vector<float> silence, unusedOutput, controls;
    std::map<std::string, uint32_t> inputControls;
    std::vector<AtomPort> atomPorts;
    LV2_URID sequenceType = 0, chunkType = 0;
};
} // namespace quillmote::bench
