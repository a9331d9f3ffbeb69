// Fuzzes the LV2 preset reader as quillmote-render's --state uses it on a Turtle file: the Turtle parsed with its
// depth and statements capped, the preset found, its plug-in checked, its port values or its state property read.

#include "InputFuzzChecks.h"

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
    const auto file = InputFuzzChecks::writeScratch ("fuzzed.ttl", data, size);
    InputFuzzChecks::expectReadAsState (file);
    return 0;
}
