// The factory presets as VST 3 hosts load them: JUCE's hosting reads each .vstpreset (Steinberg's own preset reader,
// which checks the class ID), and the plug-in then holds the preset's values, writes the same file back when the host
// saves a preset, and sounds as it does with the values set by hand.
#include "FactoryPresets.h"
#include "LoadedPlugin.h"

namespace
{
/** The built presets, or the folder QUILLMOTE_VST3_PRESETS names (an installed package's, say). */
juce::File presetsFolder()
{
    const auto* named = std::getenv ("QUILLMOTE_VST3_PRESETS");
    return juce::File (named != nullptr && *named != 0 ? juce::String::fromUTF8 (named) : juce::String (quillmote::built::vst3Presets));
}

/** What a VST 3 host does with .vstpreset files, through JUCE: Steinberg's own preset reader and writer. */
struct PresetFiles : juce::ExtensionsVisitor
{
    explicit PresetFiles (juce::AudioPluginInstance& instance) { instance.getExtensions (*this); }
    void visitVST3Client (const VST3Client& vst3) override { client = &vst3; }

    bool load (const juce::MemoryBlock& file) const { return client != nullptr && client->setPreset (file); }
    juce::MemoryBlock save() const { return client != nullptr ? client->getPreset() : juce::MemoryBlock(); }

    const VST3Client* client = nullptr;
};

float normalised (const quillmote::ParameterInfo& parameter, float value)
{
    return (value - parameter.minimum) / (parameter.maximum - parameter.minimum);
}

juce::AudioBuffer<float> processedNoise (juce::AudioPluginInstance& instance)
{
    juce::Random random (11);
    juce::AudioBuffer<float> audio (2, 24000);
    for (int channel = 0; channel < 2; ++channel)
        for (int sample = 0; sample < audio.getNumSamples(); ++sample)
            audio.setSample (channel, sample, random.nextFloat() * 4.0f - 2.0f);

    instance.prepareToPlay (48000.0, 512);
    juce::MidiBuffer midi;
    for (int start = 0; start < audio.getNumSamples(); start += 512)
    {
        juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), 2, start, juce::jmin (512, audio.getNumSamples() - start));
        instance.processBlock (block, midi);
    }
    return audio;
}
} // namespace

TEST (HostPresets, EachFactoryPresetLoadsHoldsItsValuesAndSavesBackTheSameFile)
{
    for (const auto& preset : quillmote::factoryPresets)
    {
        const auto file = presetsFolder().getChildFile (juce::String (preset.name) + ".vstpreset");
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes)) << file.getFullPathName();

        auto instance = LoadedPlugin::create();
        ASSERT_NE (instance, nullptr);
        ASSERT_TRUE (PresetFiles (*instance).load (bytes)) << preset.name;

        for (size_t index = 0; index < quillmote::parameterTable.size(); ++index)
        {
            const auto& parameter = quillmote::parameterTable[index];
            auto* hostParameter = LoadedPlugin::parameterNamed (*instance, parameter.name);
            ASSERT_NE (hostParameter, nullptr) << parameter.name;
            EXPECT_NEAR (hostParameter->getValue(), normalised (parameter, preset.value (index)), 1.0e-6f) << preset.name << ": " << parameter.name;
        }

        // The plug-in writes back exactly the state the file holds: the file is the plug-in's own.
        EXPECT_EQ (PresetFiles (*instance).save(), bytes) << preset.name;

        auto byHand = LoadedPlugin::create();
        ASSERT_NE (byHand, nullptr);
        for (size_t index = 0; index < quillmote::parameterTable.size(); ++index)
            LoadedPlugin::parameterNamed (*byHand, quillmote::parameterTable[index].name)
                ->setValueNotifyingHost (normalised (quillmote::parameterTable[index], preset.value (index)));

        // Set through the host's 0..1 form, a value may differ from the preset's in its last bit.
        const auto fromPreset = processedNoise (*instance), fromHand = processedNoise (*byHand);
        float largest = 0.0f;
        for (int channel = 0; channel < 2; ++channel)
            for (int sample = 0; sample < fromPreset.getNumSamples(); ++sample)
                largest = juce::jmax (largest, std::abs (fromPreset.getSample (channel, sample) - fromHand.getSample (channel, sample)));
        EXPECT_LT (largest, 1.0e-5f) << preset.name;
    }
}

TEST (HostPresets, APresetOfAnotherPluginIsRefused)
{
    juce::MemoryBlock bytes;
    ASSERT_TRUE (presetsFolder().getChildFile ("Heavy Drive.vstpreset").loadFileAsData (bytes));
    // The same file with the class ID of some other processor.
    std::memcpy (static_cast<char*> (bytes.getData()) + 8, "0123456789ABCDEF0123456789ABCDEF", 32);

    auto instance = LoadedPlugin::create();
    ASSERT_NE (instance, nullptr);
    EXPECT_FALSE (PresetFiles (*instance).load (bytes));
    EXPECT_NEAR (LoadedPlugin::parameterNamed (*instance, "Ceiling")->getValue(), 1.0f, 1.0e-6f) << "the defaults stand";
}
