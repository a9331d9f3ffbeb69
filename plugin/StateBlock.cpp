#include "StateBlock.h"

#include <limits>
#include <set>

namespace
{
constexpr juce::uint32 stateMagic = 0x21324356;

/** Whether the bytes are UTF-8 in its shortest form: every sequence complete, none longer than its character
    needs, no surrogate and nothing past U+10FFFF. JUCE's own check lets overlong forms through, which its XML writer
    then saves as a lone lead byte, a block that no longer loads. */
bool isStrictUtf8 (const char* text, int byteCount)
{
    const auto* bytes = reinterpret_cast<const unsigned char*> (text);
    for (int i = 0; i < byteCount;)
    {
        const auto lead = bytes[i];
        const auto length = lead < 0x80 ? 1 : lead >= 0xc2 && lead <= 0xdf ? 2 : lead >= 0xe0 && lead <= 0xef ? 3 : lead >= 0xf0 && lead <= 0xf4 ? 4 : 0;
        if (length == 0 || i + length > byteCount)
            return false;

        for (int k = 1; k < length; ++k)
            if ((bytes[i + k] & 0xc0) != 0x80)
                return false;

        // The second byte's range rules out the overlong three- and four-byte forms, surrogates and beyond U+10FFFF.
        if (length > 2)
        {
            const auto second = bytes[i + 1];
            if ((lead == 0xe0 && second < 0xa0) || (lead == 0xed && second > 0x9f) || (lead == 0xf0 && second < 0x90) || (lead == 0xf4 && second > 0x8f))
                return false;
        }
        i += length;
    }
    return true;
}

/** The block's text, or an empty string. Text that is not valid UTF-8 counts as none: JUCE's XML parser can read
    past its end. */
juce::String readText (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != stateMagic)
        return {};

    const auto textLength = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    const auto byteCount = juce::jmin (sizeInBytes - 8, textLength);
    const auto* text = static_cast<const char*> (data) + 8;
    if (byteCount <= 0 || ! isStrictUtf8 (text, byteCount))
        return {};

    return juce::String::fromUTF8 (text, byteCount);
}

/** JUCE's XML parser loops forever on a processing instruction ("<?...?>") inside an element when text follows it.
    Saved states carry one only before the root element. */
bool hasInstructionAfterRootStart (const juce::String& text)
{
    for (auto tagStart = text.indexOfChar ('<'); tagStart >= 0; tagStart = text.indexOfChar (tagStart + 1, '<'))
    {
        const auto next = text[tagStart + 1];
        if (next != '?' && next != '!')
            return text.indexOf (tagStart, "<?") >= 0;
    }
    return false;
}

/** Whether every '&' starts one of XML's five named entities or a character reference, the only ones a saved state
    holds. JUCE's parser re-parses the expansion of any other entity as elements, and can read past its end there. */
bool hasOnlyPlainEntities (const juce::String& text)
{
    for (auto ampersand = text.indexOfChar ('&'); ampersand >= 0; ampersand = text.indexOfChar (ampersand + 1, '&'))
    {
        const auto rest = text.substring (ampersand + 1, ampersand + 16);
        const auto name = rest.upToFirstOccurrenceOf (";", false, false);
        if (! rest.contains (";"))
            return false;

        const bool isNamed = name == "amp" || name == "quot" || name == "apos" || name == "lt" || name == "gt";
        const bool isDecimal = name.startsWith ("#") && name.length() > 1 && name.substring (1).containsOnly ("0123456789");
        const bool isHex = name.startsWithIgnoreCase ("#x") && name.length() > 2 && name.substring (2).containsOnly ("0123456789abcdefABCDEF");
        if (! (isNamed || isDecimal || isHex))
            return false;
    }
    return true;
}

/** XML forbids an attribute twice in one element, yet JUCE's parser keeps both; the value tree would then read the
    first and save the last. */
bool hasRepeatedAttribute (const juce::XmlElement& element)
{
    std::set<juce::String> names;
    for (int index = 0; index < element.getNumAttributes(); ++index)
        if (! names.insert (element.getAttributeName (index)).second)
            return true;

    for (const auto* child : element.getChildIterator())
        if (hasRepeatedAttribute (*child))
            return true;

    return false;
}
} // namespace

namespace SavedState
{
std::optional<double> valueOfOverlongExponent (const juce::String& text)
{
    auto p = text.getCharPointer().findEndOfWhitespace();
    const auto negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;

    auto hasDigits = false;
    for (; p.isDigit(); ++p)
        hasDigits = true;
    if (*p == '.')
        for (++p; p.isDigit(); ++p)
            hasDigits = true;

    if (! hasDigits || (*p != 'e' && *p != 'E'))
        return {};

    const auto negativeExponent = *++p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    while (*p == '0')
        ++p;

    // Nine digits always fit in an int.
    auto exponentDigits = 0;
    for (; p.isDigit(); ++p)
        ++exponentDigits;
    if (exponentDigits <= 9)
        return {};

    const auto magnitude = negativeExponent ? 0.0 : std::numeric_limits<double>::infinity();
    return negative ? -magnitude : magnitude;
}


std::unique_ptr<juce::XmlElement> parseBlock (const void* data, int sizeInBytes)
{
    const auto text = readText (data, sizeInBytes);
    if (text.isEmpty() || hasInstructionAfterRootStart (text) || ! hasOnlyPlainEntities (text))
        return {};

    auto xml = juce::parseXML (text);
    if (xml == nullptr || hasRepeatedAttribute (*xml))
        return {};

    return xml;
}


juce::MemoryBlock frameBlock (const juce::XmlElement& xml)
{
    // As juce::AudioProcessor::copyXmlToBinary frames it, so either plug-in reads what the other saved.
    juce::MemoryBlock block;
    {
        juce::MemoryOutputStream out (block, false);
        out.writeInt ((int) stateMagic);
        out.writeInt (0);
        xml.writeTo (out, juce::XmlElement::TextFormat().singleLine());
        out.writeByte (0);
    }
    const auto textLength = juce::ByteOrder::swapIfBigEndian ((juce::uint32) block.getSize() - 9);
    block.copyFrom (&textLength, 4, sizeof (textLength));
    return block;
}
} // namespace SavedState
