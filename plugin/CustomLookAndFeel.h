#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Draws a rotary knob as the knob picture turned to the knob's angle; everything else is JUCE's dark V4 look. */
class CustomLookAndFeel : public juce::LookAndFeel_V4
{
public:
    /** Uses the compiled-in knob picture. */
    CustomLookAndFeel();

    /** Uses the given knob picture; a null picture makes every knob draw nothing. */
    explicit CustomLookAndFeel (juce::Image knobPicture);

    /** Releases the knob picture. */
    ~CustomLookAndFeel() override;

    /** Draws the knob picture stretched over the area and turned about its centre to the slider's angle. */
    void drawRotarySlider (juce::Graphics& g,
                           int x,
                           int y,
                           int width,
                           int height,
                           float sliderPos,
                           float rotaryStartAngle,
                           float rotaryEndAngle,
                           juce::Slider& slider) override;

private:
    juce::Image knobImage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomLookAndFeel)
};
