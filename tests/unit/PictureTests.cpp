/*
 * Decodes the embedded PNG pictures and checks their sizes, transparency and pixels, so that
 * artwork which has moved or changed shows up as a failure. Decoding goes through JUCE's image
 * cache, and the tests only read the shared images. Places on the panel are written in layout
 * units and multiplied by 4, since the background has four pixels to the unit: 3200 by 1800 for
 * 800 by 450. Knob pointers are found by collecting bright pixels in a disc and taking their mean
 * position.
 */
#include <BinaryData.h>
#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

namespace
{
struct Picture
{
    const char* name;
    const char* data;
    int size;
    int width;
    int height;
};

// The name is more than a label for failures: the corner test leaves out the picture called
// "background".
const Picture pictures[] = {
    { "background", BinaryData::background_png, BinaryData::background_pngSize, 3200, 1800 },
    { "knob", BinaryData::knob_png, BinaryData::knob_pngSize, 364, 364 },
    { "bypass on", BinaryData::bypass_on_png, BinaryData::bypass_on_pngSize, 186, 51 },
    { "bypass off", BinaryData::bypass_off_png, BinaryData::bypass_off_pngSize, 186, 51 },
};

juce::Image decode (const char* data, int size) { return juce::ImageCache::getFromMemory (data, size); }
juce::Image background() { return decode (BinaryData::background_png, BinaryData::background_pngSize); }
juce::Image knob() { return decode (BinaryData::knob_png, BinaryData::knob_pngSize); }

// The darkest channel decides, so a strong colour such as (255, 160, 0) does not count, while
// white and light grey do. The alpha limit drops faint edge pixels.
bool isPointerBright (juce::Colour c)
{
    return c.getAlpha() > 200 && juce::jmin (c.getRed(), c.getGreen(), c.getBlue()) > 0xb0;
}

/** The bright pixels of a printed or pictured knob within a circle, as (sum of x, sum of y, count, count below centre). */
struct BrightPixels
{
    // Divide the sums by count for the mean position, after making sure that count is not zero.
    double sumX = 0.0, sumY = 0.0;
    int count = 0, belowCentre = 0;
};

// Walks the square around the disc and keeps the pixels whose middles lie within the radius.
BrightPixels brightPixelsInDisc (const juce::Image& image, juce::Point<float> centre, float radius)
{
    BrightPixels found;
    for (int y = (int) (centre.y - radius); y <= (int) (centre.y + radius); ++y)
        for (int x = (int) (centre.x - radius); x <= (int) (centre.x + radius); ++x)
            if (centre.getDistanceFrom ({ (float) x + 0.5f, (float) y + 0.5f }) < radius && isPointerBright (image.getPixelAt (x, y)))
            {
                // The half makes this the pixel's middle: columns 181 and 182 average to exactly
                // 182.0, the centre of a 364-pixel picture.
                found.sumX += x + 0.5;
                found.sumY += y + 0.5;
                ++found.count;
                found.belowCentre += (float) y + 0.5f > centre.y ? 1 : 0;
            }
    return found;
}
} // namespace

TEST (Pictures, EachDecodesToItsSizeWithAnAlphaChannel)
{
    for (const auto& picture : pictures)
    {
        SCOPED_TRACE (picture.name);
        const auto image = decode (picture.data, picture.size);
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), picture.width);
        EXPECT_EQ (image.getHeight(), picture.height);
        EXPECT_EQ (image.getFormat(), juce::Image::ARGB);
    }
}

TEST (Pictures, DecodingTheSameResourceTwiceGivesTheCachedPicture)
{
    // Compares the identity of the pixel data, not its contents, so two equal but separate
    // decodings would fail.
    EXPECT_EQ (knob().getPixelData(), knob().getPixelData());
}

TEST (Pictures, BackgroundIsOpaqueInEveryPixel)
{
    const auto image = background();
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    // Counted and checked once, so a bad picture gives one failure with a total instead of one for
    // each of 5.76 million pixels.
    int translucent = 0;
    for (int y = 0; y < pixels.height; ++y)
        for (int x = 0; x < pixels.width; ++x)
            translucent += pixels.getPixelColour (x, y).getAlpha() != 255 ? 1 : 0;
    EXPECT_EQ (translucent, 0);
}

TEST (Pictures, KnobAndButtonPicturesAreTransparentAtTheirCorners)
{
    for (const auto& picture : pictures)
    {
        if (juce::String (picture.name) == "background")
            continue;
        SCOPED_TRACE (picture.name);
        const auto image = decode (picture.data, picture.size);
        const auto right = image.getWidth() - 1, bottom = image.getHeight() - 1;
        for (auto corner : { juce::Point<int> (0, 0), { right, 0 }, { 0, bottom }, { right, bottom } })
            EXPECT_EQ (image.getPixelAt (corner.x, corner.y).getAlpha(), 0) << corner.toString();
    }
}

// The margins add up as 12 + 340 + 12 = 364. The box grows to take in each pixel that is at least
// half opaque.
TEST (Pictures, KnobDiscIsCentredWithATwelvePixelMargin)
{
    const auto image = knob();
    juce::Rectangle<int> opaque;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() >= 128)
                opaque = opaque.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : opaque.getUnion ({ x, y, 1, 1 });

    // Expanding by 2 moves the corner to 10 and the size to 344: the edge reaches two pixels past
    // the nominal disc on each side.
    EXPECT_EQ (opaque, juce::Rectangle<int> (12, 12, 340, 340).expanded (2)) << opaque.toString();
    EXPECT_EQ (image.getPixelAt (182, 182).getAlpha(), 255);
}

TEST (Pictures, KnobPointerPointsStraightUp)
{
    const auto found = brightPixelsInDisc (knob(), { 182.0f, 182.0f }, 172.0f);
    // At least 721 pixels, which keeps stray specks from passing as a pointer and the divisions
    // below from dividing by zero.
    ASSERT_GT (found.count, 8 * 90);
    EXPECT_EQ (found.belowCentre, 0);
    EXPECT_NEAR (found.sumX / found.count, 182.0, 0.25);
    // 118 is midway between 68 and 168, so the mean should lie near y = 64.
    EXPECT_NEAR (found.sumY / found.count, 182.0 - 118.0, 3.0); // the bar runs from about 68 to 168 above the centre
}

TEST (Pictures, BypassFacesAreDimWhenOffAndLitWhenOn)
{
    const auto meanBrightness = [] (const juce::Image& image)
    {
        double sum = 0.0;
        // Weighted by alpha, so transparent corners add nothing whatever colour they hold.
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                sum += image.getPixelAt (x, y).getBrightness() * image.getPixelAt (x, y).getFloatAlpha();
        return sum / (image.getWidth() * image.getHeight());
    };
    const auto on = decode (BinaryData::bypass_on_png, BinaryData::bypass_on_pngSize);
    const auto off = decode (BinaryData::bypass_off_png, BinaryData::bypass_off_pngSize);
    EXPECT_GT (meanBrightness (on), 1.5 * meanBrightness (off));

    // Both share the outline's registration: the middle of the left end is outline in each.
    EXPECT_GT (on.getPixelAt (1, 25).getAlpha(), 200);
    // Row 25 is the middle of 51 rows, numbered 0 to 50.
    EXPECT_GT (off.getPixelAt (1, 25).getAlpha(), 200);
}

TEST (Pictures, PanelPrintsNothingUnderTheBypassButton)
{
    const auto image = background();
    int brightest = 0;
    // Layout units times 4: rows 1624 to 1703 and columns 656 to 947.
    for (int y = 406 * 4; y < 426 * 4; ++y)
        for (int x = 164 * 4; x < 237 * 4; ++x)
            brightest = juce::jmax (brightest, (int) image.getPixelAt (x, y).getGreen());
    EXPECT_LT (brightest, 0x50);
}

TEST (Pictures, PrintedKnobsLieUnderTheKnobsWithTheirPointersUp)
{
    const auto image = background();
    for (auto bounds : { juce::Rectangle<float> (152, 237, 141, 141), { 350, 240, 90, 90 }, { 485, 240, 90, 90 }, { 620, 240, 90, 90 } })
    {
        SCOPED_TRACE (bounds.toString());
        const auto centre = bounds.getCentre() * 4.0f;
        // 0.45 of the width stays inside the knob's edge, which is at 0.5. For the large knob that
        // is 253.8 of 282 pixels.
        const auto found = brightPixelsInDisc (image, centre, bounds.getWidth() * 4.0f * 0.45f);
        ASSERT_GT (found.count, 100);
        EXPECT_EQ (found.belowCentre, 0);
        EXPECT_NEAR (found.sumX / found.count, centre.x, 1.0);
    }
}

TEST (Pictures, MeterTroughsLieUnderTheMeters)
{
    const auto image = background();
    for (auto top : { 96, 132, 168 })
    {
        // Each meter has two strips; for a top of 96 their middles are at 103 and 118.
        for (auto stripMiddle : { top + 7, top + 22 })
        {
            SCOPED_TRACE (stripMiddle);
            for (auto x : { 186, 300, 430, 560, 673 })
                EXPECT_EQ (image.getPixelAt (x * 4, stripMiddle * 4).getARGB(), 0xff1a1a1au) << x;
            // With the matches at 186 and 673, these two misses place the trough's ends between
            // 180 and 186 and between 673 and 679.
            EXPECT_NE (image.getPixelAt (180 * 4, stripMiddle * 4).getARGB(), 0xff1a1a1au);
            EXPECT_NE (image.getPixelAt (679 * 4, stripMiddle * 4).getARGB(), 0xff1a1a1au);
        }
    }
}
