// Fuzzes the --state file path as quillmote-render reads it: the file checked whole, then applied to a processor.

#include "InputFuzzChecks.h"

#include "input/StateFile.h"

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

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    FuzzChecks::processors();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    auto& [processor, reloaded] = FuzzChecks::processors();
    const auto bytes = asStateFile (data, size);
    const auto file = InputFuzzChecks::writeScratch ("state", bytes.getData(), bytes.getSize());

    const auto read = readStateFile (file);
    if (const auto* failure = std::get_if<RenderFailure> (&read))
    {
        InputFuzzChecks::expect (failure->code == ExitCode::stateUnusable && failure->message.isNotEmpty(), "a state refused without its code or reason");
        return 0;
    }

    // Accepted: applied as the renderer applies it, every parameter stays in range and saves back exactly.
    const auto& block = std::get<juce::MemoryBlock> (read);
    processor.setStateInformation (block.getData(), (int) block.getSize());
    FuzzChecks::expectParametersInRange (processor);
    FuzzChecks::expectStateRoundTrip (processor, reloaded);
    return 0;
}
