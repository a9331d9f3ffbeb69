/*
 * Feeds broken and borderline saved states to a real processor, then reads its parameters to see
 * whether the block was taken. Hand-written XML goes in as raw bytes through frameAsStateBlock or,
 * where it has to parse, through JUCE's own writer in restoreFromXmlText. drive and output sit at
 * 0 in a fresh processor, so the texts give them other values and a 0 afterwards means that the
 * whole block was refused.
 */
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{
void restoreFromXmlText (QuillmoteAudioProcessor& processor, const juce::String& xmlText)
{
    const auto xml = juce::parseXML (xmlText);
    // ASSERT_NE returns from this helper only: after text that fails to parse, the calling test
    // carries on with an unrestored processor.
    ASSERT_NE (xml, nullptr);
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*xml, block);
    processor.setStateInformation (block.getData(), (int) block.getSize());
}

/** A block framed as a saved state around raw bytes, which need not be valid text. */
juce::MemoryBlock frameAsStateBlock (const std::string& bytes)
{
    juce::MemoryBlock block;
    // Two little-endian 32-bit words, the second being the byte count. The bytes follow
    // unconverted, so broken sequences arrive as written.
    const juce::uint32 header[] = { juce::ByteOrder::swapIfBigEndian ((juce::uint32) 0x21324356),
                                    juce::ByteOrder::swapIfBigEndian ((juce::uint32) bytes.size()) };
    block.append (header, sizeof (header));
    block.append (bytes.data(), bytes.size());
    return block;
}

float plainValue (QuillmoteAudioProcessor& processor, const char* id)
{
    return processor.apvts.getRawParameterValue (id)->load();
}

} // namespace

TEST (JunkState, textThatIsNotValidUtf8IsIgnoredAndValidUtf8IsRead)
{
    QuillmoteAudioProcessor processor;
    // The root stays open so that each case adds its own ending, and drive is complete before the
    // bad bytes, so a partial load would show as 6. The last case holds an overlong '/', a
    // surrogate and a code point past 10FFFF.
    const std::string drive6 = "<PARAMS><PARAM id=\"drive\" value=\"6.0\"/>";

    // Lead bytes without their continuation bytes once made the XML parser read past the end of the text; an
    // overlong form (here '2' in two bytes) once loaded and saved a block that no longer loaded.
    for (const auto& invalid : { drive6 + "</PARAMS" + std::string (48, '\xd1') + ">",
                                 drive6 + "</PARAMS>\xf0\x9f\x98",
                                 drive6 + "<X a=\"\xc3\"/></PARAMS>",
                                 drive6 + "<PAR\xc0\xb2 value=\"2\"/></PARAMS>",
                                 drive6 + "<X a=\"\xe0\x80\xaf \xed\xa0\x80 \xf4\x90\x80\x80\"/></PARAMS>" })
    {
        const auto block = frameAsStateBlock (invalid);
        processor.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_EQ (plainValue (processor, "drive"), 0.0f) << invalid;
    }

    // Complete two-byte and four-byte characters must pass. This load comes last because it moves
    // drive off the 0 that the loop checks for.
    const auto valid = frameAsStateBlock (drive6 + "<NOTE text=\"Pr\xc3\xa9sence \xf0\x9f\x98\x80\"/></PARAMS>");
    processor.setStateInformation (valid.getData(), (int) valid.getSize());
    EXPECT_EQ (plainValue (processor, "drive"), 6.0f);
}

TEST (JunkState, aProcessingInstructionInsideTheRootIsIgnoredInsteadOfHangingTheParser)
{
    QuillmoteAudioProcessor processor;
    // drive follows the instruction, so a 6 would mean that reading had resumed behind it.
    const auto block = frameAsStateBlock ("<PARAMS>text<?xml version=\"1.0\"?>=\"1\"/><PARAM id=\"drive\" value=\"6.0\"/></PARAMS>");

    processor.setStateInformation (block.getData(), (int) block.getSize());

    EXPECT_EQ (plainValue (processor, "drive"), 0.0f);
}

TEST (JunkState, aValueJustOffZeroSavesAndLoadsBackExactly)
{
    QuillmoteAudioProcessor processor;
    QuillmoteAudioProcessor reloaded;
    auto* color = processor.apvts.getParameter ("color");

    // 1.0e-40 is subnormal. Zero follows 1.0e-20 because the same reloaded processor must then
    // replace a tiny value with an exact zero.
    for (const auto tiny : { 1.0e-40f, 1.0e-20f, 0.0f, 3.0e-17f })
    {
        color->setValueNotifyingHost (tiny);
        juce::MemoryBlock saved;
        processor.getStateInformation (saved);
        reloaded.setStateInformation (saved.getData(), (int) saved.getSize());

        EXPECT_EQ (reloaded.apvts.getParameter ("color")->getValue(), color->getValue()) << tiny;
    }
}

TEST (JunkState, anAttributeRepeatedInOneElementMakesTheBlockIgnored)
{
    QuillmoteAudioProcessor processor;
    const auto block = frameAsStateBlock ("<PARAMS><PARAM id=\"drive\" value=\"6.0\"/><PARAM id=\"output\" value=\"3\" value=\"5\"/></PARAMS>");

    processor.setStateInformation (block.getData(), (int) block.getSize());

    EXPECT_EQ (plainValue (processor, "drive"), 0.0f);
    EXPECT_EQ (plainValue (processor, "output"), 0.0f);
}

TEST (JunkState, everyChildCarryingAParameterIdIsLookedAfterNotOnlyTheFirst)
{
    // The tree applies each such child in turn, so the last one decides.
    QuillmoteAudioProcessor processor;
    // Looking at the first ceiling alone would accept -3 and let the later nan through. The OTHER
    // element wins with 0.75, so the id counts and not the tag name.
    restoreFromXmlText (processor,
                        "<PARAMS><PARAM id=\"ceiling\" value=\"-3\"/><PARAM id=\"ceiling\" value=\"nan\"/>"
                        "<PARAM id=\"color\" value=\"0.25\"/><OTHER id=\"color\" value=\"0.75\"/></PARAMS>");
    EXPECT_EQ (plainValue (processor, "ceiling"), 0.0f);
    EXPECT_EQ (plainValue (processor, "color"), 0.75f);

    // Saves from a state that held color twice: if an old entry stayed in last place, 0.75 would
    // win on reload.
    processor.apvts.getParameter ("color")->setValueNotifyingHost (1.0e-20f);
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    QuillmoteAudioProcessor reloaded;
    reloaded.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (plainValue (reloaded, "color"), 1.0e-20f);
}

TEST (JunkState, onlyXmlsOwnEntitiesAndCharacterReferencesAreRead)
{
    // JUCE's parser re-parses any other entity's expansion as elements, and could read past its end doing so.
    QuillmoteAudioProcessor processor;
    for (const auto& junk : { std::string ("<PARAMS><PARAM id=\"drive\" value=\"6.0\"/>&<PARAMS><X a=\"&#x35;e-;1\"/></PARAMS>"),
                              std::string ("<PARAMS><PARAM id=\"drive\" value=\"6.0\"/>&unknown;</PARAMS>"),
                              std::string ("<PARAMS><PARAM id=\"drive\" value=\"6.0\" note=\"a & b\"/></PARAMS>") })
    {
        const auto block = frameAsStateBlock (junk);
        processor.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_EQ (plainValue (processor, "drive"), 0.0f) << junk;
    }

    // &#54; is the character 6, so drive reads 6.0 only if the reference is resolved before the
    // number is parsed.
    const auto escaped = frameAsStateBlock ("<PARAMS><PARAM id=\"drive\" value=\"&#54;.0\" note=\"&lt;&amp;&gt;&quot;&apos;&#x41;\"/></PARAMS>");
    processor.setStateInformation (escaped.getData(), (int) escaped.getSize());
    EXPECT_EQ (plainValue (processor, "drive"), 6.0f);
}
