/*
 * Paints a blurred, single-colour copy of a path. The shape is filled into a one-channel mask,
 * copied to floats, blurred along rows and columns, and written back. The mask then serves as the
 * opacity through which the colour is drawn, so the blur works on coverage alone and never sees
 * the colour.
 */
#include "Softening.h"

namespace
{
/** One pass of a running-sum box blur over count values spaced by stride; values past the ends count as zero. */
void boxBlur (float* values, int count, int stride, int halfWidth, std::vector<float>& scratch)
{
    scratch.assign ((size_t) count, 0.0f);
    const auto windowLength = (float) (2 * halfWidth + 1);
    float sum = 0.0f;

    // Preloads all but the last value of the first window; the main loop adds that one at i = 0.
    for (int i = 0; i < juce::jmin (halfWidth, count); ++i)
        sum += values[i * stride];

    for (int i = 0; i < count; ++i)
    {
        if (i + halfWidth < count)
            sum += values[(i + halfWidth) * stride];
        if (i - halfWidth - 1 >= 0)
            sum -= values[(i - halfWidth - 1) * stride];
        // The divisor stays the full window length even at the ends, so values fade out there.
        // With halfWidth 1, the input 0, 9, 0 becomes 3, 3, 3.
        scratch[(size_t) i] = sum / windowLength;
    }

    // Results are copied back only now, since the running sum still subtracts original values
    // behind the current position.
    for (int i = 0; i < count; ++i)
        values[i * stride] = scratch[(size_t) i];
}
} // namespace

void paintSoftened (juce::Graphics& g, const juce::Path& shape, juce::Colour colour, float blurRadius, juce::Point<float> offset)
{
    // A radius below one pixel still gets the smallest window, three values wide.
    const auto halfWidth = juce::jmax (1, juce::roundToInt (blurRadius));
    // Each of the three passes spreads the shape by halfWidth, so the margin must hold all three:
    // for a radius of 4 it is 14 pixels.
    const auto area = shape.getBounds().translated (offset.x, offset.y).expanded (3.0f * (float) halfWidth + 2.0f).getSmallestIntegerContainer();

    juce::Image mask (juce::Image::SingleChannel, area.getWidth(), area.getHeight(), true);
    {
        juce::Graphics maskGraphics (mask);
        maskGraphics.setColour (juce::Colours::white);
        maskGraphics.fillPath (shape, juce::AffineTransform::translation (offset.x - (float) area.getX(), offset.y - (float) area.getY()));
    }

    const auto width = area.getWidth();
    const auto height = area.getHeight();
    std::vector<float> coverage ((size_t) (width * height));
    std::vector<float> scratch;

    {
        const juce::Image::BitmapData pixels (mask, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                coverage[(size_t) (y * width + x)] = *pixels.getPixelPointer (x, y);
    }

    // Three box passes in each direction come close to a Gaussian blur.
    for (int pass = 0; pass < 3; ++pass)
    {
        for (int y = 0; y < height; ++y)
            boxBlur (coverage.data() + y * width, width, 1, halfWidth, scratch);
        // Stepping by width walks down one column of the row-by-row buffer.
        for (int x = 0; x < width; ++x)
            boxBlur (coverage.data() + x, height, width, halfWidth, scratch);
    }

    {
        juce::Image::BitmapData pixels (mask, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                *pixels.getPixelPointer (x, y) = (juce::uint8) juce::jlimit (0, 255, juce::roundToInt (coverage[(size_t) (y * width + x)]));
    }

    g.setColour (colour);
    // The last argument makes the mask's values act as alpha for the current colour.
    g.drawImageAt (mask, area.getX(), area.getY(), true);
}
