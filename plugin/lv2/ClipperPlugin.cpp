/*
 * Drives the clipper chain from LV2 ports, block by block. The constructor settles the chunk
 * length from the host's options and sizes the chain for it; connectPort then only stores
 * pointers, which activate and run dereference. Each run turns ports and restored settings into
 * one set of values, copies input to output and has the chain work on the output in chunks,
 * updating the meter levels that go out at the end. The atomic settings in force link this path to
 * the state calls: run and restore write them, save reads them.
 */
#include "ClipperPlugin.h"

#include "dsp/BlockSettings.h"
#include "dsp/HostInput.h"
#include "dsp/LevelMeter.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quillmote::lv2
{
namespace
{
// Without an announced block length the chain is sized for this many samples and longer blocks are split.
constexpr uint32_t unannouncedChunkLength = 4096;

// Walks the host's feature array up to its null terminator; a null array counts as empty. The
// caller's Feature type must match what the URI stands for, as the data pointer is cast unchecked.
template <typename Feature>
Feature* findFeature (const LV2_Feature* const* features, const char* uri)
{
    for (auto feature = features; feature != nullptr && *feature != nullptr; ++feature)
        if (std::strcmp ((*feature)->URI, uri) == 0)
            return static_cast<Feature*> ((*feature)->data);
    return nullptr;
}
} // namespace

ClipperPlugin::ClipperPlugin (PortLayout portLayout, const std::string& uri, double sampleRate, const LV2_Feature* const* features)
    : layout (portLayout)
{
    // The map comes first: the logger, the state key and the option lookup all use it. Without one
    // stateKey stays 0, which save and restore take as a refusal.
    uridMap = findFeature<LV2_URID_Map> (features, LV2_URID__map);
    lv2_log_logger_init (&logger, uridMap, findFeature<LV2_Log_Log> (features, LV2_LOG__log));
    if (uridMap != nullptr)
    {
        stateKey = uridMap->map (uridMap->handle, (uri + stateKeySuffix).c_str());
        atomString = uridMap->map (uridMap->handle, LV2_ATOM__String);
    }

    // Must precede prepare, which sizes the chain for the chunk length found here.
    readHostOptions (features);
    chain.prepare (sampleRate, (int) chunkLength);

    // A save before the first run or restore then stores the defaults.
    for (uint32_t index = 0; index < numParameters; ++index)
        settingsInForce[index].store (parameterTable[index].defaultValue);
    floorMeters();
}

void ClipperPlugin::readHostOptions (const LV2_Feature* const* features)
{
    chunkLength = unannouncedChunkLength;
    const auto* options = findFeature<const LV2_Options_Option> (features, LV2_OPTIONS__options);
    if (options == nullptr || uridMap == nullptr)
        return;

    const auto map = [this] (const char* key) { return uridMap->map (uridMap->handle, key); };
    const auto maxBlock = map (LV2_BUF_SIZE__maxBlockLength);
    const auto nominalBlock = map (LV2_BUF_SIZE__nominalBlockLength);
    const auto atomInt = map (LV2_ATOM__Int);

    // The options end at an entry whose key is 0.
    for (auto option = options; option->key != 0; ++option)
    {
        // Type and size are checked before the value is read as an int32_t below. With a maximum
        // of 1024 and a nominal length of 512, either order ends at 1024: the maximum overwrites
        // 512, or the nominal finds the default already replaced.
        if ((option->key != maxBlock && option->key != nominalBlock) || option->type != atomInt || option->size != sizeof (int32_t))
            continue;

        const auto length = *static_cast<const int32_t*> (option->value);
        // The largest block rules; the nominal one only stands in for it. Absurd announcements keep the default.
        if (length > 0 && length <= 65536 && (option->key == maxBlock || chunkLength == unannouncedChunkLength))
            chunkLength = (uint32_t) length;
    }
    // Only into a host's own log: a host without one gets no text on its terminal.
    if (logger.log != nullptr)
        lv2_log_trace (&logger, "Quillmote: blocks of up to %u samples in one go\n", chunkLength);
}

// Keeps the pointer without reading through it, so a null simply disconnects the port. An index
// that matches no port is ignored.
void ClipperPlugin::connectPort (uint32_t index, void* data) noexcept
{
    for (uint32_t channel = 0; channel < layout.numChannels; ++channel)
    {
        if (index == layout.audioInput (channel))
            audioIn[channel] = static_cast<const float*> (data);
        if (index == layout.audioOutput (channel))
            audioOut[channel] = static_cast<float*> (data);
        for (uint32_t meter = 0; meter < numMeters; ++meter)
            if (index == layout.meter ((Meter) meter, channel))
                meterPorts[meter][channel] = static_cast<float*> (data);
    }

    for (uint32_t parameter = 0; parameter < numParameters; ++parameter)
        if (index == layout.parameter (parameter))
            parameterPorts[parameter] = static_cast<const float*> (data);

    if (index == layout.latency())
        latencyPort = static_cast<float*> (data);
}

void ClipperPlugin::activate() noexcept
{
    chain.reset();
    floorMeters();
    // Hosts that show the meters before any audio has run (generic windows) read these, not an empty buffer's 0 dB.
    writeOutputPorts();
}

// Returns the port's value in the parameter's own terms. An unconnected port or a NaN yields the
// last good value, at first the default, so neither looks like a move of the port to
// readParameters.
float ClipperPlugin::readPort (uint32_t parameter) noexcept
{
    const auto& info = parameterTable[parameter];
    auto& last = lastPortValues[parameter];
    if (parameterPorts[parameter] == nullptr || std::isnan (*parameterPorts[parameter]))
        return last;

    const auto value = *parameterPorts[parameter];
    // The enabled port runs the other way from bypass: 1 processes, 0 passes the audio through.
    last = info.isSwitch() ? (value >= 0.5f ? 0.0f : 1.0f) : throughNormalisedRange (info, value);
    return last;
}

// Suppose a restored setting is 6 while its port holds 0. The first call records 0 and uses 6, as
// do later calls while the port stays at 0. When the port goes to 3 the setting is dropped and 3
// is used; a return to 0 then gives 0, not 6.
ParameterValues ClipperPlugin::readParameters() noexcept
{
    ParameterValues values {};
    for (uint32_t parameter = 0; parameter < numParameters; ++parameter)
    {
        const auto portValue = readPort (parameter);
        auto& setting = restored[parameter];
        if (setting.active && ! setting.portValueTaken)
        {
            setting.portValue = portValue;
            setting.portValueTaken = true;
        }
        // Once the host moves the port, the port rules again.
        if (setting.active && portValue != setting.portValue)
            setting.active = false;

        values[parameter] = setting.active ? setting.value : portValue;
        // Relaxed order is enough: each value stands alone and publishes no other data.
        settingsInForce[parameter].store (values[parameter], std::memory_order_relaxed);
    }
    return values;
}

void ClipperPlugin::run (uint32_t numSamples) noexcept
{
    juce::ScopedNoDenormals noDenormals;

    // Read before the buffer check, so the settings in force follow the ports even when audio is
    // unconnected.
    const auto values = readParameters();
    for (uint32_t channel = 0; channel < layout.numChannels; ++channel)
        if (audioIn[channel] == nullptr || audioOut[channel] == nullptr)
            return;

    // Serves both paths: bypass needs nothing more, and the chain then finds its input in the
    // output buffers.
    passThrough (numSamples);

    if (values[bypassIndex] >= 0.5f)
    {
        // Bypassed: the input untouched, the meters at their floor, as the VST3 does.
        floorMeters();
        writeOutputPorts();
        return;
    }

    constexpr auto ceiling = parameterIndex (ParameterIds::ceiling), drive = parameterIndex (ParameterIds::drive),
                   color = parameterIndex (ParameterIds::color), output = parameterIndex (ParameterIds::output);
    // Computed once, so that all chunks of a block share the same settings. With a chunk length of
    // 4096, a block of 10000 samples runs as 4096, 4096 and 1808.
    const auto settings = BlockSettings::fromParameters (values[ceiling], values[drive], values[color], values[output]);

    // A block longer than the chain is sized for goes in chunks, each processed and metered as the VST3 does.
    for (uint32_t start = 0; start < numSamples; start += chunkLength)
        processChunk (start, std::min (chunkLength, numSamples - start), settings);

    writeOutputPorts();
}

void ClipperPlugin::passThrough (uint32_t numSamples) noexcept
{
    // The chain works in place, on the output; a host may hand the same buffer for both.
    for (uint32_t channel = 0; channel < layout.numChannels; ++channel)
        if (audioOut[channel] != audioIn[channel])
            std::memmove (audioOut[channel], audioIn[channel], numSamples * sizeof (float));
}

// Cleans, meters and processes one stretch of the output buffers in place. The length must not
// exceed chunkLength, for which the chain was prepared.
void ClipperPlugin::processChunk (uint32_t start, uint32_t length, const BlockSettings& settings) noexcept
{
    float* channels[2] {};
    for (uint32_t channel = 0; channel < layout.numChannels; ++channel)
    {
        channels[channel] = audioOut[channel] + start;
        sanitiseInput (channels[channel], (int) length);
    }

    // Reads the buffers at the time of each call, so the same lambda measures the input before the
    // chain runs and the output after it. In mono, channel 1 falls back to channel 0 and both
    // levels agree.
    const auto peakDb = [&] (uint32_t channel)
    { return levelToDecibels (peakMagnitude (channels[std::min (channel, layout.numChannels - 1)], (int) length)); };

    setMeters (Meter::input, peakDb (0), peakDb (1));
    const auto peaks = chain.process (juce::dsp::AudioBlock<float> (channels, layout.numChannels, length), settings);
    setMeters (Meter::output, peakDb (0), peakDb (1));
    setMeters (Meter::reduction, reductionDecibels (peaks.input[0], peaks.output[0]), reductionDecibels (peaks.input[1], peaks.output[1]));
}

// Each call advances the ballistics by one step from the stored levels, so it should run once per
// meter and chunk.
void ClipperPlugin::setMeters (Meter meter, float left, float right) noexcept
{
    auto& levels = meterLevels[(uint32_t) meter];
    levels[0] = applyBallistics (levels[0], left);
    levels[1] = applyBallistics (levels[1], right);
}

void ClipperPlugin::floorMeters() noexcept
{
    for (auto& levels : meterLevels)
        levels[0] = levels[1] = meterFloorDb;
}

void ClipperPlugin::writeOutputPorts() noexcept
{
    if (latencyPort != nullptr)
        *latencyPort = 0.0f;
    for (uint32_t meter = 0; meter < numMeters; ++meter)
        for (uint32_t channel = 0; channel < layout.numChannels; ++channel)
            if (meterPorts[meter][channel] != nullptr)
                *meterPorts[meter][channel] = meterLevels[meter][channel];
}

// Reads only the atomics and members fixed at construction, so it can overlap run.
LV2_State_Status ClipperPlugin::save (LV2_State_Store_Function store, LV2_State_Handle handle)
{
    if (stateKey == 0)
        return LV2_STATE_ERR_NO_FEATURE;

    // The settings in force, in 1.0.0's form: an older Quillmote, or the VST3, reads them too.
    ParameterValues values {};
    for (uint32_t parameter = 0; parameter < numParameters; ++parameter)
        values[parameter] = settingsInForce[parameter].load();

    const auto text = writeStateString (values);
    // The extra byte is the terminating null, which an atom String includes in its size.
    return store (handle, stateKey, text.c_str(), text.size() + 1, atomString, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
}

// Writes the plain restored array that run also uses, so it relies on LV2's rule that a host does
// not call restore during run unless the plug-in declares that it can. Every early return comes
// before the first write and leaves the settings as they were.
LV2_State_Status ClipperPlugin::restore (LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle)
{
    if (stateKey == 0)
        return LV2_STATE_ERR_NO_FEATURE;

    size_t size = 0;
    uint32_t type = 0, flags = 0;
    const auto* data = retrieve (handle, stateKey, &size, &type, &flags);
    if (data == nullptr)
        return LV2_STATE_ERR_NO_PROPERTY;
    if (type != atomString)
        return LV2_STATE_ERR_BAD_TYPE;

    // A block that is not one changes nothing, as in the VST3.
    const auto values = readStateString (std::string_view (static_cast<const char*> (data), size));
    if (! values.has_value())
        return LV2_STATE_SUCCESS;

    for (uint32_t parameter = 0; parameter < numParameters; ++parameter)
    {
        // The port's value is not taken here; the 0 is a placeholder until the next readParameters
        // records the real one. Storing the setting in force as well lets a save before that run
        // return what was restored.
        restored[parameter] = RestoredSetting { true, false, (*values)[parameter], 0.0f };
        settingsInForce[parameter].store ((*values)[parameter]);
    }
    return LV2_STATE_SUCCESS;
}
} // namespace quillmote::lv2
