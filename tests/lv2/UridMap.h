#pragma once

// The URID map and unmap of a host, for the LV2 tests and the LV2 bench alike.
#include <lv2/urid/urid.h>

#include <string>
#include <vector>

namespace quillmote::test
{
/** The URID map and unmap every state-saving host provides: each URI gets a stable number from 1 on. */
class UridMap
{
public:
    UridMap()
        : mapFeature { this, [] (LV2_URID_Map_Handle handle, const char* uri) { return static_cast<UridMap*> (handle)->map (uri); } },
          unmapFeature { this, [] (LV2_URID_Unmap_Handle handle, LV2_URID urid) { return static_cast<UridMap*> (handle)->unmap (urid); } }
    {
    }

    LV2_URID map (const char* uri)
    {
        for (size_t i = 0; i < uris.size(); ++i)
            if (uris[i] == uri)
                return (LV2_URID) (i + 1);
        uris.emplace_back (uri);
        return (LV2_URID) uris.size();
    }

    const char* unmap (LV2_URID urid) const { return urid >= 1 && urid <= uris.size() ? uris[urid - 1].c_str() : nullptr; }

    LV2_URID_Map mapFeature;
    LV2_URID_Unmap unmapFeature;

private:
    std::vector<std::string> uris;
};
} // namespace quillmote::test
