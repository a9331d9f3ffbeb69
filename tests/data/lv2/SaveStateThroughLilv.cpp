// Made state-1.0.0/: loads an LV2 bundle through lilv with the features JUCE's LV2 client requires, hands it a
// state block (as quillmote-render --save-state writes it) the way 1.0.0 stored one, and saves the state the plug-in
// itself then gives, as jalv and Ardour save a plug-in's state into a session (lilv_state_save: a folder with
// manifest.ttl and state.ttl).
//   g++ -std=c++17 SaveStateThroughLilv.cpp $(pkg-config --cflags --libs lilv-0) -o save-state
//   quillmote-render in.wav out.wav --ceiling -9.5 --drive 4 --color 0.8 --output -1.5 --save-state block.bin
//   LV2_PATH=<folder of 1.0.0's Quillmote.lv2> ./save-state block.bin state-1.0.0
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
std::vector<std::string> uris;

LV2_URID map (LV2_URID_Map_Handle, const char* uri)
{
    for (size_t i = 0; i < uris.size(); ++i)
        if (uris[i] == uri)
            return (LV2_URID) (i + 1);
    uris.emplace_back (uri);
    return (LV2_URID) uris.size();
}

const char* unmap (LV2_URID_Unmap_Handle, LV2_URID urid) { return urid >= 1 && urid <= uris.size() ? uris[urid - 1].c_str() : nullptr; }

/** JUCE's base-64 form (MemoryBlock::toBase64Encoding): the byte count, a dot, six bits a character, low bits first. */
std::string juceBase64 (const std::string& bytes)
{
    static const char alphabet[] = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
    const auto numChars = (bytes.size() * 8 + 5) / 6;
    std::string text = std::to_string (bytes.size()) + ".";
    for (size_t i = 0; i < numChars; ++i)
    {
        int value = 0;
        for (int bit = 0; bit < 6; ++bit)
        {
            const auto position = i * 6 + (size_t) bit;
            if (position / 8 < bytes.size() && ((unsigned char) bytes[position / 8] >> (position % 8)) & 1)
                value |= 1 << bit;
        }
        text += alphabet[value];
    }
    return text;
}

/** The input control ports' values as a host saving the session holds them: 1.0.0 had two, both at rest. */
const void* portValue (const char* symbol, void*, uint32_t* size, uint32_t* type)
{
    static const float enabled = 1.0f, other = 0.0f;
    *size = sizeof (float);
    *type = map (nullptr, LV2_ATOM__Float);
    return std::string (symbol) == "enabled" ? &enabled : &other;
}
void ignorePortValue (const char*, void*, const void*, uint32_t, uint32_t) {}
} // namespace

int main (int argc, char** argv)
{
    const std::string uri = "https://brindlecroft.example/plugins/quillmote";
    if (argc != 3)
        return 2;
    std::ifstream blockFile (argv[1], std::ios::binary);
    const std::string block ((std::istreambuf_iterator<char> (blockFile)), std::istreambuf_iterator<char>());

    auto* world = lilv_world_new();
    lilv_world_load_all (world);
    auto* uriNode = lilv_new_uri (world, uri.c_str());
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
    const LV2_Feature bounded { LV2_BUF_SIZE__boundedBlockLength, nullptr }, optionsF { LV2_OPTIONS__options, (void*) options };
    const LV2_Feature* features[] = { &mapF, &unmapF, &bounded, &optionsF, nullptr };
    auto* instance = lilv_plugin_instantiate (plugin, 48000.0, features);
    if (instance == nullptr)
        return 1;

    // The block goes in as 1.0.0 stored it, and comes out as the plug-in saves it.
    const auto given = "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n<urn:given> a <http://lv2plug.in/ns/ext/presets#Preset> ;\n"
                       "    <http://lv2plug.in/ns/lv2core#appliesTo> <" + uri + "> ;\n    state:state [ <" + uri + ":StateString> \""
                       + juceBase64 (block) + "\" ] .\n";
    auto* givenState = lilv_state_new_from_string (world, &mapFeature, given.c_str());
    lilv_state_restore (givenState, instance, ignorePortValue, nullptr, 0, features);

    auto* saved = lilv_state_new_from_instance (plugin, instance, &mapFeature, nullptr, nullptr, nullptr, nullptr, portValue, nullptr,
                                                LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features);
    return lilv_state_save (world, &mapFeature, &unmapFeature, saved, nullptr, argv[2], "state.ttl");
}
