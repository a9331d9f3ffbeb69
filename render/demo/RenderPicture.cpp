/*
 * Draws one fixed-size picture with three labelled panels (input waveform, output waveform,
 * reduction) and encodes pictures as PNG. drawRenderPicture does the layout: it cuts strips off
 * the top of one shrinking rectangle and hands each to a drawing helper, so the order of the cuts
 * is the order on screen. The helpers keep no state. Each panel spreads its whole data over its
 * full width, so the panels line up in time only when both buffers and the block list cover the
 * same stretch.
 */
#include "demo/RenderPicture.h"

namespace
{
constexpr int pictureWidth = 1200;
constexpr int waveformHeight = 260;
constexpr int reductionHeight = 180;
constexpr int labelHeight = 24;
constexpr int margin = 12;

// Waveforms are drawn from -6 to +6 dBFS in amplitude, so peaks above full scale show.
constexpr float waveformRange = 2.0f;
// The reduction panel reaches down to this many dB.
constexpr float reductionFloorDb = -24.0f;

const juce::Colour background{ 0xff15171a };
const juce::Colour panel{ 0xff1f2226 };
const juce::Colour gridLine{ 0xff33373d };
const juce::Colour inputColour{ 0xff6fa8dc };
const juce::Colour outputColour{ 0xff93c47d };
const juce::Colour reductionColour{ 0xffe69138 };
const juce::Colour ceilingColour{ 0xffcc4125 };
const juce::Colour textColour{ 0xffd9d9d9 };

void drawLabel (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& text)
{
    g.setColour (textColour);
    g.setFont (15.0f);
    g.drawText (text, area, juce::Justification::centredLeft);
}

/** Each pixel column shows the smallest and largest sample of all channels in its stretch of time. */
void drawWaveform (juce::Graphics& g, juce::Rectangle<int> area, const juce::AudioBuffer<float>& audio, juce::Colour colour, float ceilingGain)
{
    g.setColour (panel);
    g.fillRect (area);

    const auto centre = (float) area.getCentreY();
    // With 260 pixels for -2 to +2, one unit takes 65 pixels, so full scale lies 65 pixels from
    // the centre line. toY clamps larger samples to the panel's edge.
    const auto pixelsPerUnit = (float) area.getHeight() / (2.0f * waveformRange);
    const auto toY = [&] (float sample)
    { return centre - juce::jlimit (-waveformRange, waveformRange, sample) * pixelsPerUnit; };

    g.setColour (gridLine);
    g.drawHorizontalLine ((int) centre, (float) area.getX(), (float) area.getRight());
    for (const auto fullScale : { -1.0f, 1.0f })
        g.drawHorizontalLine ((int) toY (fullScale), (float) area.getX(), (float) area.getRight());

    const auto numSamples = audio.getNumSamples();
    g.setColour (colour);
    for (int column = 0; column < area.getWidth(); ++column)
    {
        // The product needs 64 bits: 2,880,000 samples (a minute at 48 kHz) times column 1000 is
        // 2.88 billion, too much for an int. Neighbouring columns share their boundary, so no
        // sample is missed or counted twice.
        const auto first = (int) ((juce::int64) numSamples * column / area.getWidth());
        const auto last = (int) ((juce::int64) numSamples * (column + 1) / area.getWidth());
        // With fewer samples than columns some stretches are empty: 100 samples over 1176 columns
        // give column 0 the range 0 to 0. An empty buffer leaves every column blank.
        if (last <= first)
            continue;

        // Starting from 0 ties each bar to the centre line: a stretch with samples between 0.2 and
        // 0.5 is drawn from 0 to 0.5.
        auto lowest = 0.0f, highest = 0.0f;
        for (int channel = 0; channel < audio.getNumChannels(); ++channel)
        {
            const auto range = juce::FloatVectorOperations::findMinAndMax (audio.getReadPointer (channel, first), last - first);
            lowest = juce::jmin (lowest, range.getStart());
            highest = juce::jmax (highest, range.getEnd());
        }

        // The extra pixel keeps silence visible, where both ends fall on the centre line.
        g.drawVerticalLine (area.getX() + column, toY (highest), toY (lowest) + 1.0f);
    }

    // Drawn last, so that the waveform does not cover the ceiling.
    g.setColour (ceilingColour);
    for (const auto sign : { -1.0f, 1.0f })
        g.drawHorizontalLine ((int) toY (sign * ceilingGain), (float) area.getX(), (float) area.getRight());
}

void drawReduction (juce::Graphics& g, juce::Rectangle<int> area, const std::vector<float>& reductionPerBlock)
{
    g.setColour (panel);
    g.fillRect (area);

    // 0 dB is the top edge and -24 dB the bottom; -6 dB gives 0.25, which is 45 of 180 pixels
    // down. Values outside that range are clamped to the nearer edge.
    const auto toY = [&] (float db)
    { return (float) area.getY() + juce::jlimit (0.0f, 1.0f, db / reductionFloorDb) * (float) area.getHeight(); };

    g.setColour (gridLine);
    // The strict comparison leaves out -24 dB, which is the panel's bottom edge, so the lines are
    // at -6, -12 and -18 dB.
    for (auto db = -6.0f; db > reductionFloorDb; db -= 6.0f)
        g.drawHorizontalLine ((int) toY (db), (float) area.getX(), (float) area.getRight());

    if (reductionPerBlock.empty())
        return;

    // Bars hang down from 0 dB, one per pixel column, showing the deepest block in that column.
    const auto numBlocks = reductionPerBlock.size();
    g.setColour (reductionColour);
    for (int column = 0; column < area.getWidth(); ++column)
    {
        const auto first = numBlocks * (size_t) column / (size_t) area.getWidth();
        // Taking at least one block leaves no gaps when there are fewer blocks than columns: 100
        // blocks over 1176 columns put block 0 in columns 0 to 11.
        const auto last = juce::jmax (first + 1, numBlocks * (size_t) (column + 1) / (size_t) area.getWidth());
        auto deepest = 0.0f;
        for (auto i = first; i < last && i < numBlocks; ++i)
            deepest = juce::jmin (deepest, reductionPerBlock[i]);

        g.drawVerticalLine (area.getX() + column, (float) area.getY(), toY (deepest));
    }
}
} // namespace

juce::Image drawRenderPicture (const juce::AudioBuffer<float>& input,
                               const juce::AudioBuffer<float>& output,
                               const std::vector<float>& reductionPerBlock,
                               float ceilingDb)
{
    // Three labels each with a margin (108), two waveforms (520), the reduction panel (180) and
    // one more margin (12) make 820 pixels. A strip added below must be added here too, or the
    // last panel is cut short.
    const auto height = 3 * (labelHeight + margin) + 2 * waveformHeight + reductionHeight + margin;
    juce::Image picture (juce::Image::RGB, pictureWidth, height, true);
    juce::Graphics g (picture);
    g.fillAll (background);

    auto area = picture.getBounds().reduced (margin);
    // The waveform panels are linear in amplitude, so the ceiling is converted from decibels: -1
    // dBFS becomes about 0.891, 58 pixels from the centre line.
    const auto ceilingGain = juce::Decibels::decibelsToGain (ceilingDb);
    const auto ceilingText = " (red: ceiling " + juce::String (ceilingDb, 1) + " dBFS; grey: 0 dBFS)";

    drawLabel (g, area.removeFromTop (labelHeight), "Input" + ceilingText);
    drawWaveform (g, area.removeFromTop (waveformHeight), input, inputColour, ceilingGain);
    area.removeFromTop (margin);

    drawLabel (g, area.removeFromTop (labelHeight), "Output");
    drawWaveform (g, area.removeFromTop (waveformHeight), output, outputColour, ceilingGain);
    area.removeFromTop (margin);

    drawLabel (g, area.removeFromTop (labelHeight), "Reduction per block (0 to " + juce::String ((int) reductionFloorDb) + " dB, lines every 6 dB)");
    drawReduction (g, area.removeFromTop (reductionHeight), reductionPerBlock);

    return picture;
}

juce::MemoryBlock encodePng (const juce::Image& picture)
{
    juce::MemoryOutputStream stream;
    juce::PNGImageFormat png;
    png.writeImageToStream (picture, stream);
    return stream.getMemoryBlock();
}
