#pragma once

// The factory presets as data: the VST3's .vstpreset files, the LV2 bundle's presets and the renderer's --preset all
// read this one list. Free of JUCE, like the parameter table beside it.

#include "ParameterTable.h"

#include <array>
#include <string_view>

namespace quillmote
{
/** A named starting point: a setting of the four sound parameters (bypass stays off). */
struct FactoryPreset
{
    /** What hosts list and --preset takes. */
    const char* name;
    /** The same in a form fit for a URI fragment. */
    const char* slug;
    /** What it is for, in a sentence: the LV2 preset's comment and the renderer's help. */
    const char* purpose;
    float ceiling;
    float drive;
    float output;
    float color;

    /** The preset's value for the parameter at this place in the table. */
    constexpr float value (std::size_t parameter) const noexcept
    {
        const std::string_view id = parameterTable[parameter].id;
        if (id == ParameterIds::ceiling)
            return ceiling;
        if (id == ParameterIds::drive)
            return drive;
        if (id == ParameterIds::output)
            return output;
        if (id == ParameterIds::color)
            return color;
        return 0.0f; // bypass: a preset never switches the plug-in off
    }
};

// The clipper holds sample peaks under the ceiling, not true peaks (these pass it by up to 2 dB or more on driven
// material, and meters differ on them by half a decibel), so no preset promises a true-peak figure: the one meant
// for streaming sits 5 dB under full scale and says to check the render's true peak.
inline constexpr std::array<FactoryPreset, 6> factoryPresets { {
    { "Peak Catcher", "peak-catcher",
      "Holds the sample peaks of a mix at -0.5 dBFS and leaves the rest alone: a safety on the mix bus before mastering, not a true-peak limit.",
      -0.5f, 0.0f, 0.0f, 0.5f },
    { "Streaming Master", "streaming-master",
      "A little density for a master bound for streaming, 5 dB under full scale so that true peaks mostly stay under -1 dBTP: check the render's true peak before delivery.",
      -5.0f, 3.0f, 0.0f, 0.5f },
    { "Drum Bus Punch", "drum-bus-punch", "Shaves the transients of a drum bus for a denser, louder kit, with a little weight in the lows.", -3.0f, 6.0f, 2.0f, 0.4f },
    { "Warm Bass", "warm-bass", "Saturates the low band of a bass or a kick for warmth and harmonics that small speakers reproduce.", -6.0f, 5.0f, 4.0f, 0.2f },
    { "Vocal Edge", "vocal-edge", "Adds bite to the high band of a vocal or a lead and tames its peaks.", -4.0f, 3.0f, 2.0f, 0.8f },
    { "Heavy Drive", "heavy-drive", "Drives hard into a low ceiling for audible distortion on a send or a single track.", -10.0f, 12.0f, 6.0f, 0.5f },
} };

/** True when every value lies in its parameter's range and the output gain never lifts the ceiling past full scale:
    a preset never asks the clipper for what it cannot hold. */
constexpr bool presetIsSound (const FactoryPreset& preset)
{
    for (std::size_t parameter = 0; parameter < parameterTable.size(); ++parameter)
    {
        const auto value = preset.value (parameter);
        if (value < parameterTable[parameter].minimum || value > parameterTable[parameter].maximum)
            return false;
    }
    return preset.ceiling + preset.output <= 0.0f;
}

constexpr bool allPresetsSound()
{
    for (const auto& preset : factoryPresets)
        if (! presetIsSound (preset))
            return false;
    return true;
}
static_assert (allPresetsSound(), "a factory preset out of range or lifting the ceiling past full scale");

/** The factory preset of that name or slug ("Warm Bass", "warm bass", "warm-bass"), or nullptr. */
inline const FactoryPreset* findFactoryPreset (std::string_view name)
{
    // Case aside, a hyphen stands for a space, so that a shell needs no quotes.
    const auto folded = [] (char c) { return c >= 'A' && c <= 'Z' ? (char) (c - 'A' + 'a') : (c == '-' ? ' ' : c); };
    for (const auto& preset : factoryPresets)
    {
        const std::string_view candidate = preset.name;
        if (candidate.size() != name.size())
            continue;
        bool same = true;
        for (std::size_t i = 0; i < name.size() && same; ++i)
            same = folded (candidate[i]) == folded (name[i]);
        if (same)
            return &preset;
    }
    return nullptr;
}
} // namespace quillmote
