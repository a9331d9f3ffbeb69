/*
 * Builds the plug-in's parameters from the shared table and converts their values to text and
 * back. createParameterLayout makes one JUCE parameter per table row; the float ones carry
 * formatTwoDecimals and parseLeadingNumber as their text functions, while a switch keeps JUCE's
 * own. Parsing finds where the number ends before converting it, so trailing text such as a unit
 * is ignored.
 */
#include "Parameters.h"

#include <charconv>
#include <limits>

juce::String formatTwoDecimals (double value, const char* suffix)
{
    // to_chars is locale-free and rounds on the exact binary value, ties to even.
    char digits[64];
    // 0.125 is an exact tie and gives 0.12; 0.375 gives 0.38.
    const auto result = std::to_chars (std::begin (digits), std::end (digits), value, std::chars_format::fixed, 2);
    // to_chars writes no terminating null, so the length comes from the pointer it returns.
    return juce::String (digits, (size_t) (result.ptr - digits)) + suffix;
}

namespace
{
const char* skipDigits (const char* p, const char* end)
{
    while (p != end && *p >= '0' && *p <= '9')
        ++p;
    return p;
}

/** The end of the longest prefix of [begin, end) shaped as [sign] digits [. digits] [e [sign] digits]. */
const char* endOfNumber (const char* begin, const char* end)
{
    auto p = begin;
    if (p != end && (*p == '+' || *p == '-'))
        ++p;

    const auto integerEnd = skipDigits (p, end);
    auto mantissaEnd = integerEnd;
    bool hasDigits = integerEnd != p;

    if (mantissaEnd != end && *mantissaEnd == '.')
    {
        const auto fractionEnd = skipDigits (mantissaEnd + 1, end);
        hasDigits = hasDigits || fractionEnd != mantissaEnd + 1;
        mantissaEnd = fractionEnd;
    }

    // Digits on either side of the point will do, so "5." and ".5" both pass. A lone sign or point
    // does not, and returning begin tells the caller there is no number.
    if (! hasDigits)
        return begin;

    if (mantissaEnd != end && (*mantissaEnd == 'e' || *mantissaEnd == 'E'))
    {
        auto exponent = mantissaEnd + 1;
        if (exponent != end && (*exponent == '+' || *exponent == '-'))
            ++exponent;
        const auto exponentEnd = skipDigits (exponent, end);
        // An "e" without digits after it is not an exponent: "2e-x" ends after the 2.
        if (exponentEnd != exponent)
            return exponentEnd;
    }

    return mantissaEnd;
}
} // namespace

float parseLeadingNumber (const juce::String& text)
{
    const auto utf8 = text.toStdString();
    auto begin = utf8.data();
    const auto end = begin + utf8.size();

    while (begin != end && juce::CharacterFunctions::isWhitespace ((juce::juce_wchar) (unsigned char) *begin))
        ++begin;

    const auto numberEnd = endOfNumber (begin, end);
    if (numberEnd == begin)
        return 0.0f;

    const bool negative = *begin == '-';
    // from_chars rejects a leading plus, so the sign is taken off here and put back at the end.
    const auto digitsBegin = (*begin == '+' || *begin == '-') ? begin + 1 : begin;

    double magnitude = 0.0;
    const auto result = std::from_chars (digitsBegin, numberEnd, magnitude, std::chars_format::general);

    // On this error from_chars leaves magnitude as it was, so the text must tell which way it
    // went. The leading sign is already off, so a minus still found belongs to the exponent: 1e999
    // becomes the largest double, 1e-999 becomes 0.
    if (result.ec == std::errc::result_out_of_range)
    {
        // Too large saturates (the range clamps it later), too small is zero.
        const bool exponentIsNegative = std::string_view (digitsBegin, (size_t) (numberEnd - digitsBegin)).find ("-") != std::string_view::npos;
        magnitude = exponentIsNegative ? 0.0 : std::numeric_limits<double>::max();
    }

    // Converting a double beyond float's range is undefined, so the value is limited first: 1e39
    // ends at about 3.4e38.
    const auto largestFloat = (double) std::numeric_limits<float>::max();
    const auto value = juce::jlimit (-largestFloat, largestFloat, negative ? -magnitude : magnitude);
    return (float) value;
}

namespace
{
std::unique_ptr<juce::AudioParameterFloat> makeFloatParameter (const quillmote::ParameterInfo& info)
{
    // The lambda keeps this pointer, not a copy of the text, so the suffix must outlive the
    // parameter; the table's string literals do.
    const auto suffix = info.textSuffix;
    const auto attributes = juce::AudioParameterFloatAttributes()
                                .withStringFromValueFunction ([suffix] (float value, int) { return formatTwoDecimals (value, suffix); })
                                .withValueFromStringFunction ([] (const juce::String& text) { return parseLeadingNumber (text); });

    // Interval 0 means no snapping and skew 1 a linear range: for the ceiling's -32 to 0, a
    // normalised 0.75 is -8 dBFS.
    return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { info.id, 0 },
                                                        info.name,
                                                        juce::NormalisableRange<float> (info.minimum, info.maximum, 0.0f, 1.0f),
                                                        info.defaultValue,
                                                        attributes);
}

std::unique_ptr<juce::RangedAudioParameter> makeParameter (const quillmote::ParameterInfo& info)
{
    if (info.isSwitch())
        return std::make_unique<juce::AudioParameterBool> (juce::ParameterID { info.id, 0 }, info.name, info.defaultValue >= 0.5f);

    return makeFloatParameter (info);
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    for (const auto& info : quillmote::parameterTable)
        layout.add (makeParameter (info));
    return layout;
}
