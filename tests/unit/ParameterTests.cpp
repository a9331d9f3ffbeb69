/*
 * Checks the processor's five parameters through JUCE's parameter interfaces: their listing and
 * ranges, their text in both directions, and the value tree behind them. The tests that need a
 * processor build their own, so no setting carries over from one to the next. The text conversions
 * run over tables of cases, first in the locale in force and again while a CommaDecimalLocale
 * object is alive. That object changes the locale of the whole process and puts the former one
 * back when it goes out of scope.
 */
#include "Parameters.h"
#include "PluginProcessor.h"

#include <clocale>
#include <gtest/gtest.h>

namespace
{
// Throws instead of returning null, so a misspelt id fails its test with the id in the message.
// The reference belongs to the processor and must not outlive it.
juce::RangedAudioParameter& parameter (QuillmoteAudioProcessor& processor, const char* id)
{
    auto* found = processor.apvts.getParameter (id);
    if (found == nullptr)
        throw std::runtime_error (std::string ("no parameter ") + id);
    return *found;
}

/** Switches the C library to a locale that writes decimals with a comma, where one is installed. */
class CommaDecimalLocale
{
public:
    CommaDecimalLocale()
    {
        // A null name only asks for the current locale. The answer is copied because a later
        // setlocale call may overwrite the C library's own string.
        previous = std::setlocale (LC_ALL, nullptr);
        // Being installed is not enough: C.UTF-8, for one, writes a point, so the decimal sign is
        // checked before a name is accepted.
        for (const auto* name : { "de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "C.UTF-8", "German_Germany", "French_France" })
            if (std::setlocale (LC_ALL, name) != nullptr && *std::localeconv()->decimal_point == ',')
                return;
        // No name gave a comma, but one may still have been switched to on the way, so the former
        // locale is put back.
        std::setlocale (LC_ALL, previous.c_str());
    }

    ~CommaDecimalLocale() { std::setlocale (LC_ALL, previous.c_str()); }

    // Asks the locale now in force, so it is false when the constructor found no suitable one.
    bool isActive() const { return *std::localeconv()->decimal_point == ','; }

private:
    std::string previous;
};
} // namespace

// What a parameter should report, in plain units and not in the host's 0 to 1 range.
struct ParameterDescription
{
    const char* id;
    const char* name;
    float minimum;
    float maximum;
    float defaultValue;
    const char* defaultText;
};

TEST (Parameters, AreListedInOrderWithTheirNamesRangesAndDefaults)
{
    // Rows are matched by position, so changing the order of the processor's parameters fails here
    // even when nothing else differs.
    const ParameterDescription expected[] = {
        { "ceiling", "Ceiling", -32.0f, 0.0f, 0.0f, "0.00 dBFS" },
        { "drive", "Drive", -12.0f, 12.0f, 0.0f, "0.00 dB" },
        { "output", "Output", -12.0f, 12.0f, 0.0f, "0.00 dB" },
        { "color", "Color", 0.0f, 1.0f, 0.5f, "0.50" },
        { "bypass", "Bypass", 0.0f, 1.0f, 0.0f, "Off" },
    };

    QuillmoteAudioProcessor processor;
    const auto& parameters = processor.getParameters();
    // Stops the test before the loop could index past the end of a shorter list.
    ASSERT_EQ (parameters.size(), 5);

    for (int index = 0; index < 5; ++index)
    {
        SCOPED_TRACE (expected[index].id);
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameters[index]);
        ASSERT_NE (ranged, nullptr);

        EXPECT_EQ (ranged->getParameterID(), expected[index].id);
        EXPECT_EQ (ranged->getName (100), expected[index].name);
        // The unit is already part of the value's text, as in "0.00 dBFS"; a label as well would
        // let a host show it twice.
        EXPECT_TRUE (ranged->getLabel().isEmpty());
        EXPECT_EQ (ranged->getNormalisableRange().start, expected[index].minimum);
        EXPECT_EQ (ranged->getNormalisableRange().end, expected[index].maximum);
        // getDefaultValue is normalised. For drive, 0 dB is 0.5, and -12 + 0.5 * 24 gives 0 again.
        EXPECT_EQ (ranged->convertFrom0to1 (ranged->getDefaultValue()), expected[index].defaultValue);
        EXPECT_EQ (ranged->getCurrentValueAsText(), expected[index].defaultText);
        EXPECT_TRUE (ranged->isAutomatable());
        EXPECT_FALSE (ranged->isMetaParameter());
        EXPECT_EQ (ranged->getVersionHint(), 0);
    }

    // Color has the same range of 0 to 1, so only the type tells the switch from a continuous
    // parameter.
    EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (parameters[4]), nullptr);
    EXPECT_EQ (processor.getParameterTree().getSubgroups (false).size(), 0);
}

TEST (Parameters, FloatRangesAreLinearAndNeverSnapped)
{
    QuillmoteAudioProcessor processor;
    auto& ceiling = parameter (processor, "ceiling");

    // The default of 0 dBFS is the top of the range, hence 1 and not 0.
    EXPECT_EQ (ceiling.getDefaultValue(), 1.0f);
    EXPECT_EQ (ceiling.getText (0.5f, 0), "-16.00 dBFS");
    // The plain value is -28.064, which a range with a coarse step would have rounded.
    EXPECT_FLOAT_EQ (ceiling.convertFrom0to1 (0.123f), -32.0f + 0.123f * 32.0f);
    EXPECT_EQ (ceiling.getNormalisableRange().interval, 0.0f);
    EXPECT_EQ (ceiling.getNormalisableRange().skew, 1.0f);
}

struct ValueToTextCase
{
    const char* id;
    float value;
    const char* text;
};

class ValueToText : public testing::TestWithParam<ValueToTextCase>
{
};

// Plain values are normalised first, because getText expects 0 to 1.
TEST_P (ValueToText, WritesTwoDecimalsAndTheUnit)
{
    QuillmoteAudioProcessor processor;
    const auto& textCase = GetParam();
    auto& target = parameter (processor, textCase.id);

    EXPECT_EQ (target.getText (target.convertTo0to1 (textCase.value), 0), textCase.text);

    // Declared after the first check so that it affects only the second. With no comma locale
    // installed, the second check repeats the first.
    CommaDecimalLocale commaLocale;
    // The length limit of 3 is shorter than "-32.00 dBFS", yet the whole text is expected: the
    // limit does not cut it.
    EXPECT_EQ (target.getText (target.convertTo0to1 (textCase.value), 3), textCase.text) << "under a comma-decimal locale";
}

// 0.125 and 0.375 are exact in binary and lie midway between two results, so they go to the even
// digit: 0.12 and 0.38. Small negative values keep their minus sign.
INSTANTIATE_TEST_SUITE_P (Parameters,
                          ValueToText,
                          testing::Values (ValueToTextCase { "ceiling", -32.0f, "-32.00 dBFS" },
                                           ValueToTextCase { "ceiling", -6.5f, "-6.50 dBFS" },
                                           ValueToTextCase { "ceiling", -0.001f, "-0.00 dBFS" },
                                           ValueToTextCase { "drive", 12.0f, "12.00 dB" },
                                           ValueToTextCase { "drive", -0.001f, "-0.00 dB" },
                                           ValueToTextCase { "output", -3.3f, "-3.30 dB" },
                                           ValueToTextCase { "color", 0.5f, "0.50" },
                                           ValueToTextCase { "color", 0.125f, "0.12" },
                                           ValueToTextCase { "color", 0.375f, "0.38" },
                                           ValueToTextCase { "bypass", 1.0f, "On" },
                                           ValueToTextCase { "bypass", 0.0f, "Off" }));

// A tie exists only where the stored value is exactly midway, as 0.125 is. Otherwise the nearest
// result wins, whatever the decimal spelling suggests.
TEST (Parameters, FormattingRoundsOnTheExactBinaryValue)
{
    EXPECT_EQ (formatTwoDecimals (0.125, ""), "0.12");
    EXPECT_EQ (formatTwoDecimals (0.135, ""), "0.14"); // 0.135 is stored slightly above
    EXPECT_EQ (formatTwoDecimals (2.675, " dB"), "2.67 dB"); // 2.675 is stored slightly below
    EXPECT_EQ (formatTwoDecimals (-0.004, ""), "-0.00");
}

struct TextToValueCase
{
    const char* id;
    const char* text;
    float value;
};

class TextToValue : public testing::TestWithParam<TextToValueCase>
{
};

TEST_P (TextToValue, ReadsTheLeadingNumberAndClampsIt)
{
    QuillmoteAudioProcessor processor;
    const auto& textCase = GetParam();
    auto& target = parameter (processor, textCase.id);

    // getValueForText returns a normalised value, and the way back to plain units may lose the
    // last bits, hence the tolerant comparison.
    EXPECT_FLOAT_EQ (target.convertFrom0to1 (target.getValueForText (textCase.text)), textCase.value);

    CommaDecimalLocale commaLocale;
    EXPECT_FLOAT_EQ (target.convertFrom0to1 (target.getValueForText (textCase.text)), textCase.value) << "under a comma-decimal locale";
}

// "3,5" must give 3 even where the locale's decimal sign is a comma. Overflow clamps, so "-1e999"
// gives -32, but "nan", "-inf" and text without a number count as 0. That is zero and not the
// default: "abc" gives color 0, though its default is 0.5.
INSTANTIATE_TEST_SUITE_P (Parameters,
                          TextToValue,
                          testing::Values (TextToValueCase { "ceiling", "-3", -3.0f },
                                           TextToValueCase { "ceiling", "-3 dBFS", -3.0f },
                                           TextToValueCase { "ceiling", "  -6.5dBFS", -6.5f },
                                           TextToValueCase { "ceiling", "abc", 0.0f },
                                           TextToValueCase { "ceiling", "-40", -32.0f },
                                           TextToValueCase { "ceiling", "-1e1", -10.0f },
                                           TextToValueCase { "ceiling", "-1e999", -32.0f },
                                           TextToValueCase { "ceiling", "nan", 0.0f },
                                           TextToValueCase { "drive", "20 dB", 12.0f },
                                           TextToValueCase { "drive", "+4.25", 4.25f },
                                           TextToValueCase { "drive", ".5", 0.5f },
                                           TextToValueCase { "drive", "-inf", 0.0f },
                                           TextToValueCase { "output", "1e-999", 0.0f },
                                           TextToValueCase { "output", "3,5", 3.0f },
                                           TextToValueCase { "color", "abc", 0.0f },
                                           TextToValueCase { "color", "0.75 bright", 0.75f },
                                           TextToValueCase { "bypass", "yes", 1.0f },
                                           TextToValueCase { "bypass", "TRUE", 1.0f },
                                           TextToValueCase { "bypass", "On", 1.0f },
                                           TextToValueCase { "bypass", "off", 0.0f },
                                           TextToValueCase { "bypass", "0", 0.0f },
                                           TextToValueCase { "bypass", "7", 1.0f }));

// The locale checks above pass unnoticed where no comma locale exists; the skip makes that visible
// in the results.
TEST (Parameters, CommaDecimalLocaleIsAvailableForTheLocaleCases)
{
    CommaDecimalLocale commaLocale;
    if (! commaLocale.isActive())
        GTEST_SKIP() << "no comma-decimal locale installed (install locales-all)";
    EXPECT_EQ (formatTwoDecimals (-6.5, ""), "-6.50");
}

TEST (Parameters, TreeHoldsOneChildPerParameterInIdOrder)
{
    QuillmoteAudioProcessor processor;
    const auto& tree = processor.apvts.state;

    EXPECT_EQ (tree.getType().toString(), "PARAMS");
    EXPECT_EQ (tree.getNumProperties(), 0);
    ASSERT_EQ (tree.getNumChildren(), 5);

    // Alphabetical by id, unlike the parameter list, which starts with ceiling.
    const char* expectedOrder[] = { "bypass", "ceiling", "color", "drive", "output" };
    for (int index = 0; index < 5; ++index)
    {
        EXPECT_EQ (tree.getChild (index).getType().toString(), "PARAM");
        EXPECT_EQ (tree.getChild (index)["id"].toString(), expectedOrder[index]);
    }
}
