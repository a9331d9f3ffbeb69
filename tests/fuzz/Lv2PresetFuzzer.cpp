// Fuzzes the LV2 preset reader as quillmote-render's --state uses it on a Turtle file: the Turtle parsed with its
// depth and statements capped, the preset found, its plug-in checked, its port values or its state property read.

#include "InputFuzzChecks.h"

#include "input/StateFile.h"
#include "lv2/PresetTurtle.h"

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    FuzzChecks::processors();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    // The reader alone: every value it hands back lies in its parameter's range.
    const auto read = quillmote::lv2::readPresetTurtle (std::string_view (reinterpret_cast<const char*> (data), size));
    if (const auto* preset = std::get_if<quillmote::lv2::PresetTurtle> (&read))
    {
        for (size_t index = 0; index < quillmote::parameterTable.size(); ++index)
        {
            const auto& parameter = quillmote::parameterTable[index];
            const auto value = preset->values[index];
            InputFuzzChecks::expect (value >= parameter.minimum && value <= parameter.maximum, juce::String ("a preset value out of range for ") + parameter.id);
        }
    }
    else
        InputFuzzChecks::expect (! std::get<std::string> (read).empty(), "a preset refused without a reason");

    // As --state reads a .ttl file: refused with its code and reason, or applied as the renderer applies it.
    auto& [processor, reloaded] = FuzzChecks::processors();
    const auto file = InputFuzzChecks::writeScratch ("fuzzed.ttl", data, size);
    const auto state = readStateFile (file);
    if (const auto* failure = std::get_if<RenderFailure> (&state))
    {
        InputFuzzChecks::expect (failure->code == ExitCode::stateUnusable && failure->message.isNotEmpty(), "a preset refused without its code or reason");
        return 0;
    }
    const auto& block = std::get<juce::MemoryBlock> (state);
    processor.setStateInformation (block.getData(), (int) block.getSize());
    FuzzChecks::expectParametersInRange (processor);
    FuzzChecks::expectStateRoundTrip (processor, reloaded);
    return 0;
}
