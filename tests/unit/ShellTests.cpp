/*
 * Checks the processor's host-facing answers without rendering audio: its fixed properties, its
 * program calls, its buses and the channel layouts it accepts. Each test builds its own processor,
 * so no state carries over and order does not matter. Layout checks pass a hand-built bus
 * description to the processor and compare the verdict with the one expected.
 */
#include "PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
using Layout = juce::AudioProcessor::BusesLayout;

// Gives the layout exactly one bus per direction. A disabled channel set still adds a bus, one
// with zero channels, which differs from a layout that has no buses.
Layout makeLayout (juce::AudioChannelSet input, juce::AudioChannelSet output)
{
    Layout layout;
    layout.inputBuses.add (input);
    layout.outputBuses.add (output);
    return layout;
}
} // namespace

TEST (Shell, AnswersTheFixedQuestionsAHostAsks)
{
    QuillmoteAudioProcessor processor;

    EXPECT_EQ (processor.getName(), "Quillmote");
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_EQ (processor.getLatencySamples(), 0);
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_FALSE (processor.supportsDoublePrecisionProcessing());

    // The null check must come first: the equality below would also hold if both pointers were
    // null.
    ASSERT_NE (processor.getBypassParameter(), nullptr);
    EXPECT_EQ (processor.getBypassParameter(), processor.apvts.getParameter ("bypass"));
}

TEST (Shell, ProgramCallsWithAnyIndexAreHarmless)
{
    QuillmoteAudioProcessor processor;

    // Index 3 lies past the single program, so the current index must stay 0 and names must stay
    // empty, even after a rename.
    processor.setCurrentProgram (3);
    processor.changeProgramName (0, "Renamed");

    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_TRUE (processor.getProgramName (0).isEmpty());
    EXPECT_TRUE (processor.getProgramName (5).isEmpty());
}

TEST (Shell, StartsWithOneStereoInputAndOneStereoOutputBus)
{
    QuillmoteAudioProcessor processor;

    // These assertions stop the test before getBus is dereferenced, because JUCE returns null for
    // a bus index that does not exist.
    ASSERT_EQ (processor.getBusCount (true), 1);
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getMainBusNumInputChannels(), 2);
    EXPECT_EQ (processor.getMainBusNumOutputChannels(), 2);
    EXPECT_FALSE (processor.canAddBus (true));
    EXPECT_FALSE (processor.canRemoveBus (false));
}

// The name becomes the test's suffix, so it must be unique and free of spaces and punctuation.
struct LayoutCase
{
    const char* name;
    juce::AudioChannelSet input;
    juce::AudioChannelSet output;
    bool accepted;
};

class BusLayouts : public testing::TestWithParam<LayoutCase>
{
};

TEST_P (BusLayouts, AreAcceptedOnlyWhenMonoOrStereoOnBothSides)
{
    QuillmoteAudioProcessor processor;
    const auto& layoutCase = GetParam();

    EXPECT_EQ (processor.checkBusesLayoutSupported (makeLayout (layoutCase.input, layoutCase.output)), layoutCase.accepted);
}

// Both sides must match as well as be mono or stereo: mono to stereo uses two permitted sets and
// is still refused.
INSTANTIATE_TEST_SUITE_P (Shell,
                          BusLayouts,
                          testing::Values (LayoutCase { "MonoToMono", juce::AudioChannelSet::mono(), juce::AudioChannelSet::mono(), true },
                                           LayoutCase { "StereoToStereo", juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo(), true },
                                           LayoutCase { "MonoToStereo", juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo(), false },
                                           LayoutCase { "StereoToMono", juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono(), false },
                                           LayoutCase { "DisabledInputToStereo", juce::AudioChannelSet::disabled(), juce::AudioChannelSet::stereo(), false },
                                           LayoutCase { "SurroundToSurround", juce::AudioChannelSet::create5point1(), juce::AudioChannelSet::create5point1(), false },
                                           LayoutCase { "DisabledToDisabled", juce::AudioChannelSet::disabled(), juce::AudioChannelSet::disabled(), false }),
                          [] (const testing::TestParamInfo<LayoutCase>& info) { return std::string (info.param.name); });

// Here the bus arrays themselves are empty, unlike DisabledToDisabled, which has one zero-channel
// bus each way.
TEST (Shell, LayoutWithoutBusesIsRefused)
{
    QuillmoteAudioProcessor processor;
    EXPECT_FALSE (processor.checkBusesLayoutSupported (Layout {}));
}
