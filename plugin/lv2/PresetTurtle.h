#pragma once

#include "StateString.h"

#include <string>
#include <string_view>
#include <variant>

// An LV2 preset as lilv-based hosts save it (lilv_state_save: a bundle with manifest.ttl and one Turtle file of the
// preset), or as the bundle declares its factory presets: a pset:Preset that lv2:appliesTo a plug-in, with lv2:port
// values by symbol and, from a host, the plug-in's own state property under state:state.
namespace quillmote::lv2
{
/** What a preset's Turtle holds that Quillmote reads. */
struct PresetTurtle
{
    /** The plug-in it applies to: its lv2:appliesTo. */
    std::string pluginUri;
    /** The preset's label, when it has one. */
    std::string label;
    /** The settings: those of the state property where the preset holds one (the plug-in restores those), else the
        port values over the defaults. */
    ParameterValues values{};
};

/** Reads the preset described in the Turtle text, whose plug-in is any; or why it is not one. The text is read as
    Turtle (prefixes, IRIs, prefixed names, literals, numbers, blank nodes, lists of objects and predicates); nothing
    in it is looked up elsewhere. Bounded by the text's length: the parser's depth and work are capped. */
std::variant<PresetTurtle, std::string> readPresetTurtle (std::string_view text);

/** True when the URI is Quillmote's stereo or mono plug-in. */
bool isQuillmoteUri (std::string_view uri);
} // namespace quillmote::lv2
