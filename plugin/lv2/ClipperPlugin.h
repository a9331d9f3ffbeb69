#pragma once

#include "PortLayout.h"
#include "StateString.h"
#include "dsp/ClipperChain.h"

#include <lv2/core/lv2.h>
#include <lv2/log/logger.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <atomic>
#include <string>

namespace quillmote::lv2
{
/** One instance of the LV2 plug-in: the VST3's signal chain, block settings and meters behind LV2 control ports.
    Hosts own the input ports' values; a restored state's settings stand in for a parameter's port until the host
    changes that port (see readParameters). */
class ClipperPlugin
{
public:
    ClipperPlugin (PortLayout layout, const std::string& uri, double sampleRate, const LV2_Feature* const* features);

    void connectPort (uint32_t index, void* data) noexcept;
    void activate() noexcept;
    void run (uint32_t numSamples) noexcept;

    LV2_State_Status save (LV2_State_Store_Function store, LV2_State_Handle handle);
    LV2_State_Status restore (LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle);

private:
    /** A restored setting that stands in for its port's value until the host moves the port away from the value it
        held when the setting was restored. */
    struct RestoredSetting
    {
        bool active = false;
        bool portValueTaken = false;
        float value = 0.0f;
        float portValue = 0.0f;
    };

    void readHostOptions (const LV2_Feature* const* features);
    ParameterValues readParameters() noexcept;
    float readPort (uint32_t parameter) noexcept;
    void passThrough (uint32_t numSamples) noexcept;
    void processChunk (uint32_t start, uint32_t length, const BlockSettings& settings) noexcept;
    void setMeters (Meter meter, float left, float right) noexcept;
    void floorMeters() noexcept;
    void writeOutputPorts() noexcept;

    PortLayout layout;
    ClipperChain chain;
    uint32_t chunkLength = 4096;

    const float* audioIn[2] {};
    float* audioOut[2] {};
    const float* parameterPorts[numParameters] {};
    float* meterPorts[numMeters][2] {};
    float* latencyPort = nullptr;

    // The last value each parameter's port held that was a number: a NaN from the host leaves it in force.
    ParameterValues lastPortValues = defaultValues();
    RestoredSetting restored[numParameters];
    // The settings in force, for save, which a host may call while run is in progress.
    std::atomic<float> settingsInForce[numParameters];
    float meterLevels[numMeters][2] {};

    LV2_URID_Map* uridMap = nullptr;
    LV2_Log_Logger logger {};
    LV2_URID stateKey = 0;
    LV2_URID atomString = 0;
};
} // namespace quillmote::lv2
