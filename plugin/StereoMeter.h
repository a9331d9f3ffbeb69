#pragma once

#include "dsp/LevelMeter.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** One horizontal two-channel level meter: the left channel's strip above the right's, 40 rounded segments each. */
class StereoMeter : public juce::Component
{
public:
    /** An empty meter over -60 to 0 dB, green to red, lit from the left. */
    StereoMeter() = default;
    /** Nothing of its own to release. */
    ~StereoMeter() override;

    /** Shows new levels in dB for the left (upper) and right (lower) strip. */
    void setLevels (float newLeftDb, float newRightDb);

    /** Sets the range in dB that the strip spans; shows from the next repaint on. */
    void setRange (float newMinDb, float newMaxDb);

    /** 1 draws every segment in one blue; any other value draws the green-yellow-red ramp. */
    void setColourMode (int newColourMode);

    /** Makes the lit segments grow from the right end. */
    void setFillFromRight (bool shouldFillFromRight);

    /** Reads levels as gain reduction: 0 dB lights nothing, deeper values light more. */
    void setInverted (bool shouldBeInverted);

    /** Draws both strips. */
    void paint (juce::Graphics& g) override;

    /** Draws one strip of 40 segments over the area for a level in dB. */
    void drawStrip (juce::Graphics& g, juce::Rectangle<float> area, float levelDb) const;

    /** The levels in words, as a screen reader reads them: "left -12 dBFS, right -14 dBFS", "below -60 dBFS", "none". */
    juce::String describeLevels() const;

    /** A read-only element whose value is describeLevels(), so screen readers can reach the meter. */
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    juce::String describeLevel (float levelDb) const;
    float litFraction (float levelDb) const;
    juce::Colour segmentColour (int index) const;

    int colourMode = 0;
    bool fillFromRight = false;
    bool inverted = false;
    float minDb = -60.0f;
    float maxDb = 0.0f;
    float leftDb = quillmote::meterFloorDb;
    float rightDb = quillmote::meterFloorDb;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StereoMeter)
};
