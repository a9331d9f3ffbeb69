// Fuzzes setStateInformation with what a host might hand back: any bytes, and blocks framed like ours around any text.

#include "FuzzChecks.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    FuzzChecks::processors();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    // Long-lived, as in a host session, so that one input follows another.
    auto& [processor, reloaded] = FuzzChecks::processors();

    if (FuzzChecks::startsWithStateMagic (data, size))
    {
        processor.setStateInformation (data, (int) size);
    }
    else
    {
        const auto block = FuzzChecks::frameAsStateBlock (data, size);
        processor.setStateInformation (block.getData(), (int) block.getSize());
    }

    FuzzChecks::expectParametersInRange (processor);
    FuzzChecks::expectStateRoundTrip (processor, reloaded);
    FuzzChecks::expectParametersInRange (reloaded);
    return 0;
}
