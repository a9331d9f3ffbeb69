// The LV2 plug-in's run() under the same guard: loaded from the built binary as a host loads it, instantiated
// (where it may allocate), then run with every control at its extremes, NaN and infinity among them, bypass
// switching, and blocks far longer than it was sized for.
#include "BuiltPaths.h"
#include "RealtimeGuard.h"
#include "lv2/PortLayout.h"

#include <lv2/core/lv2.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
using RealtimeGuard::ScopedRealtimeGuard;
using RealtimeGuard::Violations;

/** One instance with every port connected: audio to long buffers, controls and meters to floats. */
struct Lv2Instance
{
    Lv2Instance (const LV2_Descriptor& plugin, quillmote::lv2::PortLayout portLayout)
        : descriptor (plugin), layout (portLayout), ports (layout.numPorts())
    {
        const LV2_Feature* const noFeatures[] = { nullptr };
        handle = descriptor.instantiate (&descriptor, 48000.0, "", noFeatures);
        for (auto& buffer : audio)
            buffer.assign (longestBlock, 0.25f);
        for (uint32_t channel = 0; channel < layout.numChannels; ++channel)
        {
            descriptor.connect_port (handle, layout.audioInput (channel), audio[channel].data());
            descriptor.connect_port (handle, layout.audioOutput (channel), audio[2 + channel].data());
        }
        for (uint32_t index = layout.parameter (0); index < layout.numPorts(); ++index)
            descriptor.connect_port (handle, index, &ports[index]);
        descriptor.activate (handle);
    }

    ~Lv2Instance()
    {
        descriptor.deactivate (handle);
        descriptor.cleanup (handle);
    }

    Violations runGuarded (uint32_t numSamples)
    {
        ScopedRealtimeGuard guard;
        descriptor.run (handle, numSamples);
        return guard.result();
    }

    static constexpr uint32_t longestBlock = 20000;
    const LV2_Descriptor& descriptor;
    quillmote::lv2::PortLayout layout;
    LV2_Handle handle = nullptr;
    std::vector<float> audio[4];
    std::vector<float> ports;
};

const LV2_Descriptor* loadDescriptor (uint32_t index)
{
    static void* module = dlopen (quillmote::built::lv2Binary, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr)
        return nullptr;
    const auto entry = reinterpret_cast<LV2_Descriptor_Function> (dlsym (module, "lv2_descriptor"));
    return entry != nullptr ? entry (index) : nullptr;
}
} // namespace

TEST (Lv2RealtimeSafety, runAtEveryExtremeInStereoAndMono)
{
    const float extremes[] = { -1.0e30f, 0.0f, 0.5f, 1.0e30f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() };
    const uint32_t blockLengths[] = { 1, 64, 512, 4096, 4097, Lv2Instance::longestBlock };

    for (uint32_t index = 0; index < 2; ++index)
    {
        const auto* descriptor = loadDescriptor (index);
        ASSERT_NE (descriptor, nullptr) << dlerror();
        Lv2Instance instance (*descriptor, index == 0 ? quillmote::lv2::stereoLayout : quillmote::lv2::monoLayout);
        ASSERT_NE (instance.handle, nullptr);

        Violations total;
        int block = 0;
        for (const auto extreme : extremes)
            for (const auto length : blockLengths)
            {
                // One parameter at a time at the extreme, the others where the previous blocks left them.
                const auto parameter = (uint32_t) (block++ % quillmote::lv2::numParameters);
                instance.ports[instance.layout.parameter (parameter)] = extreme;
                const auto counted = instance.runGuarded (length);
                total.allocations += counted.allocations;
                total.deallocations += counted.deallocations;
                total.locks += counted.locks;
            }
        EXPECT_FALSE (total.any()) << descriptor->URI << ": " << total.allocations << " allocations, " << total.deallocations
                                   << " deallocations, " << total.locks << " locks";

        for (const auto& buffer : instance.audio)
            for (const auto sample : buffer)
                ASSERT_TRUE (std::isfinite (sample)) << descriptor->URI;
    }
}
