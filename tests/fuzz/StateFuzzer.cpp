// Fuzzes setStateInformation with what a host might hand back: any bytes, and blocks framed like ours around any text.

#include "FuzzChecks.h"

#include <cstdint>
#include <cstring>

namespace
{
constexpr std::uint32_t stateMagic = 0x21324356;

bool startsWithMagic (const std::uint8_t* data, size_t size)
{
    return size >= 4 && juce::ByteOrder::littleEndianInt (data) == stateMagic;
}

/** Frames text as a saved block, so that most inputs reach the XML parser and the value tree. */
juce::MemoryBlock frameAsStateBlock (const std::uint8_t* text, size_t size)
{
    juce::MemoryBlock block;
    block.append (&stateMagic, 4);
    const auto length = (std::uint32_t) size;
    block.append (&length, 4);
    block.append (text, size);
    block.append ("", 1);
    return block;
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    FuzzChecks::processors();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    // Long-lived, as in a host session, so that one input follows another.
    auto& [processor, reloaded] = FuzzChecks::processors();

    if (startsWithMagic (data, size))
    {
        processor.setStateInformation (data, (int) size);
    }
    else
    {
        const auto block = frameAsStateBlock (data, size);
        processor.setStateInformation (block.getData(), (int) block.getSize());
    }

    FuzzChecks::expectParametersInRange (processor);
    FuzzChecks::expectStateRoundTrip (processor, reloaded);
    FuzzChecks::expectParametersInRange (reloaded);
    return 0;
}
