// Fuzzes the --state file path as quillmote-render reads it: the file checked whole, then applied to a processor.

#include "InputFuzzChecks.h"

#include <cstring>

namespace
{
/** The bytes as a saved state's file holds them: as they are when framed like one, else framed around them as
    text, so that most inputs reach the XML parser. */
juce::MemoryBlock asStateFile (const std::uint8_t* data, size_t size)
{
    if (FuzzChecks::startsWithStateMagic (data, size))
        return juce::MemoryBlock (data, size);
    return FuzzChecks::frameAsStateBlock (data, size);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    const auto bytes = asStateFile (data, size);
    InputFuzzChecks::expectReadAsState (InputFuzzChecks::writeScratch ("state", bytes.getData(), bytes.getSize()));
    return 0;
}
