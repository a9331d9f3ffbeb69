#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** The IDs of the five parameters, as hosts and saved states know them. */
namespace ParameterIds
{
inline constexpr const char* ceiling = "ceiling";
inline constexpr const char* drive = "drive";
inline constexpr const char* output = "output";
inline constexpr const char* color = "color";
inline constexpr const char* bypass = "bypass";
} // namespace ParameterIds

/** The value's text: two decimals rounded half-to-even on the exact value, "." whatever the locale. */
juce::String formatTwoDecimals (double value, const char* suffix);

/** The leading decimal number of the text, or 0 when the text does not start with one. */
float parseLeadingNumber (const juce::String& text);

/** The five parameters in the order hosts list them. */
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
