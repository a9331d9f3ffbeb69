#include "StereoMeter.h"

namespace
{
constexpr int segmentCount = 40;
constexpr float segmentGap = 2.0f;
constexpr float segmentInset = 3.0f;
constexpr float litOpacity = 1.0f;
constexpr float unlitOpacity = 0.18f;
const juce::Colour stripBackground (0xa6000000);
const juce::Colour reductionBlue (0xff409eff);

/** The meter's levels in words; screen readers ask for them when they read the meter, and nobody can set them. */
class LevelsInWords : public juce::AccessibilityTextValueInterface
{
public:
    explicit LevelsInWords (const StereoMeter& meterToRead)
        : meter (meterToRead)
    {
    }

    bool isReadOnly() const override { return true; }
    juce::String getCurrentValueAsString() const override { return meter.describeLevels(); }
    void setValueAsString (const juce::String&) override {}

private:
    const StereoMeter& meter;
};
} // namespace

StereoMeter::~StereoMeter() = default;

void StereoMeter::setLevels (float newLeftDb, float newRightDb)
{
    leftDb = newLeftDb;
    rightDb = newRightDb;
    repaint();
}

void StereoMeter::setRange (float newMinDb, float newMaxDb)
{
    minDb = newMinDb;
    maxDb = newMaxDb;
}

void StereoMeter::setColourMode (int newColourMode)
{
    colourMode = newColourMode;
    repaint();
}

void StereoMeter::setFillFromRight (bool shouldFillFromRight)
{
    fillFromRight = shouldFillFromRight;
    repaint();
}

void StereoMeter::setInverted (bool shouldBeInverted)
{
    inverted = shouldBeInverted;
    repaint();
}

void StereoMeter::paint (juce::Graphics& g)
{
    const auto width = getWidth();
    const auto height = getHeight();

    if (width < 20 || height < 8)
        return;

    const auto stripHeight = (float) (height - 8) * 0.5f;
    drawStrip (g, { 0.0f, 2.0f, (float) width, stripHeight }, leftDb);
    drawStrip (g, { 0.0f, (float) height - 2.0f - stripHeight, (float) width, stripHeight }, rightDb);
}

void StereoMeter::drawStrip (juce::Graphics& g, juce::Rectangle<float> area, float levelDb) const
{
    g.setColour (stripBackground);
    g.fillRoundedRectangle (area, 6.0f);

    const auto litCount = (int) std::round (litFraction (levelDb) * (float) segmentCount);

    // Forty segments and 39 gaps fill the strip's width exactly.
    const auto segmentWidth = (area.getWidth() - (float) (segmentCount - 1) * segmentGap) / (float) segmentCount;
    const auto pitch = segmentWidth + segmentGap;
    const auto drawnWidth = juce::jmax (segmentWidth, 0.0f);
    const auto drawnHeight = juce::jmax (area.getHeight() - 2.0f * segmentInset, 0.0f);

    for (int i = 0; i < segmentCount; ++i)
    {
        const auto lit = fillFromRight ? i >= segmentCount - litCount : i < litCount;
        g.setColour (segmentColour (i));
        g.setOpacity (lit ? litOpacity : unlitOpacity);
        g.fillRoundedRectangle (area.getX() + (float) i * pitch, area.getY() + segmentInset, drawnWidth, drawnHeight, 3.0f);
    }
}

float StereoMeter::litFraction (float levelDb) const
{
    // A reduction reading at or past the bottom of its range means no data, not full reduction.
    if (inverted && levelDb <= minDb)
        return 0.0f;

    const auto fraction = inverted ? (maxDb - levelDb) / (maxDb - minDb)
                                   : (levelDb - minDb) / (maxDb - minDb);
    // A NaN level from a broken signal shows as silence rather than as an undefined segment count.
    return std::isnan (fraction) ? 0.0f : juce::jlimit (0.0f, 1.0f, fraction);
}

juce::String StereoMeter::describeLevels() const
{
    const auto left = describeLevel (leftDb);
    const auto right = describeLevel (rightDb);
    return left == right ? left : "left " + left + ", right " + right;
}

juce::String StereoMeter::describeLevel (float levelDb) const
{
    // Whole decibels, and nothing the strip does not show: under the bottom of its range it lights no segment.
    const auto wholeDb = juce::roundToInt (juce::jlimit (-1000.0f, 1000.0f, levelDb));

    if (inverted)
        return std::isnan (levelDb) || levelDb <= minDb || wholeDb == 0 ? juce::String ("none") : juce::String (wholeDb) + " dB";

    if (std::isnan (levelDb) || levelDb < minDb)
        return "below " + juce::String (juce::roundToInt (minDb)) + " dBFS";

    return (wholeDb > 0 ? "+" : "") + juce::String (wholeDb) + " dBFS";
}

std::unique_ptr<juce::AccessibilityHandler> StereoMeter::createAccessibilityHandler()
{
    // The platforms' read-only element for a level is the progress bar. No value-change events are sent: at thirty
    // refreshes a second they would drown everything else; screen readers read the value when they reach the meter.
    return std::make_unique<juce::AccessibilityHandler> (*this,
                                                         juce::AccessibilityRole::progressBar,
                                                         juce::AccessibilityActions(),
                                                         juce::AccessibilityHandler::Interfaces{ std::make_unique<LevelsInWords> (*this) });
}

juce::Colour StereoMeter::segmentColour (int index) const
{
    // The alpha here is replaced by the segment's opacity when it is filled.
    constexpr float alpha = 0.95f;

    if (colourMode == 1)
        return reductionBlue.withAlpha (alpha);

    const auto t = juce::jmin ((float) index / (float) (segmentCount - 1), 1.0f);
    if (t < 0.75f)
        return juce::Colour::fromFloatRGBA (t / 0.75f, 1.0f, 0.0f, alpha);
    return juce::Colour::fromFloatRGBA (1.0f, 1.0f - (t - 0.75f) * 4.0f, 0.0f, alpha);
}
