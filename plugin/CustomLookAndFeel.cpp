/*
 * Draws a rotary slider by turning one picture about the centre of the slider's area. The default
 * constructor passes the compiled-in picture to the other one, so both leave it in the same
 * member, which drawRotarySlider only reads.
 */
#include "CustomLookAndFeel.h"

#include <BinaryData.h>

CustomLookAndFeel::CustomLookAndFeel()
    : CustomLookAndFeel (juce::ImageCache::getFromMemory (BinaryData::knob_png, BinaryData::knob_pngSize))
{
}

CustomLookAndFeel::CustomLookAndFeel (juce::Image knobPicture)
    : knobImage (std::move (knobPicture))
{
}

CustomLookAndFeel::~CustomLookAndFeel() = default;

void CustomLookAndFeel::drawRotarySlider (juce::Graphics& g,
                                          int x,
                                          int y,
                                          int width,
                                          int height,
                                          float sliderPos,
                                          float rotaryStartAngle,
                                          float rotaryEndAngle,
                                          juce::Slider&)
{
    // Without a picture the knob printed on the panel shows through, unturned.
    if (knobImage.isNull())
        return;

    const juce::Rectangle<float> area ((float) x, (float) y, (float) width, (float) height);
    // sliderPos runs from 0 to 1 along the travel. On an arc from 228 to 490 degrees, 0.5 gives
    // 359 degrees, so the picture stands almost unturned.
    const auto angle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);

    // Without this the rotation would stay on the context.
    const juce::Graphics::ScopedSaveState unturnedAfterwards (g);
    g.addTransform (juce::AffineTransform::rotation (angle, area.getCentreX(), area.getCentreY()));
    g.drawImage (knobImage, area);
}
