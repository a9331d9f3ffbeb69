#pragma once

#include "ParameterTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

/** The value's text: two decimals rounded half-to-even on the exact value, "." whatever the locale. */
juce::String formatTwoDecimals (double value, const char* suffix);

/** The leading decimal number of the text, or 0 when the text does not start with one. */
float parseLeadingNumber (const juce::String& text);

/** The five parameters in the order hosts list them. */
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
