// Fuzzes the .vstpreset reader as quillmote-render's --state uses it: the file's header, chunk list and chunks
// checked against its real size, Quillmote's class ID, the component state's trailer, then the processor block.

#include "InputFuzzChecks.h"

#include "vst3/Vst3PresetFile.h"

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    FuzzChecks::processors();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    // The reader alone: what it hands back lies inside the input.
    const auto read = quillmote::vst3::readPresetFile (data, size);
    if (const auto* preset = std::get_if<quillmote::vst3::PresetFile> (&read))
    {
        InputFuzzChecks::expect (preset->classId.size() == 32, "a class ID that is not 32 characters");
        InputFuzzChecks::expect (preset->componentState.getSize() <= size, "a component state larger than the file");
        InputFuzzChecks::expect (quillmote::vst3::processorBlockOf (preset->componentState).getSize() <= preset->componentState.getSize(),
                                 "a processor block larger than its component state");
    }
    else
        InputFuzzChecks::expect (! std::get<std::string> (read).empty(), "a preset refused without a reason");

    // As --state reads a file: refused with its code and reason, or applied as the renderer applies it.
    const auto file = InputFuzzChecks::writeScratch ("fuzzed.vstpreset", data, size);
    InputFuzzChecks::expectReadAsState (file);
    return 0;
}
