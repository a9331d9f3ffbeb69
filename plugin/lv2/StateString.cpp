#include "StateString.h"

#include "StateBlock.h"

#include <cmath>

namespace quillmote::lv2
{
namespace
{
// A state block of the five parameters is some 200 bytes; anything far larger is not one.
constexpr size_t largestBlock = 1 << 16;

/** JUCE's base-64 form: the byte count, a dot, then six bits a character from '+' (43) up. Checked before JUCE
    decodes it, as JUCE's decoder sizes its block from the count alone. */
bool isBase64Block (std::string_view text)
{
    const auto dot = text.find ('.');
    if (dot == std::string_view::npos || dot == 0 || dot > 6)
        return false;

    size_t byteCount = 0;
    for (const auto digit : text.substr (0, dot))
    {
        if (digit < '0' || digit > '9')
            return false;
        byteCount = byteCount * 10 + (size_t) (digit - '0');
    }

    const auto characters = text.substr (dot + 1);
    return byteCount <= largestBlock && characters.size() * 6 >= byteCount * 8 && characters.size() * 6 < byteCount * 8 + 6;
}

/** The number a "value" text stands for, as JUCE's value tree reads it (text that is not a number reads 0). */
double readValueText (const juce::String& text)
{
    if (const auto meaning = SavedState::valueOfOverlongExponent (text))
        return *meaning;

    const auto value = text.getDoubleValue();
    return std::isnan (value) ? 0.0 : value;
}

float restoredValue (const ParameterInfo& parameter, const juce::XmlElement& root)
{
    // The VST3's tree connects each parameter to the first child carrying its ID.
    for (const auto* child : root.getChildIterator())
    {
        if (child->getStringAttribute ("id") != parameter.id)
            continue;

        if (! child->hasAttribute ("value"))
            return parameter.defaultValue;

        const auto value = (float) readValueText (child->getStringAttribute ("value"));
        if (parameter.isSwitch())
            return value >= 0.5f ? 1.0f : 0.0f;

        return throughNormalisedRange (parameter, value);
    }
    return parameter.defaultValue;
}

/** The number as JUCE's value tree writes a double, so that the text matches the VST3's block. */
juce::String valueText (float value)
{
    return juce::var ((double) value).toString();
}
} // namespace

ParameterValues defaultValues() noexcept
{
    ParameterValues values {};
    for (size_t index = 0; index < parameterTable.size(); ++index)
        values[index] = parameterTable[index].defaultValue;
    return values;
}

float throughNormalisedRange (const ParameterInfo& parameter, float value) noexcept
{
    // NormalisableRange<float>'s own steps, linear and unskewed: to 0..1 and back.
    const auto span = parameter.maximum - parameter.minimum;
    auto proportion = (value - parameter.minimum) / span;
    proportion = proportion < 0.0f ? 0.0f : (proportion > 1.0f ? 1.0f : proportion);
    return parameter.minimum + span * proportion;
}

std::optional<ParameterValues> readStateString (std::string_view text)
{
    // A host may hand the string back with its terminating zero.
    while (! text.empty() && text.back() == '\0')
        text.remove_suffix (1);

    if (! isBase64Block (text))
        return std::nullopt;

    juce::MemoryBlock block;
    if (! block.fromBase64Encoding (juce::String (text.data(), text.size())))
        return std::nullopt;

    const auto xml = SavedState::parseBlock (block.getData(), (int) block.getSize());
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase ("PARAMS"))
        return std::nullopt;

    ParameterValues values {};
    for (size_t index = 0; index < parameterTable.size(); ++index)
        values[index] = restoredValue (parameterTable[index], *xml);
    return values;
}

juce::MemoryBlock writeStateBlock (const ParameterValues& values)
{
    // The tree of a fresh VST3 instance: one child per parameter, in byte-wise order of the IDs.
    std::array<size_t, parameterTable.size()> order {};
    for (size_t index = 0; index < order.size(); ++index)
        order[index] = index;
    std::sort (order.begin(), order.end(), [] (size_t a, size_t b) { return std::string_view (parameterTable[a].id) < parameterTable[b].id; });

    juce::XmlElement root ("PARAMS");
    for (const auto index : order)
    {
        auto* child = root.createNewChildElement ("PARAM");
        child->setAttribute ("id", parameterTable[index].id);
        child->setAttribute ("value", valueText (values[index]));
    }

    return SavedState::frameBlock (root);
}

std::string writeStateString (const ParameterValues& values)
{
    return writeStateBlock (values).toBase64Encoding().toStdString();
}
} // namespace quillmote::lv2
