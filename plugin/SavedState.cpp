#include "SavedState.h"

#include <set>

namespace
{
constexpr juce::uint32 stateMagic = 0x21324356;

/** The block's text, or an empty string. Text that is not valid UTF-8 counts as none: JUCE's XML parser can read
    past its end. */
juce::String readText (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != stateMagic)
        return {};

    const auto textLength = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    const auto byteCount = juce::jmin (sizeInBytes - 8, textLength);
    const auto* text = static_cast<const char*> (data) + 8;
    if (byteCount <= 0 || ! juce::CharPointer_UTF8::isValidString (text, byteCount))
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

/** Calls visit (child, parameterValue) for every child that carries a parameter's ID. JUCE's tree applies each such
    child in turn, so the last one decides, and each must be looked after. */
template <typename Visitor>
void forEachParameterChild (juce::ValueTree& state, const juce::AudioProcessorValueTreeState& parameters, Visitor&& visit)
{
    for (auto child : state)
        if (auto* value = parameters.getRawParameterValue (child.getProperty ("id").toString()))
            visit (child, *value);
}
} // namespace

namespace SavedState
{
std::unique_ptr<juce::XmlElement> parseBlock (const void* data, int sizeInBytes)
{
    const auto text = readText (data, sizeInBytes);
    if (text.isEmpty() || hasInstructionAfterRootStart (text))
        return {};

    auto xml = juce::parseXML (text);
    if (xml == nullptr || hasRepeatedAttribute (*xml))
        return {};

    return xml;
}

void writeExactValues (juce::ValueTree& state, const juce::AudioProcessorValueTreeState& parameters)
{
    // The tree skips a change of "value" smaller than about 2e-16, because juce::var compares doubles with that
    // tolerance, so without this a parameter set just off zero would save as zero.
    forEachParameterChild (state,
                           parameters,
                           [] (juce::ValueTree& child, const std::atomic<float>& value)
                           {
                               const auto exact = (double) value.load();
                               if ((double) child.getProperty ("value") != exact)
                               {
                                   child.removeProperty ("value", nullptr);
                                   child.setProperty ("value", exact, nullptr);
                               }
                           });
}
} // namespace SavedState
