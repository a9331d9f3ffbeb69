/*
 * Checks how the processor saves its parameters to a binary block and restores them, including
 * from damaged or incomplete blocks. Helpers build blocks by hand, with XML text behind a short
 * binary header, so the format is tested independently of the saving code. Most tests put known
 * settings in, pass a block through restore and compare plain parameter values afterwards. A block
 * that cannot be read must change nothing, while a readable one sets all five parameters, using
 * defaults for those it lacks.
 */
#include "PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
// The two literals join into one line of text. The comparison is byte for byte, so the single
// space after the XML declaration, the order of the children and the number formatting all matter.
const std::string freshStateXml =
    R"(<?xml version="1.0" encoding="UTF-8"?> <PARAMS><PARAM id="bypass" value="0.0"/><PARAM id="ceiling" value="0.0"/>)"
    R"(<PARAM id="color" value="0.5"/><PARAM id="drive" value="0.0"/><PARAM id="output" value="0.0"/></PARAMS>)";

juce::MemoryBlock saveState (QuillmoteAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

/** A block as the processor writes it: magic, text length, text, zero byte. */
juce::MemoryBlock stateBlockHolding (const std::string& text, juce::uint32 magic = 0x21324356)
{
    juce::MemoryOutputStream out;
    // writeInt stores the low byte first, so 0x21324356 becomes the bytes 56 43 32 21, which read
    // as "VC2!".
    out.writeInt ((int) magic);
    // The length counts the text alone, without the header or the closing zero byte.
    out.writeInt ((int) text.size());
    out.write (text.data(), text.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}

void restore (QuillmoteAudioProcessor& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation (block.getData(), (int) block.getSize());
}

float plainValue (QuillmoteAudioProcessor& processor, const char* id)
{
    return processor.apvts.getRawParameterValue (id)->load();
}

void setPlainValue (QuillmoteAudioProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.apvts.getParameter (id);
    // The host call takes a value normalised to 0..1, so the plain value is converted through the
    // parameter's own range first.
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// The brace order is ceiling, drive, output, color, bypass, which differs from the order of the
// children in the saved XML.
struct Settings
{
    float ceiling, drive, output, color, bypass;
};

const Settings defaults { 0.0f, 0.0f, 0.0f, 0.5f, 0.0f };
// Each field differs from its default, so a parameter that was lost or reset shows up in the
// comparison.
const Settings changed { -7.25f, 3.5f, -2.0f, 0.8f, 1.0f };

void apply (QuillmoteAudioProcessor& processor, const Settings& settings)
{
    setPlainValue (processor, "ceiling", settings.ceiling);
    setPlainValue (processor, "drive", settings.drive);
    setPlainValue (processor, "output", settings.output);
    setPlainValue (processor, "color", settings.color);
    setPlainValue (processor, "bypass", settings.bypass);
}

void expectSettings (QuillmoteAudioProcessor& processor, const Settings& settings)
{
    // EXPECT_FLOAT_EQ tolerates a few rounding steps, which the trip through the normalised range
    // can introduce.
    EXPECT_FLOAT_EQ (plainValue (processor, "ceiling"), settings.ceiling);
    EXPECT_FLOAT_EQ (plainValue (processor, "drive"), settings.drive);
    EXPECT_FLOAT_EQ (plainValue (processor, "output"), settings.output);
    EXPECT_FLOAT_EQ (plainValue (processor, "color"), settings.color);
    EXPECT_FLOAT_EQ (plainValue (processor, "bypass"), settings.bypass);
}
} // namespace

TEST (State, FreshProcessorSavesTheDefaultDocumentByteForByte)
{
    QuillmoteAudioProcessor processor;
    const auto block = saveState (processor);

    const auto expected = stateBlockHolding (freshStateXml);
    // Nine extra bytes: four for the magic, four for the text length and one for the closing zero.
    ASSERT_EQ (block.getSize(), freshStateXml.size() + 9);
    EXPECT_EQ (block, expected);

    const auto* bytes = static_cast<const unsigned char*> (block.getData());
    EXPECT_EQ (std::string (bytes, bytes + 4), "VC2!");
    EXPECT_EQ (bytes[block.getSize() - 1], 0);
}

TEST (State, SavingChangesNoParameterAndRepeatsItself)
{
    QuillmoteAudioProcessor processor;
    apply (processor, changed);

    const auto first = saveState (processor);
    // The second save would differ if the first had altered the state it describes.
    const auto second = saveState (processor);

    EXPECT_EQ (first, second);
    expectSettings (processor, changed);
}

TEST (State, RestoringASavedBlockBringsEveryValueBack)
{
    QuillmoteAudioProcessor processor;
    apply (processor, changed);
    const auto saved = saveState (processor);

    // Moving to the defaults first means the values checked below must come from the restored
    // block and not from the earlier apply.
    apply (processor, defaults);
    restore (processor, saved);

    expectSettings (processor, changed);
}

TEST (State, SaveLoadIntoAFreshInstanceAndSaveAgainGivesIdenticalBytes)
{
    QuillmoteAudioProcessor original;
    apply (original, changed);
    const auto saved = saveState (original);

    QuillmoteAudioProcessor fresh;
    restore (fresh, saved);

    // Comparing bytes also covers the order of children and the text of the numbers, which
    // comparing values would miss.
    EXPECT_EQ (saveState (fresh), saved);
}

struct IgnoredBlock
{
    const char* name;
    juce::MemoryBlock block;
};

class IgnoredStateBlocks : public testing::TestWithParam<IgnoredBlock>
{
};

TEST_P (IgnoredStateBlocks, LeaveEveryParameterAsItWas)
{
    QuillmoteAudioProcessor processor;
    // Starting from non-default values exposes both possible errors: a reset would give defaults,
    // and an applied block would turn the drive from 3.5 into 6.0.
    apply (processor, changed);

    restore (processor, GetParam().block);

    expectSettings (processor, changed);
}

namespace
{
const std::string driveOnly = R"(<PARAMS><PARAM id="drive" value="6.0"/></PARAMS>)";

juce::MemoryBlock truncated (juce::MemoryBlock block, size_t size)
{
    // Cutting to 8 bytes leaves the magic and the text length but none of the text the length
    // promises.
    block.setSize (size);
    return block;
}

juce::MemoryBlock withTextLength (juce::MemoryBlock block, int length)
{
    // Overwrites bytes 4 to 7, the length field, and leaves the text as it was, so header and
    // content disagree.
    block.copyFrom (&length, 4, 4);
    return block;
}
} // namespace

// Each block breaks one condition. A declared length of 20, for example, ends the text inside the
// first id attribute, so the XML cannot be parsed. PARAMSX shows that the root tag must match in
// full and not just begin correctly.
INSTANTIATE_TEST_SUITE_P (State,
                          IgnoredStateBlocks,
                          testing::Values (IgnoredBlock { "Empty", {} },
                                           IgnoredBlock { "EightBytes", truncated (stateBlockHolding (driveOnly), 8) },
                                           IgnoredBlock { "OtherMagic", stateBlockHolding (driveOnly, 0x22324356) },
                                           IgnoredBlock { "ZeroTextLength", withTextLength (stateBlockHolding (driveOnly), 0) },
                                           IgnoredBlock { "NegativeTextLength", withTextLength (stateBlockHolding (driveOnly), -5) },
                                           IgnoredBlock { "NotXml", stateBlockHolding ("this is not xml") },
                                           IgnoredBlock { "TextCutShort", withTextLength (stateBlockHolding (driveOnly), 20) },
                                           IgnoredBlock { "LongerRootTag", stateBlockHolding (R"(<PARAMSX><PARAM id="drive" value="6.0"/></PARAMSX>)") },
                                           IgnoredBlock { "OtherRootTag", stateBlockHolding (R"(<STATE><PARAM id="drive" value="6.0"/></STATE>)") }),
                          [] (const testing::TestParamInfo<IgnoredBlock>& info) { return std::string (info.param.name); });

struct RestoreCase
{
    const char* name;
    std::string xml;
    Settings expected;
};

class RestoredStateBlocks : public testing::TestWithParam<RestoreCase>
{
};

TEST_P (RestoredStateBlocks, SetEveryParameterFromTheBlockOrItsDefault)
{
    QuillmoteAudioProcessor processor;
    apply (processor, changed);

    // Parameters absent from the XML must go to their defaults; keeping the earlier values would
    // fail here, as none of them equals its default.
    restore (processor, stateBlockHolding (GetParam().xml));

    expectSettings (processor, GetParam().expected);
}

// Missing and unreadable values are treated differently, and the colour shows it: absent gives its
// default 0.5, while text or NaN gives 0.0. Values beyond the range are clamped, so an output of
// 100 becomes 12 and a ceiling of -50 becomes -32. Bypass snaps to on at 0.5. The root tag matches
// regardless of case, and children are recognised by their id whatever their tag.
INSTANTIATE_TEST_SUITE_P (
    State,
    RestoredStateBlocks,
    testing::Values (RestoreCase { "OnlyDrive", driveOnly, { 0.0f, 6.0f, 0.0f, 0.5f, 0.0f } },
                     RestoreCase { "LowerCaseRoot", R"(<params><PARAM id="drive" value="6.0"/></params>)", { 0.0f, 6.0f, 0.0f, 0.5f, 0.0f } },
                     RestoreCase { "OutOfRangeValuesClamp", R"(<PARAMS><PARAM id="output" value="100.0"/><PARAM id="ceiling" value="-50"/></PARAMS>)", { -32.0f, 0.0f, 12.0f, 0.5f, 0.0f } },
                     RestoreCase { "TextValueReadsAsZero", R"(<PARAMS><PARAM id="color" value="dark"/><PARAM id="ceiling" value="loud"/></PARAMS>)", { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f } },
                     RestoreCase { "MissingValueGivesDefault", R"(<PARAMS><PARAM id="drive"/></PARAMS>)", { 0.0f, 0.0f, 0.0f, 0.5f, 0.0f } },
                     RestoreCase { "BypassFromHalfUp", R"(<PARAMS><PARAM id="bypass" value="0.5"/></PARAMS>)", { 0.0f, 0.0f, 0.0f, 0.5f, 1.0f } },
                     RestoreCase { "ChildOfAnyType", R"(<PARAMS><OTHER id="drive" value="-4.0"/></PARAMS>)", { 0.0f, -4.0f, 0.0f, 0.5f, 0.0f } },
                     RestoreCase { "NotANumberReadsAsZero", R"(<PARAMS><PARAM id="drive" value="nan"/><PARAM id="color" value="NaN"/></PARAMS>)", { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f } },
                     RestoreCase { "InfinityClamps", R"(<PARAMS><PARAM id="drive" value="inf"/><PARAM id="output" value="-inf"/></PARAMS>)", { 0.0f, 12.0f, -12.0f, 0.5f, 0.0f } },
                     // Exponents too long for JUCE's reader, which once overflowed on them.
                     RestoreCase { "OverlongExponentsMeanInfinityOrZero",
                                   R"(<PARAMS><PARAM id="ceiling" value="-0.291e3099999952316284"/><PARAM id="drive" value="5e+00000000000099999999999"/><PARAM id="output" value="7E-12345678901"/></PARAMS>)",
                                   { -32.0f, 12.0f, 0.0f, 0.5f, 0.0f } }),
    [] (const testing::TestParamInfo<RestoreCase>& info) { return std::string (info.param.name); });

TEST (State, PartialBlockAppendsChildrenForTheMissingParameters)
{
    QuillmoteAudioProcessor processor;
    restore (processor, stateBlockHolding (driveOnly));

    const auto& tree = processor.apvts.state;
    // The restored child keeps its place at the front, and the four missing ones follow it in
    // alphabetical order.
    const char* expectedOrder[] = { "drive", "bypass", "ceiling", "color", "output" };
    ASSERT_EQ (tree.getNumChildren(), 5);
    for (int index = 0; index < 5; ++index)
        EXPECT_EQ (tree.getChild (index)["id"].toString(), expectedOrder[index]);
}

TEST (State, UnknownChildrenAndPropertiesAreKeptAndSavedAgain)
{
    QuillmoteAudioProcessor processor;
    restore (processor, stateBlockHolding (R"(<PARAMS note="mine"><PARAM id="drive" value="6.0"/><EXTRA a="1"/></PARAMS>)"));

    const auto saved = saveState (processor);
    // The text starts after the 8 header bytes. Subtracting 9 from the size also drops the closing
    // zero byte.
    const auto text = juce::String::fromUTF8 (static_cast<const char*> (saved.getData()) + 8, (int) saved.getSize() - 9);

    EXPECT_TRUE (text.contains (R"(<PARAMS note="mine">)"));
    EXPECT_TRUE (text.contains (R"(<EXTRA a="1"/>)"));
}
