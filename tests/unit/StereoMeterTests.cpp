/*
 * Draws a StereoMeter into an off-screen image and checks the pixels and the spoken text that come
 * out, without opening a window. A meter is optionally switched to its reduction look, given a
 * left and a right level, sized and painted over a known opaque colour. The helpers from
 * MeterReading then read the lit segments along one row per channel, or the colour of a single
 * segment. Because the colour underneath is known, the tests can also tell a meter that painted
 * nothing from one that painted just its background.
 */
#include "MeterReading.h"
#include "StereoMeter.h"

#include <gtest/gtest.h>

using namespace MeterReading;

namespace
{
constexpr int meterWidth = 488;
constexpr int meterHeight = 30;

enum class Kind
{
    level,
    reduction
};

// Leaves a level meter exactly as constructed, so the level cases also pin down the default range
// of -60 to 0 dB and the default colours.
void configure (StereoMeter& meter, Kind kind)
{
    if (kind == Kind::reduction)
    {
        // A 40 dB range over 40 segments makes one segment per decibel, so 10 dB of reduction
        // lights 10.
        meter.setRange (-40.0f, 0.0f);
        meter.setColourMode (1);
        meter.setFillFromRight (true);
        meter.setInverted (true);
    }
}

juce::Image render (StereoMeter& meter, int width, int height, juce::Colour underneath)
{
    // The size has to be set before paint, which lays the meter out within its current bounds.
    meter.setSize (width, height);
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    g.fillAll (underneath);
    meter.paint (g);
    return image;
}

juce::Image renderWithLevels (Kind kind, float leftDb, float rightDb)
{
    StereoMeter meter;
    configure (meter, kind);
    meter.setLevels (leftDb, rightDb);
    return render (meter, meterWidth, meterHeight, juce::Colours::black);
}

// Compares exactly, so the colour underneath must be opaque to come back from the image unchanged.
bool drewNothing (const juce::Image& image, juce::Colour underneath)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y) != underneath)
                return false;
    return true;
}

// Any lit or unlit segment would bring in a hue, so equal red, green and blue mean that no segment
// was drawn.
bool isGreyEverywhere (const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            if (c.getRed() != c.getGreen() || c.getGreen() != c.getBlue())
                return false;
        }
    return true;
}
} // namespace

TEST (StereoMeter, LightsTheSegmentsThatItsLevelReaches)
{
    struct Case
    {
        const char* what;
        Kind kind;
        float levelDb;
        int lit;
    };
    // A level segment spans 60 / 40 = 1.5 dB: -59.25 dB lies 0.75 dB up, half a segment, and
    // rounds to 1. Reduction is inverted: -39.9 dB rounds to 0 segments from the bottom and so
    // lights all 40, while -40 dB and below count as idle and light none.
    const Case cases[] = {
        { "silence at construction", Kind::level, -100.0f, 0 },
        { "the bottom of the range", Kind::level, -60.0f, 0 },
        { "half a segment rounds up", Kind::level, -59.25f, 1 },
        { "the middle of the range", Kind::level, -30.0f, 20 },
        { "the top of the range", Kind::level, 0.0f, 40 },
        { "above 0 dBFS", Kind::level, 6.0f, 40 },
        { "not a number", Kind::level, std::numeric_limits<float>::quiet_NaN(), 0 },
        { "no reduction", Kind::reduction, 0.0f, 0 },
        { "10 dB of reduction", Kind::reduction, -10.0f, 10 },
        { "just short of the bottom", Kind::reduction, -39.9f, 40 },
        { "at the bottom", Kind::reduction, -40.0f, 0 },
        { "the idle value", Kind::reduction, -100.0f, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto image = renderWithLevels (c.kind, c.levelDb, c.levelDb);
        const auto expected = expectedPattern (c.lit, c.kind == Kind::reduction);
        EXPECT_EQ (litPattern (image, upperRow), expected);
        EXPECT_EQ (litPattern (image, lowerRow), expected);
    }
}

TEST (StereoMeter, UpperStripShowsTheLeftChannelAndLowerTheRight)
{
    // Two different levels are needed here, since the table above gives both channels the same one
    // and would pass with the strips swapped.
    const auto image = renderWithLevels (Kind::level, -30.0f, -100.0f);
    EXPECT_EQ (litPattern (image, upperRow), expectedPattern (20, false));
    EXPECT_EQ (litPattern (image, lowerRow), expectedPattern (0, false));
}

TEST (StereoMeter, LevelSegmentsRunFromGreenThroughYellowToRed)
{
    const auto image = renderWithLevels (Kind::level, 0.0f, 0.0f);
    EXPECT_EQ (segmentPixel (image, upperRow, 0).getARGB(), 0xff00ff00u);
    // Segments 29 and 30 lie either side of yellow: red has almost reached full strength at 29,
    // and green has begun to fall at 30.
    EXPECT_EQ (segmentPixel (image, upperRow, 29).getARGB(), 0xfffdff00u);
    EXPECT_EQ (segmentPixel (image, upperRow, 30).getARGB(), 0xffffeb00u);
    EXPECT_EQ (segmentPixel (image, upperRow, 39).getARGB(), 0xffff0000u);
}

TEST (StereoMeter, UnlitSegmentsShowTheirColourAtAlpha0x2E)
{
    // Over opaque black, a segment at alpha a shows each colour channel scaled by a / 255.
    const auto level = renderWithLevels (Kind::level, -100.0f, -100.0f);
    // The first segment has full green and the last full red, so the channel read back over black
    // is the alpha itself: 255 * 0x2e / 255 = 0x2e, give or take one for rounding.
    EXPECT_NEAR (segmentPixel (level, upperRow, 0).getGreen(), 0x2e, 1);
    EXPECT_NEAR (segmentPixel (level, upperRow, 39).getRed(), 0x2e, 1);

    const auto reduction = renderWithLevels (Kind::reduction, -100.0f, -100.0f);
    for (int i : { 0, 20, 39 })
        EXPECT_NEAR (segmentPixel (reduction, upperRow, i).getBlue(), 0x2e, 1) << i;
}

TEST (StereoMeter, ReductionSegmentsAreAllTheSameBlue)
{
    // -39.9 dB is used because it lights all 40 segments, where -40 dB would light none.
    const auto image = renderWithLevels (Kind::reduction, -39.9f, -39.9f);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ (segmentPixel (image, lowerRow, i).getARGB(), 0xff409effu) << i;
}

TEST (StereoMeter, MetersTooSmallToDrawLeaveTheirAreaUntouched)
{
    // One size is too narrow and the other too low, with the other dimension ample, so each limit
    // is tested by itself.
    for (auto size : { juce::Point<int> (19, 30), { 488, 7 } })
    {
        SCOPED_TRACE (size.toString());
        StereoMeter meter;
        meter.setLevels (0.0f, 0.0f);
        EXPECT_TRUE (drewNothing (render (meter, size.x, size.y, juce::Colours::white), juce::Colours::white));
    }
}

TEST (StereoMeter, NarrowOrLowMetersDrawOnlyTheStripBackgrounds)
{
    for (auto size : { juce::Point<int> (78, 30), { 488, 20 } })
    {
        SCOPED_TRACE (size.toString());
        StereoMeter meter;
        // Full level would light all the segments in colour if there were room for them.
        meter.setLevels (0.0f, 0.0f);
        const auto image = render (meter, size.x, size.y, juce::Colours::white);
        EXPECT_FALSE (drewNothing (image, juce::Colours::white));
        EXPECT_TRUE (isGreyEverywhere (image));
    }
}

TEST (StereoMeter, NewRangeShowsAtTheNextLevels)
{
    StereoMeter meter;
    meter.setLevels (-20.0f, -20.0f);
    // The range changes after the levels and the levels are not sent again. Under -60 to 0 dB, -20
    // dB would light 27 segments (26.7 rounded); under the new range it lights 20.
    meter.setRange (-40.0f, 0.0f);
    EXPECT_EQ (litPattern (render (meter, meterWidth, meterHeight, juce::Colours::black), upperRow), expectedPattern (20, false));
}

TEST (StereoMeter, ReadsItsLevelsInWholeDecibelsAndNothingTheStripDoesNotShow)
{
    constexpr auto notANumber = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* what;
        Kind kind;
        float leftDb, rightDb;
        const char* words;
    };
    // Channels are compared after rounding, so -6.0 and -6.2 merge into one reading. The limits
    // apply before it: -59.9 still reads as -60, while -60.1 is below the strip. Reduction that
    // rounds to 0, or lies at -40 or lower, reads as none, yet -39.6 reads as -40 dB.
    const Case cases[] = {
        { "two levels", Kind::level, -12.4f, -13.6f, "left -12 dBFS, right -14 dBFS" },
        { "the same on both channels", Kind::level, -6.0f, -6.2f, "-6 dBFS" },
        { "over full scale", Kind::level, 2.6f, -0.4f, "left +3 dBFS, right 0 dBFS" },
        { "one channel under the strip", Kind::level, -59.9f, -60.1f, "left -60 dBFS, right below -60 dBFS" },
        { "silence", Kind::level, -100.0f, -100.0f, "below -60 dBFS" },
        { "not a number", Kind::level, notANumber, notANumber, "below -60 dBFS" },
        { "reduction", Kind::reduction, -3.4f, -10.0f, "left -3 dB, right -10 dB" },
        { "under half a decibel of reduction", Kind::reduction, -0.4f, 0.0f, "none" },
        { "the bottom of the reduction strip", Kind::reduction, -40.0f, -39.6f, "left none, right -40 dB" },
        { "the idle value", Kind::reduction, -100.0f, notANumber, "none" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        StereoMeter meter;
        configure (meter, c.kind);
        meter.setLevels (c.leftDb, c.rightDb);
        EXPECT_EQ (meter.describeLevels(), c.words);
    }
}
