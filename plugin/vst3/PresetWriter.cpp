// Writes the factory presets as .vstpreset files, at build time, from the same list the LV2 bundle and the renderer
// read. Each holds the component state the VST3 itself writes for the preset's values.
//   quillmote-vst3-presets FOLDER
#include "FactoryPresets.h"
#include "vst3/Vst3PresetFile.h"

#include <iostream>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: quillmote-vst3-presets FOLDER\n";
        return 2;
    }

    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    if (! folder.createDirectory())
    {
        std::cerr << "quillmote-vst3-presets: could not make " << folder.getFullPathName() << "\n";
        return 1;
    }

    for (const auto& preset : quillmote::factoryPresets)
    {
        quillmote::lv2::ParameterValues values{};
        for (size_t index = 0; index < values.size(); ++index)
            values[index] = preset.value (index);

        const auto file = folder.getChildFile (juce::String (preset.name) + ".vstpreset");
        const auto bytes = quillmote::vst3::writePresetFile (quillmote::vst3::componentState (values));
        if (! file.replaceWithData (bytes.getData(), bytes.getSize()))
        {
            std::cerr << "quillmote-vst3-presets: could not write " << file.getFullPathName() << "\n";
            return 1;
        }
    }
    return 0;
}
