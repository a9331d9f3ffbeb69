#pragma once

// The five parameters as data: the VST3's parameter layout, the editor's knobs, the block settings, the renderer's
// options and the LV2 plug-in's ports and Turtle all read them from here. Free of JUCE, so that the LV2 plug-in and
// the program that writes its Turtle files include it as they are.

#include <array>
#include <string_view>

/** The IDs of the five parameters, as hosts and saved states know them. */
namespace ParameterIds
{
inline constexpr const char* ceiling = "ceiling";
inline constexpr const char* drive = "drive";
inline constexpr const char* output = "output";
inline constexpr const char* color = "color";
inline constexpr const char* bypass = "bypass";
} // namespace ParameterIds

namespace quillmote
{
/** What a parameter's value measures. */
enum class ParameterUnit
{
    decibelsFullScale, // a level relative to full scale
    decibels,          // a gain
    position,          // a dimensionless position in its range
    onOff,             // a switch: 0 off, 1 on
};

/** One parameter: its ID, display name, plain range and default, unit and the suffix of its value text. */
struct ParameterInfo
{
    const char* id;
    const char* name;
    float minimum;
    float maximum;
    float defaultValue;
    ParameterUnit unit;
    /** Appended to the two-decimal value text; the switch uses the framework's "On" and "Off" instead. */
    const char* textSuffix;
    /** What the parameter does, in a sentence: the editor's accessible description, the LV2 port's comment. */
    const char* description;

    constexpr bool isSwitch() const noexcept { return unit == ParameterUnit::onOff; }

    /** The value held within the range; infinities go to the nearer end. A NaN stays NaN: what to do with a value
        that is no number at all is the reader's choice. */
    float clamp (float value) const noexcept
    {
        return value < minimum ? minimum : (value > maximum ? maximum : value);
    }
};

inline constexpr ParameterInfo ceilingParameter { ParameterIds::ceiling, "Ceiling", -32.0f, 0.0f, 0.0f, ParameterUnit::decibelsFullScale, " dBFS",
                                                  "The level the output is held under." };
inline constexpr ParameterInfo driveParameter { ParameterIds::drive, "Drive", -12.0f, 12.0f, 0.0f, ParameterUnit::decibels, " dB",
                                                "Gain in front of the clipper." };
inline constexpr ParameterInfo outputParameter { ParameterIds::output, "Output", -12.0f, 12.0f, 0.0f, ParameterUnit::decibels, " dB",
                                                 "Gain after the clipper." };
inline constexpr ParameterInfo colorParameter { ParameterIds::color, "Color", 0.0f, 1.0f, 0.5f, ParameterUnit::position, "",
                                                "Saturates the low band below 0.50, the high band above it." };
inline constexpr ParameterInfo bypassParameter { ParameterIds::bypass, "Bypass", 0.0f, 1.0f, 0.0f, ParameterUnit::onOff, "",
                                                 "Passes the audio through untouched." };

/** The five parameters in the order hosts list them. */
inline constexpr std::array<ParameterInfo, 5> parameterTable { ceilingParameter, driveParameter, outputParameter, colorParameter, bypassParameter };

/** The parameter's place in the table, found by ID at compile time. */
constexpr std::size_t parameterIndex (std::string_view id)
{
    for (std::size_t index = 0; index < parameterTable.size(); ++index)
        if (std::string_view (parameterTable[index].id) == id)
            return index;
    return parameterTable.size();
}
} // namespace quillmote
