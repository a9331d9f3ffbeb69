#include "Pictures.h"

juce::Image drawIconPicture (int side)
{
    const auto size = (float) side;
    juce::Image picture (juce::Image::ARGB, side, side, true);
    juce::Graphics g (picture);

    // A dark plate with rounded corners, lit from the top left like the panel, so that the grey knob stands out on
    // light and dark desktops alike.
    const auto plate = juce::Rectangle<float> (size, size).reduced (size * 0.03f);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff3a3a3a), plate.getX(), plate.getY(), juce::Colour (0xff121212),
                                             plate.getRight(), plate.getBottom(), false));
    g.fillRoundedRectangle (plate, size * 0.18f);

    const auto knobSide = juce::roundToInt (size * 0.78f);
    const auto knobOrigin = (side - knobSide) / 2;
    g.drawImageAt (drawKnobPicture (knobSide), knobOrigin, knobOrigin);
    return picture;
}
