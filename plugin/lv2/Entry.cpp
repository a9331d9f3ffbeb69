// The LV2 entry point: two plug-ins in one binary, stereo under the URI 1.0.0 sessions know, and mono beside it.
#include "ClipperPlugin.h"

#include <iterator>
#include <string>
#include <string_view>

namespace
{
using quillmote::lv2::ClipperPlugin;

// The handle is the ClipperPlugin pointer that instantiate returned, so the cast restores the type
// the host carried as an opaque value.
ClipperPlugin* self (LV2_Handle instance) { return static_cast<ClipperPlugin*> (instance); }

// The layout is a template argument because the host's call has no room for one; each descriptor
// gets its own instantiation with its channel count built in.
template <const quillmote::lv2::PortLayout& layout>
LV2_Handle instantiate (const LV2_Descriptor* descriptor, double sampleRate, const char*, const LV2_Feature* const* features)
{
    // Written as a negated range so that NaN, which fails both comparisons, is refused along with
    // zero and negative rates.
    if (! (sampleRate > 0.0 && sampleRate <= 1536000.0))
        return nullptr;
    try
    {
        return new ClipperPlugin (layout, descriptor->URI, sampleRate, features);
    }
    catch (...)
    {
        // An exception must not cross the C interface into the host; null is how LV2 reports a
        // failed instantiation.
        return nullptr;
    }
}

void connectPort (LV2_Handle instance, uint32_t port, void* data) { self (instance)->connectPort (port, data); }
void activate (LV2_Handle instance) { self (instance)->activate(); }
void run (LV2_Handle instance, uint32_t numSamples) { self (instance)->run (numSamples); }
void deactivate (LV2_Handle) {}
void cleanup (LV2_Handle instance) { delete self (instance); }

LV2_State_Status save (LV2_Handle instance, LV2_State_Store_Function store, LV2_State_Handle handle, uint32_t, const LV2_Feature* const*)
{
    try
    {
        return self (instance)->save (store, handle);
    }
    catch (...)
    {
        return LV2_STATE_ERR_UNKNOWN;
    }
}

LV2_State_Status restore (LV2_Handle instance, LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle, uint32_t, const LV2_Feature* const*)
{
    try
    {
        return self (instance)->restore (retrieve, handle);
    }
    catch (...)
    {
        return LV2_STATE_ERR_UNKNOWN;
    }
}

const void* extensionData (const char* uri)
{
    // Static, because the host keeps using the returned pointer after this call ends.
    static const LV2_State_Interface state { save, restore };
    return std::string_view (uri) == LV2_STATE__interface ? &state : nullptr;
}

// The table below stores this string's c_str(), so it must be defined first and stay unchanged for
// as long as the binary is loaded.
const std::string monoUri = std::string (QUILLMOTE_LV2_URI) + quillmote::lv2::monoUriSuffix;

const LV2_Descriptor descriptors[] = {
    { QUILLMOTE_LV2_URI, instantiate<quillmote::lv2::stereoLayout>, connectPort, activate, run, deactivate, cleanup, extensionData },
    { monoUri.c_str(), instantiate<quillmote::lv2::monoLayout>, connectPort, activate, run, deactivate, cleanup, extensionData },
};
} // namespace

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    // Hosts count up from 0 until they get null: 0 is stereo, 1 is mono, 2 ends the list.
    return index < std::size (descriptors) ? &descriptors[index] : nullptr;
}
