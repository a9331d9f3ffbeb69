#pragma once

#include "ParameterTable.h"

#include <cstdint>

// The LV2 plug-in's ports, by index. The plug-in and the program that writes its Turtle both number them from here.

namespace quillmote::lv2
{
/** The three meters, each one port per channel, in the editor's order. */
enum class Meter : uint32_t
{
    input,
    reduction,
    output,
};

inline constexpr uint32_t numMeters = 3;

/** The five parameters' ports come in table order; bypass, the last, is the port designated lv2:enabled. */
inline constexpr uint32_t numParameters = (uint32_t) parameterTable.size();
inline constexpr uint32_t bypassIndex = (uint32_t) parameterIndex (ParameterIds::bypass);
static_assert (bypassIndex == numParameters - 1, "bypass, the enabled port, comes last");

/** Where each port sits for a plug-in of one or two channels: audio in, audio out, the parameters, the meters
    (all channels of one meter together), then the latency. */
struct PortLayout
{
    uint32_t numChannels;

    constexpr uint32_t audioInput (uint32_t channel) const noexcept { return channel; }
    constexpr uint32_t audioOutput (uint32_t channel) const noexcept { return numChannels + channel; }
    constexpr uint32_t parameter (uint32_t index) const noexcept { return 2 * numChannels + index; }
    constexpr uint32_t meter (Meter meter, uint32_t channel) const noexcept
    {
        return 2 * numChannels + numParameters + (uint32_t) meter * numChannels + channel;
    }
    constexpr uint32_t latency() const noexcept { return 2 * numChannels + numParameters + numMeters * numChannels; }
    constexpr uint32_t numPorts() const noexcept { return latency() + 1; }
};

inline constexpr PortLayout stereoLayout { 2 };
inline constexpr PortLayout monoLayout { 1 };

/** The mono plug-in's URI: the stereo one's, which 1.0.0 sessions know, with a fragment. */
inline constexpr const char* monoUriSuffix = "#mono";

/** The editor's UI for each plug-in, in the UI binary: the plug-in's URI with this fragment or suffix. */
inline constexpr const char* stereoUiUriSuffix = "#ui";
inline constexpr const char* monoUiUriSuffix = "#mono-ui";

/** The key of the one state property, as 1.0.0 (JUCE's LV2 client) saved it: the plug-in URI, ":", "StateString". */
inline constexpr const char* stateKeySuffix = ":StateString";
} // namespace quillmote::lv2
