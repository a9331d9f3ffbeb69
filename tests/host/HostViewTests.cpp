/*
 * Pins what a JUCE host learns about the built plug-in without playing audio through it: its entry
 * in the scan, its parameters, its bypass and its reported properties. The first test reads the
 * scan result alone; the others each create an instance of their own, so no state passes between
 * them.
 */
#include "LoadedPlugin.h"

TEST (HostView, PluginListShowsNameVendorVersionAndCategory)
{
    const auto found = LoadedPlugin::scan();
    ASSERT_EQ (found.size(), 1);
    const auto& description = *found[0];

    EXPECT_EQ (description.name, "Quillmote");
    EXPECT_EQ (description.manufacturerName, "Brindlecroft");
    EXPECT_EQ (description.version, "1.1.0");
    EXPECT_EQ (description.category, "Fx");
    EXPECT_EQ (description.pluginFormatName, "VST3");
    EXPECT_FALSE (description.isInstrument);
    EXPECT_EQ (description.numInputChannels, 2);
    EXPECT_EQ (description.numOutputChannels, 2);
}

TEST (HostView, ExactlyFiveParametersInOrderWithTheirNumbers)
{
    struct Expected
    {
        const char* name;
        juce::uint32 number;
    };
    const Expected expected[] = {
        { "Ceiling", 0x275CB4BD },
        { "Drive", 0x05B6998A },
        { "Output", 0x44111901 },
        { "Color", 0x05A72F63 },
        { "Bypass", 0x2E186CE8 },
    };

    auto instance = LoadedPlugin::create();
    ASSERT_NE (instance, nullptr);
    const auto& parameters = instance->getParameters();
    // Also guards the loop below, which indexes both lists up to 4.
    ASSERT_EQ (parameters.size(), 5) << "no program or extra bypass parameter may be added";

    for (int index = 0; index < 5; ++index)
    {
        auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameters[index]);
        ASSERT_NE (hosted, nullptr);
        EXPECT_EQ (hosted->getName (100), expected[index].name);
        // The number is compared as decimal text, so 0x05B6998A for Drive must read "95852938".
        // VST 3 hosts tie automation to these numbers, so a changed one cuts saved sessions off
        // from its parameter.
        EXPECT_EQ (hosted->getParameterID(), juce::String (expected[index].number)) << expected[index].name;
        EXPECT_TRUE (hosted->isAutomatable());
    }
}

TEST (HostView, BypassParameterIsTheHostsBypass)
{
    auto instance = LoadedPlugin::create();
    ASSERT_NE (instance, nullptr);

    auto* bypass = instance->getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    // The same object, not just one of the same name: the host's bypass and the listed parameter
    // move together.
    EXPECT_EQ (bypass, LoadedPlugin::parameterNamed (*instance, "Bypass"));
    EXPECT_EQ (bypass->getNumSteps(), 2);
}

TEST (HostView, ReportsNoLatencyNoTailAndOneProgram)
{
    auto instance = LoadedPlugin::create();
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (48000.0, 512);

    EXPECT_EQ (instance->getLatencySamples(), 0);
    EXPECT_EQ (instance->getTailLengthSeconds(), 0.0);
    EXPECT_LE (instance->getNumPrograms(), 1);
    EXPECT_FALSE (instance->acceptsMidi());
    EXPECT_FALSE (instance->producesMidi());
    EXPECT_TRUE (instance->hasEditor());

    instance->releaseResources();
}
