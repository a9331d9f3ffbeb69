#pragma once

#include "ParameterTable.h"

#include <juce_core/juce_core.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace quillmote::lv2
{
/** The five parameters' plain values, in table order (bypass 0 or 1). */
using ParameterValues = std::array<float, parameterTable.size()>;

/** The defaults of the table. */
ParameterValues defaultValues() noexcept;

/** The settings a state property holds: the VST3's state block as JUCE's base-64 text, as 1.0.0 saved it. Restored
    as the VST3 restores the block: a parameter the block lacks takes its default, a value is clamped into its range
    through the normalised form the VST3 keeps, bypass is on from 0.5. Nothing when the text or the block is not
    one. */
std::optional<ParameterValues> readStateString (std::string_view text);

/** The block the VST3's processor saves for the values (getStateInformation), byte for byte. */
juce::MemoryBlock writeStateBlock (const ParameterValues& values);

/** The state property for the values: the block the VST3 saves for them, in JUCE's base-64 form. */
std::string writeStateString (const ParameterValues& values);

/** A plain value as the VST3 holds it after the host sets it: clamped and taken through the normalised range. A
    NaN stays NaN. */
float throughNormalisedRange (const ParameterInfo& parameter, float value) noexcept;
} // namespace quillmote::lv2
