/*
 * Draws knobs into off-screen images and measures the pixels to find where the pointer ends up.
 * drawKnob renders one slider position into a transparent image, and pointerDegrees turns that
 * image back into an angle, so no stored picture is needed. The last two tests call the drawing
 * directly, to check a missing picture and the graphics state left behind.
 */
#include "CustomLookAndFeel.h"

#include <gtest/gtest.h>

namespace
{
// The sweep passes 12 o'clock, so the end angle is the larger: 490 - 360 = 130 degrees, after a
// turn of 262.
const float startAngle = juce::degreesToRadians (228.0f);
const float endAngle = juce::degreesToRadians (490.0f);

/** Direction of the knob's pointer about a centre, in degrees clockwise from 12 o'clock (0 to 360), from the
    centroid of its bright pixels; NaN when there are none. */
double pointerDegrees (const juce::Image& image, juce::Point<float> centre)
{
    double sumX = 0.0, sumY = 0.0, weight = 0.0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            // The smallest channel is high just for near-white pixels; a saturated colour scores
            // low, however vivid it is.
            const auto brightness = juce::jmin (c.getRed(), c.getGreen(), c.getBlue());
            if (c.getAlpha() > 200 && brightness > 0xb0)
            {
                sumX += (x + 0.5 - centre.x) * brightness;
                sumY += (y + 0.5 - centre.y) * brightness;
                weight += brightness;
            }
        }

    if (weight == 0.0)
        return std::numeric_limits<double>::quiet_NaN();

    // Image y grows downwards, so -sumY points up, and passing x first makes angles grow clockwise
    // from the top. A pointer at 228 degrees comes out as -132 and is lifted by 360. Dividing by
    // weight would not change the direction.
    const auto degrees = juce::radiansToDegrees (std::atan2 (sumX, -sumY));
    return degrees < 0.0 ? degrees + 360.0 : degrees;
}

juce::Image drawKnob (CustomLookAndFeel& lookAndFeel, juce::Rectangle<int> imageSize, juce::Rectangle<int> area, float sliderPos)
{
    juce::Slider slider;
    juce::Image image (juce::Image::ARGB, imageSize.getWidth(), imageSize.getHeight(), true);
    juce::Graphics g (image);
    lookAndFeel.drawRotarySlider (g, area.getX(), area.getY(), area.getWidth(), area.getHeight(), sliderPos, startAngle, endAngle, slider);
    return image;
}
} // namespace

TEST (CustomLookAndFeel, TurnsTheKnobPictureToTheSlidersAngle)
{
    struct Case
    {
        float sliderPos;
        double degrees;
    };
    // The middle of the sweep is 1 degree anticlockwise of straight up, not straight up.
    const Case cases[] = { { 0.0f, 228.0 }, { 0.5f, 359.0 }, { 1.0f, 130.0 } };

    CustomLookAndFeel lookAndFeel;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.sliderPos);
        const auto image = drawKnob (lookAndFeel, { 364, 364 }, { 364, 364 }, c.sliderPos);
        EXPECT_NEAR (pointerDegrees (image, { 182.0f, 182.0f }), c.degrees, 0.4);
    }
}

TEST (CustomLookAndFeel, TurnsAboutTheCentreOfBoundsAwayFromTheOrigin)
{
    CustomLookAndFeel lookAndFeel;
    const juce::Rectangle<int> area (40, 20, 200, 200);
    const auto image = drawKnob (lookAndFeel, { 300, 260 }, area, 0.0f);
    // The area's centre is (140, 120) but the image's is (150, 130), so turning about the wrong
    // point shows as a wrong angle.
    EXPECT_NEAR (pointerDegrees (image, area.getCentre().toFloat()), 228.0, 0.5);

    // The turned picture stays inside the disc that the bounds hold.
    float farthest = 0.0f;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > 0)
                farthest = juce::jmax (farthest, area.getCentre().toFloat().getDistanceFrom ({ x + 0.5f, y + 0.5f }));
    // Radius 100 plus one pixel for smoothed edges; a corner of the square bounds lies about 141
    // away.
    EXPECT_LE (farthest, 101.0f);
}

TEST (CustomLookAndFeel, WithoutAKnobPictureDrawsNothing)
{
    CustomLookAndFeel lookAndFeel{ juce::Image() };
    juce::Slider slider;
    juce::Image image (juce::Image::ARGB, 90, 90, false);
    image.clear (image.getBounds(), juce::Colour (0xff123456));
    juce::Graphics g (image);
    lookAndFeel.drawRotarySlider (g, 0, 0, 90, 90, 0.5f, startAngle, endAngle, slider);

    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 90; ++x)
            ASSERT_EQ (image.getPixelAt (x, y).getARGB(), 0xff123456u) << x << ", " << y;
}

TEST (CustomLookAndFeel, LeavesTheGraphicsTransformAsItFoundIt)
{
    CustomLookAndFeel lookAndFeel;
    juce::Slider slider;
    juce::Image image (juce::Image::ARGB, 141, 141, true);
    juce::Graphics g (image);
    // Clip bounds are reported in the current coordinate system, so a rotation left in place would
    // change them.
    const auto clipBefore = g.getClipBounds();

    lookAndFeel.drawRotarySlider (g, 0, 0, 141, 141, 0.0f, startAngle, endAngle, slider);
    EXPECT_EQ (g.getClipBounds(), clipBefore);

    // A square drawn afterwards lands where it was asked to, unturned.
    image.clear (image.getBounds());
    g.setColour (juce::Colours::red);
    g.fillRect (10, 10, 20, 20);
    EXPECT_EQ (image.getPixelAt (10, 10).getARGB(), 0xffff0000u);
    // The square covers pixels 10 to 29 both ways, so 29 is its last and 30 lies outside.
    EXPECT_EQ (image.getPixelAt (29, 29).getARGB(), 0xffff0000u);
    EXPECT_EQ (image.getPixelAt (30, 30).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (9, 9).getAlpha(), 0);
}
