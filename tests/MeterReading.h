#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>

/** Reads a 488 x 30 meter strip back from its pixels, as the tests see it. */
namespace MeterReading
{
/** Rows through the middle of the upper (left channel) and lower (right channel) strip's segments. */
constexpr int upperRow = 7;
constexpr int lowerRow = 22;

/** Paints a component on opaque black, where a segment's brightness shows its opacity directly. */
inline juce::Image renderOnBlack (juce::Component& component)
{
    juce::Image image (juce::Image::ARGB, component.getWidth(), component.getHeight(), true);
    juce::Graphics g (image);
    g.fillAll (juce::Colours::black);
    component.paintEntireComponent (g, true);
    return image;
}

/** The pixel in the middle of one segment of a strip. */
inline juce::Colour segmentPixel (const juce::Image& image, int row, int segment)
{
    return image.getPixelAt ((int) ((float) segment * 12.25f + 5.125f), row);
}

/** The 40 segments of one strip as '#' (lit) and '.' (unlit), left to right. */
inline std::string litPattern (const juce::Image& image, int row)
{
    std::string pattern;
    for (int i = 0; i < 40; ++i)
    {
        const auto c = segmentPixel (image, row, i);
        pattern += juce::jmax (c.getRed(), c.getGreen(), c.getBlue()) > 128 ? '#' : '.';
    }
    return pattern;
}

/** The pattern of a strip with the given number of lit segments at its left or right end. */
inline std::string expectedPattern (int lit, bool fromRight)
{
    return fromRight ? std::string ((size_t) (40 - lit), '.') + std::string ((size_t) lit, '#')
                     : std::string ((size_t) lit, '#') + std::string ((size_t) (40 - lit), '.');
}
} // namespace MeterReading
