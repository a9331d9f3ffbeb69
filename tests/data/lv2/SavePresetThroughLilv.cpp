// Made preset-loud-mix.lv2/ and preset-mono-lead.lv2/: loads the LV2 bundle through lilv, sets its control ports as
// a person would in a host, runs a block, and saves a preset the way lilv-based hosts (jalv, Ardour, Carla) do:
// lilv_state_new_from_instance with the host's port values, a label, and lilv_state_save into a bundle of its own
// (manifest.ttl and the preset's Turtle file), which holds both the ports and the plug-in's own state property.
//   g++ -std=c++17 SavePresetThroughLilv.cpp $(pkg-config --cflags --libs lilv-0) -o save-preset
//   LV2_PATH=<folder of Quillmote.lv2> ./save-preset URI LABEL FOLDER [SYMBOL=VALUE...]
//   ... https://brindlecroft.example/plugins/quillmote "Loud Mix" preset-loud-mix.lv2 ceiling=-7.5 drive=4.5 output=-1 color=0.65
//   ... "https://brindlecroft.example/plugins/quillmote#mono" "Mono Lead" preset-mono-lead.lv2 ceiling=-12 drive=9 color=0.3 enabled=1
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <map>
#include <string>
#include <vector>

namespace
{
std::vector<std::string> uris;
std::map<std::string, float> controls;

LV2_URID map (LV2_URID_Map_Handle, const char* uri)
{
    for (size_t i = 0; i < uris.size(); ++i)
        if (uris[i] == uri)
            return (LV2_URID) (i + 1);
    uris.emplace_back (uri);
    return (LV2_URID) uris.size();
}

const char* unmap (LV2_URID_Unmap_Handle, LV2_URID urid) { return urid >= 1 && urid <= uris.size() ? uris[urid - 1].c_str() : nullptr; }

const void* portValue (const char* symbol, void*, uint32_t* size, uint32_t* type)
{
    const auto found = controls.find (symbol);
    if (found == controls.end())
        return nullptr;
    *size = sizeof (float);
    *type = map (nullptr, LV2_ATOM__Float);
    return &found->second;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 4)
        return 2;
    auto* world = lilv_world_new();
    lilv_world_load_all (world);
    auto* uriNode = lilv_new_uri (world, argv[1]);
    const auto* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uriNode);
    if (plugin == nullptr)
        return 1;

    LV2_URID_Map mapFeature { nullptr, map };
    LV2_URID_Unmap unmapFeature { nullptr, unmap };
    int32_t blockLength = 512;
    const LV2_Options_Option options[] = {
        { LV2_OPTIONS_INSTANCE, 0, map (nullptr, LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), map (nullptr, LV2_ATOM__Int), &blockLength },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
    };
    const LV2_Feature mapF { LV2_URID__map, &mapFeature }, unmapF { LV2_URID__unmap, &unmapFeature };
    const LV2_Feature optionsF { LV2_OPTIONS__options, (void*) options };
    const LV2_Feature* features[] = { &mapF, &unmapF, &optionsF, nullptr };
    auto* instance = lilv_plugin_instantiate (plugin, 48000.0, features);
    if (instance == nullptr)
        return 1;

    // Every port connected, the input controls at their defaults but for those given.
    const auto numPorts = lilv_plugin_get_num_ports (plugin);
    std::vector<float> defaults (numPorts);
    lilv_plugin_get_port_ranges_float (plugin, nullptr, nullptr, defaults.data());
    std::vector<std::vector<float>> buffers (numPorts, std::vector<float> (512, 0.0f));
    auto* controlClass = lilv_new_uri (world, LILV_URI_CONTROL_PORT);
    for (uint32_t index = 0; index < numPorts; ++index)
    {
        const auto* port = lilv_plugin_get_port_by_index (plugin, index);
        if (lilv_port_is_a (plugin, port, controlClass))
        {
            const std::string symbol = lilv_node_as_string (lilv_port_get_symbol (plugin, port));
            controls[symbol] = defaults[index] == defaults[index] ? defaults[index] : 0.0f;
            lilv_instance_connect_port (instance, index, &controls[symbol]);
        }
        else
            lilv_instance_connect_port (instance, index, buffers[index].data());
    }
    for (int i = 4; i < argc; ++i)
    {
        const std::string setting = argv[i];
        controls.at (setting.substr (0, setting.find ('='))) = std::stof (setting.substr (setting.find ('=') + 1));
    }

    lilv_instance_activate (instance);
    lilv_instance_run (instance, 512);

    auto* saved = lilv_state_new_from_instance (plugin, instance, &mapFeature, nullptr, nullptr, nullptr, nullptr, portValue, nullptr,
                                                LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features);
    lilv_state_set_label (saved, argv[2]);
    const std::string file = std::string (argv[2]) + ".ttl";
    return lilv_state_save (world, &mapFeature, &unmapFeature, saved, nullptr, argv[3], file.c_str());
}
