#include "Parameters.h"
#include "StateBlock.h"
#include "lv2/StateString.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

namespace
{
using quillmote::lv2::ParameterValues;

/** A processor's state block in the LV2 property's form, as 1.0.0's LV2 client saved it. */
std::string stateStringOf (QuillmoteAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block.toBase64Encoding().toStdString();
}

/** Sets every parameter as a host would, and gives back the plain values the processor then holds. */
ParameterValues setAll (QuillmoteAudioProcessor& processor, const ParameterValues& values)
{
    ParameterValues held {};
    for (size_t index = 0; index < values.size(); ++index)
    {
        quillmote::test::setParameter (processor, quillmote::parameterTable[index].id, values[index]);
        held[index] = processor.apvts.getRawParameterValue (quillmote::parameterTable[index].id)->load();
    }
    return held;
}
} // namespace

TEST (Lv2StateString, WritesTheBlockTheProcessorSavesAndReadsItBack)
{
    // Table order: ceiling, drive, output, color, bypass. Values chosen to need all of the value tree's number forms.
    const ParameterValues settings[] = {
        quillmote::lv2::defaultValues(),
        { -3.3f, 7.25f, -0.001f, 0.8f, 1.0f },
        { -32.0f, -12.0f, 12.0f, 0.0f, 0.0f },
    };
    for (const auto& values : settings)
    {
        QuillmoteAudioProcessor processor;
        const auto held = setAll (processor, values);
        EXPECT_EQ (quillmote::lv2::writeStateString (held), stateStringOf (processor));

        const auto restored = quillmote::lv2::readStateString (stateStringOf (processor));
        ASSERT_TRUE (restored.has_value());
        for (size_t index = 0; index < values.size(); ++index)
            EXPECT_EQ ((*restored)[index], processor.apvts.getRawParameterValue (quillmote::parameterTable[index].id)->load()) << index;
    }
}

TEST (Lv2StateString, RestoresAsTheProcessorRestores)
{
    // Blocks a host or an old version might hold: a lone child, values out of range or not numbers at all.
    const char* documents[] = {
        R"(<PARAMS><PARAM id="drive" value="6.0"/></PARAMS>)",
        R"(<PARAMS><PARAM id="output" value="100.0"/><PARAM id="ceiling" value="-50"/><PARAM id="bypass" value="0.5"/></PARAMS>)",
        R"(<params><PARAM id="color" value="abc"/><PARAM id="drive" value="nan"/><PARAM id="ceiling" value="-1e99999999999"/></params>)",
    };
    for (const auto* document : documents)
    {
        const auto xml = juce::parseXML (document);
        ASSERT_NE (xml, nullptr);
        const auto block = SavedState::frameBlock (*xml);

        QuillmoteAudioProcessor processor;
        processor.setStateInformation (block.getData(), (int) block.getSize());
        const auto restored = quillmote::lv2::readStateString (block.toBase64Encoding().toStdString());
        ASSERT_TRUE (restored.has_value()) << document;
        for (size_t index = 0; index < restored->size(); ++index)
            EXPECT_EQ ((*restored)[index], processor.apvts.getRawParameterValue (quillmote::parameterTable[index].id)->load()) << document << ", " << index;
    }
}

TEST (Lv2StateString, RefusesWhatIsNoStateBlock)
{
    const auto valid = quillmote::lv2::writeStateString (quillmote::lv2::defaultValues());
    const std::string junk[] = {
        "",
        "not base-64 at all",
        "2147483647." + valid.substr (valid.find ('.') + 1), // a count far beyond the characters
        "999999999999999999999.abc",
        valid.substr (0, valid.size() - 3),                   // cut short
        juce::MemoryBlock ("hello, world", 12).toBase64Encoding().toStdString(),
    };
    for (const auto& text : junk)
        EXPECT_FALSE (quillmote::lv2::readStateString (text).has_value()) << text;

    // The terminating zero a host may keep with the string does not matter.
    EXPECT_TRUE (quillmote::lv2::readStateString (std::string_view (valid.c_str(), valid.size() + 1)).has_value());
}
