/*
 * Checks the bytes a JUCE host stores for the plug-in and that they bring the same settings back.
 * The first test takes the component part out of the host's own state document and compares it
 * piece by piece: header, parameter XML, terminator, trailer. The second moves five parameters on
 * one instance, saves, loads the result into another instance and reads the values there.
 */
#include "LoadedPlugin.h"

namespace
{
// Compared byte for byte with a fresh instance's state, so the order of the parameters, the
// spacing and the form of each number count.
const std::string freshStateXml =
    R"(<?xml version="1.0" encoding="UTF-8"?> <PARAMS><PARAM id="bypass" value="0.0"/><PARAM id="ceiling" value="0.0"/>)"
    R"(<PARAM id="color" value="0.5"/><PARAM id="drive" value="0.0"/><PARAM id="output" value="0.0"/></PARAMS>)";

/** The component state the host stored, taken out of JUCE's host-side state document. */
juce::MemoryBlock componentState (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock hostState;
    instance.getStateInformation (hostState);

    const auto document = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    // An unreadable document gives an empty block, and the size check in the test then stops it
    // before a byte is read.
    if (document == nullptr || document->getChildByName ("IComponent") == nullptr)
        return {};

    juce::MemoryBlock component;
    component.fromBase64Encoding (document->getChildByName ("IComponent")->getAllSubText());
    return component;
}
} // namespace

TEST (HostState, ComponentStateIsTheProcessorBlockFollowedByTheClientTrailer)
{
    auto instance = LoadedPlugin::create();
    ASSERT_NE (instance, nullptr);

    const auto stored = componentState (*instance);
    // Four marker bytes and a four-byte length make the 8; the 1 is the zero that ends the text.
    // The trailer's 31 is 8 + 8 + 15.
    const auto processorBlockSize = 8 + freshStateXml.size() + 1;
    ASSERT_EQ (stored.getSize(), processorBlockSize + 31);

    const auto* bytes = static_cast<const char*> (stored.getData());
    EXPECT_EQ (std::string (bytes, 4), "VC2!");
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), (juce::uint32) freshStateXml.size());
    EXPECT_EQ (std::string (bytes + 8, freshStateXml.size()), freshStateXml);
    EXPECT_EQ (bytes[processorBlockSize - 1], 0);

    const auto* trailer = bytes + processorBlockSize;
    EXPECT_EQ (std::string (trailer, 16), std::string (16, '\0')) << "8 zero bytes, then a private-data length of 0";
    EXPECT_EQ (std::string (trailer + 16, 15), "JUCEPrivateData");
}

TEST (HostState, RoundTripThroughTheHostRestoresTheValues)
{
    auto original = LoadedPlugin::create();
    ASSERT_NE (original, nullptr);

    const std::pair<const char*, float> settings[] = { { "Ceiling", 0.25f }, { "Drive", 0.75f }, { "Output", 0.1f }, { "Color", 0.9f }, { "Bypass", 1.0f } };
    for (const auto& [name, normalised] : settings)
        LoadedPlugin::parameterNamed (*original, name)->setValueNotifyingHost (normalised);

    juce::MemoryBlock hostState;
    original->getStateInformation (hostState);

    auto restored = LoadedPlugin::create();
    ASSERT_NE (restored, nullptr);
    restored->setStateInformation (hostState.getData(), (int) hostState.getSize());

    for (const auto& [name, normalised] : settings)
        EXPECT_NEAR (LoadedPlugin::parameterNamed (*restored, name)->getValue(), normalised, 1.0e-6f) << name;

    // A quarter of the way up the -32 to 0 range: -32 + 32 * 0.25 = -24.
    EXPECT_EQ (LoadedPlugin::parameterNamed (*restored, "Ceiling")->getCurrentValueAsText(), "-24.00 dBFS");
}
