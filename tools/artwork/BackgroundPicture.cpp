/*
 * Paints the still background of the editor: brushed metal, screws, scales, meter wells, printed
 * knobs and lettering, all in one image. The metal is computed pixel by pixel at four times the
 * editor's size, and the rest is drawn over it through a scaled graphics context, so the drawing
 * functions work in editor pixels. Most printed shapes become filled paths that pass through one
 * helper, which adds their shadow. Later layers cover earlier ones, so the order of the calls at
 * the end matters.
 */
#include "Pictures.h"
#include "Softening.h"

namespace
{
// The panel is drawn at four times the editor's size; the positions below are editor pixels.
constexpr int artScale = 4;
// With artScale this makes an image of 3200 by 1800 pixels.
constexpr int panelWidth = 800;
constexpr int panelHeight = 450;

const juce::Colour lettering (0xffd2d2d2);
const juce::Colour printing (0xffb8b8b8);
const juce::Colour troughPlate (0xff1a1a1a);

// The bounds are the knob's square in editor pixels; ticks and labels are placed from its centre.
struct KnobPlace
{
    juce::Rectangle<float> bounds;
    juce::String name, topLabel, lowLabel, highLabel;
};

// Where the editor puts its knobs and meters; the printed art lines up with these.
const KnobPlace ceilingPlace{ { 152.0f, 237.0f, 141.0f, 141.0f }, "CEILING", {}, "-32 dBFS", "0 dBFS" };
const KnobPlace smallPlaces[] = {
    { { 350.0f, 240.0f, 90.0f, 90.0f }, "DRIVE", "0 dB", "-12 dB", "12 dB" },
    { { 485.0f, 240.0f, 90.0f, 90.0f }, "COLOR", "DEFAULT", "DARK", "BRIGHT" },
    { { 620.0f, 240.0f, 90.0f, 90.0f }, "OUTPUT", "0 dB", "-12 dB", "12 dB" },
};
// The tops lie 36 pixels apart and each well is 30 high, which leaves a gap of 6 between them.
const float meterTops[] = { 96.0f, 132.0f, 168.0f };
const char* const meterNames[] = { "INPUT", "REDUCTION", "OUTPUT" };

// Degrees run clockwise from the top. The end is written as 490, which is 360 + 130, so that the
// sweep rises steadily from lower left through the top at 360 to lower right.
constexpr float sweepStartDegrees = 228.0f;
constexpr float sweepEndDegrees = 490.0f;

// Three uniforms sum to a mean of 1.5 and a standard deviation of 0.5. Shifting and doubling gives
// noise around 0 with a spread of 1, never beyond 3 either way.
float gaussianNoise (juce::Random& random)
{
    // Sum of three uniforms: close enough to Gaussian for grain, and the same on every platform.
    return (random.nextFloat() + random.nextFloat() + random.nextFloat() - 1.5f) * 2.0f;
}

/** Smooths a row of noise along its length, then rescales it to unit spread. */
void streakAlongRow (std::vector<float>& row, int halfLength, std::vector<float>& scratch)
{
    // One pass is a plain moving sum; a second one over its result weights the middle of the
    // window more and softens the streaks.
    for (int pass = 0; pass < 2; ++pass)
    {
        // The sums must read the values from before this pass, while row is being overwritten.
        scratch = row;
        float sum = 0.0f;
        const auto count = (int) row.size();
        // Starts before the row so that the window is already filled when the first value is
        // written: at i = 0 the sum holds values 0 to halfLength. One value enters and one leaves
        // per step, so the cost does not grow with the window.
        for (int i = -halfLength; i < count; ++i)
        {
            if (i + halfLength < count)
                sum += scratch[(size_t) (i + halfLength)];
            if (i - halfLength - 1 >= 0)
                sum -= scratch[(size_t) (i - halfLength - 1)];
            // Stores the sum, not the average; the rescaling below takes care of the size.
            if (i >= 0)
                row[(size_t) i] = sum;
        }
    }

    double squares = 0.0;
    for (auto value : row)
        squares += (double) value * value;
    // The root mean square, taken around zero. The row needs at least one value other than zero,
    // or the division below has no valid result.
    const auto spread = (float) std::sqrt (squares / (double) row.size());
    for (auto& value : row)
        value /= spread;
}

/** Dark brushed metal with fine horizontal grain, lighter towards the right. */
juce::Image brushedMetal (int width, int height)
{
    // The image is not cleared, since the loops below write each pixel.
    juce::Image metal (juce::Image::ARGB, width, height, false);
    juce::Image::BitmapData pixels (metal, juce::Image::BitmapData::writeOnly);
    // A fixed seed gives the same grain on each run. Adding, removing or moving a call that draws
    // from it changes all the grain that follows.
    juce::Random random (0x51a7e);
    std::vector<float> streaks ((size_t) width), scratch;
    // Loses 1.5% per row and gains fresh noise, so it wanders without running away: its spread
    // settles near 0.22 / sqrt(1 - 0.985^2), about 1.3 grey levels.
    float drift = 0.0f;

    for (int y = 0; y < height; ++y)
    {
        // Neighbouring rows share a slow drift in tone, and each row has its own offset: the brush lines.
        drift = drift * 0.985f + 0.22f * gaussianNoise (random);
        const auto rowTone = drift + 0.9f * gaussianNoise (random);

        for (auto& value : streaks)
            value = gaussianNoise (random);
        // A half length of 36 averages over 73 image pixels per pass, about 18 editor pixels.
        streakAlongRow (streaks, 36, scratch);

        // Now and then a longer, brighter scratch of the brush.
        const auto hasScratch = random.nextFloat() < 0.05f;
        // The scratch values are drawn even for rows without a scratch, so each row takes the same
        // share of the random sequence. A scratch is 300 to 1700 image pixels long and is cut off
        // at the right edge.
        const auto scratchStart = (float) random.nextInt (width);
        const auto scratchLength = 300.0f + 1400.0f * random.nextFloat();
        const auto scratchDepth = 1.5f + 3.0f * random.nextFloat();

        for (int x = 0; x < width; ++x)
        {
            // Both dimensions must be at least 2, or these divisions would be by zero.
            const auto across = (float) x / (float) (width - 1);
            const auto down = (float) y / (float) (height - 1);
            // Before the noise, the grey is 32 at the top left, 61 at the top right, 27 at the
            // bottom left and 56 at the bottom right.
            auto tone = 29.0f + 29.0f * std::pow (across, 1.2f) + 3.0f * (1.0f - down) - 2.0f * down * down;
            tone += rowTone + 2.0f * streaks[(size_t) x] + 0.5f * gaussianNoise (random);

            if (hasScratch)
            {
                // Runs from 0 to 1 along the scratch; the half sine below fades it in and out, so
                // it has no hard ends.
                const auto along = ((float) x - scratchStart) / scratchLength;
                if (along > 0.0f && along < 1.0f)
                    tone += scratchDepth * std::sin (along * juce::MathConstants<float>::pi);
            }

            // Clamped before the narrowing, because a tone outside 0 to 255 would wrap round to a
            // wrong grey.
            const auto grey = (juce::uint8) juce::jlimit (0, 255, juce::roundToInt (tone));
            pixels.setPixelColour (x, y, juce::Colour (grey, grey, grey));
        }
    }

    return metal;
}

/** Lettering printed on the panel: a faint shadow below for depth, then the ink. */
void print (juce::Graphics& g, const juce::Path& shape, juce::Colour ink)
{
    // The shadow goes first and the ink covers it, so all that shows is a rim 0.6 editor pixels,
    // or 2.4 image pixels, below the shape.
    g.setColour (juce::Colours::black.withAlpha (0.45f));
    g.fillPath (shape, juce::AffineTransform::translation (0.0f, 0.6f));
    g.setColour (ink);
    g.fillPath (shape);
}

// Uses the same clockwise degrees as the sweep constants; angles over 360 simply wrap, so 490
// gives the same point as 130.
juce::Point<float> onDial (juce::Point<float> centre, float radius, float degrees)
{
    return centre.getPointOnCircumference (radius, juce::degreesToRadians (degrees));
}

// The line is turned into the outline of its stroke, because print fills shapes and would show
// nothing for a bare line.
void printTick (juce::Graphics& g, juce::Point<float> centre, float inner, float outer, float degrees)
{
    juce::Path tick;
    tick.startNewSubPath (onDial (centre, inner, degrees));
    tick.lineTo (onDial (centre, outer, degrees));
    juce::Path stroke;
    juce::PathStrokeType (1.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded).createStrokedPath (stroke, tick);
    print (g, stroke, printing);
}

void paintFrame (juce::Graphics& g)
{
    // A soft darkening towards the edges, and a catch-light along the top edge of the plate.
    juce::ColourGradient vignette (juce::Colours::transparentBlack, 470.0f, 200.0f, juce::Colours::black.withAlpha (0.28f), -60.0f, 470.0f, true);
    // The radius is the distance between the two gradient points, about 595 pixels. The plate
    // stays clear out to 0.6 of that, about 357 pixels, and darkens beyond it.
    vignette.addColour (0.6, juce::Colours::transparentBlack);
    g.setGradientFill (vignette);
    g.fillRect (0.0f, 0.0f, (float) panelWidth, (float) panelHeight);

    g.setColour (juce::Colours::white.withAlpha (0.09f));
    g.fillRect (0.0f, 0.0f, (float) panelWidth, 0.75f);
    g.setColour (juce::Colours::black.withAlpha (0.35f));
    g.fillRect (0.0f, (float) panelHeight - 0.75f, (float) panelWidth, 0.75f);
}

void paintScrew (juce::Graphics& g, juce::Point<float> centre, float slotDegrees)
{
    const auto head = juce::Rectangle<float> (9.0f, 9.0f).withCentre (centre);
    juce::Path headShape;
    headShape.addEllipse (head);
    paintSoftened (g, headShape, juce::Colours::black.withAlpha (0.6f), 1.5f, { 0.0f, 0.8f });
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff6a6a6a), head.getX(), head.getY(), juce::Colour (0xff262626), head.getRight(), head.getBottom(), false));
    g.fillEllipse (head);
    g.setColour (juce::Colours::black.withAlpha (0.7f));
    g.drawEllipse (head, 0.5f);

    juce::Path slot;
    // The slot is centred on the origin so that the rotation below turns it about its own middle
    // before it moves to the screw.
    slot.addRoundedRectangle (-3.2f, -0.55f, 6.4f, 1.1f, 0.5f);
    g.setColour (juce::Colour (0xff121212));
    g.fillPath (slot, juce::AffineTransform::rotation (juce::degreesToRadians (slotDegrees)).translated (centre));
}

void paintTitle (juce::Graphics& g, const Typefaces& typefaces)
{
    print (g, textOutlineSpanning ("QUILLMOTE", { typefaces.book, 32.0f }, 195.0f, 613.0f, 20.0f), lettering);
}

void paintDecibelScale (juce::Graphics& g, const Typefaces& typefaces)
{
    const float tickXs[] = { 400.5f, 464.0f, 536.5f, 601.0f, 672.5f };
    const char* const labels[] = { "-32 dBFS", "-24 dBFS", "-16 dBFS", "-8 dBFS", "0 dBFS" };

    juce::Path rule;
    // The rule spans 400 to 673. The outer ticks, one pixel wide around 400.5 and 672.5, therefore
    // end flush with it.
    rule.addRectangle (400.0f, 85.0f, 273.0f, 1.0f);
    for (auto x : tickXs)
        rule.addRectangle (x - 0.5f, 85.0f, 1.0f, 5.0f);
    print (g, rule, printing);

    for (int i = 0; i < 5; ++i)
        print (g, textOutline (labels[i], { typefaces.book, 8.0f, 0.08f }, tickXs[i], Align::centre, 72.0f), printing);
}

void paintMeterWells (juce::Graphics& g, const Typefaces& typefaces)
{
    for (int i = 0; i < 3; ++i)
    {
        const auto top = meterTops[i];
        // The names are centred on the line between the two strips, 111 for the first well, and
        // moved up by 4.5, half the text size. The middle name sits one pixel lower than its
        // well's own centre line of 147.
        print (g, textOutline (meterNames[i], { typefaces.book, 9.0f, 0.2f }, 167.0f, Align::right, (i == 1 ? 148.0f : top + 15.0f) - 4.5f), lettering);

        // One rounded bar per channel strip, stacked: a flat dark plate set into the panel.
        juce::Path plate;
        // A corner radius of half the 15 pixel height makes the ends fully round.
        plate.addRoundedRectangle (183.5f, top, 492.5f, 15.0f, 7.5f);
        plate.addRoundedRectangle (183.5f, top + 15.0f, 492.5f, 15.0f, 7.5f);
        plate.setUsingNonZeroWinding (true);

        // The light copy is shifted down and the dark one up. The plate then covers both except
        // for thin edges, a dark one above and a light one below, which make it look sunken.
        g.setColour (juce::Colours::white.withAlpha (0.10f));
        g.fillPath (plate, juce::AffineTransform::translation (0.0f, 0.75f));
        g.setColour (juce::Colours::black.withAlpha (0.5f));
        g.fillPath (plate, juce::AffineTransform::translation (0.0f, -0.5f));
        g.setColour (troughPlate);
        g.fillPath (plate);
    }
}

/** The knob picture printed at the knob's place, with its soft shadow on the panel. */
void paintPrintedKnob (juce::Graphics& g, juce::Rectangle<float> bounds)
{
    // The disc is a little smaller than the knob's square, so that the shadow follows the knob and
    // not its bounds: 141 pixels lose about 4.6 on each side.
    const auto disc = bounds.reduced (bounds.getWidth() * 12.0f / 364.0f);
    juce::Path discShape;
    discShape.addEllipse (disc);
    // A wide, low shadow and then a tight, close one, both scaled with the knob so that large and
    // small knobs look lit alike.
    paintSoftened (g, discShape, juce::Colours::black.withAlpha (0.75f), bounds.getWidth() * 0.06f, { 0.0f, bounds.getWidth() * 0.05f });
    paintSoftened (g, discShape, juce::Colours::black.withAlpha (0.5f), bounds.getWidth() * 0.015f, { 0.0f, bounds.getWidth() * 0.015f });

    // Drawn at the panel's own resolution, not stretched, so the printed knob is as sharp as the rest.
    const auto pixelBounds = (bounds * (float) artScale).toNearestInt();
    // Restores the editor scale on return, so the callers can go on printing in editor pixels.
    const juce::Graphics::ScopedSaveState unscaled (g);
    // Cancels the factor of 4 so that one unit is one image pixel: the large knob at 152, 237
    // lands at 608, 948 and is drawn 564 pixels wide.
    g.addTransform (juce::AffineTransform::scale (1.0f / (float) artScale));
    g.setOpacity (1.0f); // images are drawn at the current colour's opacity
    g.drawImageAt (drawKnobPicture (pixelBounds.getWidth()), pixelBounds.getX(), pixelBounds.getY());
}

void paintCeilingKnob (juce::Graphics& g, const Typefaces& typefaces)
{
    const auto& place = ceilingPlace;
    const auto centre = place.bounds.getCentre();
    paintPrintedKnob (g, place.bounds);

    // The ticks past the top are written as 50, 90 and 130, and the last matches the sweep's end
    // of 490. They start at radius 73, just outside the knob's own 70.5.
    for (auto degrees : { 228.0f, 270.0f, 312.0f, 360.0f, 50.0f, 90.0f, 130.0f })
        printTick (g, centre, 73.0f, 82.0f, degrees);

    const TextStyle small{ typefaces.book, 8.0f, 0.08f };
    // Both labels take their x from the outer end of their tick, so they stay centred beneath it
    // if the sweep changes; their height is fixed.
    print (g, textOutline (place.lowLabel, small, onDial (centre, 82.0f, sweepStartDegrees).x, Align::centre, 372.5f), printing);
    print (g, textOutline (place.highLabel, small, onDial (centre, 82.0f, sweepEndDegrees).x, Align::centre, 372.5f), printing);
    // This name stands to the left of the knob, between x 76 and 132, and is level with its
    // centre.
    print (g, textOutlineSpanning (place.name, { typefaces.book, 10.0f }, 76.0f, 132.0f, centre.y - 5.0f), lettering);
}

void paintSmallKnob (juce::Graphics& g, const Typefaces& typefaces, const KnobPlace& place)
{
    const auto centre = place.bounds.getCentre();
    paintPrintedKnob (g, place.bounds);

    for (auto degrees : { sweepStartDegrees, 360.0f, sweepEndDegrees })
        printTick (g, centre, 50.0f, 57.0f, degrees);

    // The top label sits just clear of the top tick, which reaches up to 57 pixels above the centre.
    const TextStyle small{ typefaces.book, 8.0f, 0.08f };
    print (g, textOutline (place.topLabel, small, centre.x, Align::centre, centre.y - 57.0f - 11.5f), printing);
    // The heights of these labels and of the name are fixed positions on the panel, not offsets
    // from the knob, so the three small knobs must share one row.
    print (g, textOutline (place.lowLabel, small, onDial (centre, 57.0f, sweepStartDegrees).x, Align::centre, 330.5f), printing);
    print (g, textOutline (place.highLabel, small, onDial (centre, 57.0f, sweepEndDegrees).x, Align::centre, 330.5f), printing);
    print (g, textOutline (place.name, { typefaces.book, 10.0f, 0.2f }, centre.x, Align::centre, 351.5f), lettering);
}

void paintDivider (juce::Graphics& g)
{
    // Both ends use the printing colour at zero alpha, so the line fades out without changing its
    // hue. It holds 80% strength over the middle three fifths.
    juce::ColourGradient fade (printing.withAlpha (0.0f), 0.0f, 252.0f, printing.withAlpha (0.0f), 0.0f, 365.0f, false);
    fade.addColour (0.2, printing.withAlpha (0.8f));
    fade.addColour (0.8, printing.withAlpha (0.8f));
    g.setColour (juce::Colours::black.withAlpha (0.4f));
    g.fillRect (322.0f, 252.6f, 1.0f, 113.0f);
    g.setGradientFill (fade);
    g.fillRect (322.0f, 252.0f, 1.0f, 113.0f);
}

/** The maker's emblem: a croft's gable over three sound waves, in a ring. */
juce::Path emblem (juce::Point<float> centre, float radius)
{
    // The ring has its own path because it is stroked thinner than the gable and waves.
    juce::Path lines;
    lines.addEllipse (juce::Rectangle<float> (2.0f * radius, 2.0f * radius).withCentre (centre));

    juce::Path gable;
    gable.startNewSubPath (centre + juce::Point<float> (-0.58f * radius, -0.05f * radius));
    gable.lineTo (centre + juce::Point<float> (0.0f, -0.58f * radius));
    gable.lineTo (centre + juce::Point<float> (0.58f * radius, -0.05f * radius));

    // Lower waves are narrower, with half spans of 0.58, 0.48 and 0.38 of the radius, so they stay
    // within the ring as it curves in.
    for (int wave = 0; wave < 3; ++wave)
    {
        const auto y = centre.y + radius * (0.16f + 0.2f * (float) wave);
        const auto halfSpan = radius * (0.58f - 0.1f * (float) wave);
        const auto amplitude = radius * 0.06f;
        gable.startNewSubPath (centre.x - halfSpan, y);
        // One and a half periods over 24 straight pieces, 16 per period, which look smooth at this
        // size.
        for (int step = 1; step <= 24; ++step)
        {
            const auto along = (float) step / 24.0f;
            gable.lineTo (centre.x - halfSpan + 2.0f * halfSpan * along, y - amplitude * std::sin (along * juce::MathConstants<float>::twoPi * 1.5f));
        }
    }

    juce::Path outline;
    juce::PathStrokeType (1.1f).createStrokedPath (outline, lines);
    juce::Path strokes;
    juce::PathStrokeType (1.3f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded).createStrokedPath (strokes, gable);
    outline.addPath (strokes);
    // With non-zero winding, places where strokes overlap stay filled; the even-odd rule could
    // leave holes there.
    outline.setUsingNonZeroWinding (true);
    return outline;
}

void paintMakersMark (juce::Graphics& g, const Typefaces& typefaces)
{
    const auto mark = printing.withMultipliedBrightness (0.95f);
    print (g, emblem ({ 273.5f, 415.5f }, 16.5f), mark);
    print (g, textOutlineSpanning ("BRINDLECROFT", { typefaces.demi, 12.0f }, 300.0f, 594.0f, 400.5f), mark);
    print (g, textOutlineSpanning ("AUDIO INSTRUMENTS FOR PATIENT EARS", { typefaces.book, 5.5f }, 300.5f, 593.5f, 422.5f), mark.withAlpha (0.85f));
}
} // namespace

juce::Image drawBackgroundPicture (const Typefaces& typefaces)
{
    auto panel = brushedMetal (panelWidth * artScale, panelHeight * artScale);
    juce::Graphics g (panel);
    // From here on all coordinates are editor pixels; the metal above was made at full size.
    g.addTransform (juce::AffineTransform::scale ((float) artScale));

    // The darkening comes before any printing so that it tones the metal and not the lettering.
    paintFrame (g);
    // The slot angle follows from the position, so the four screws differ but come out the same
    // each time: about 28 degrees at the top left and 128 at the bottom right.
    for (auto corner : { juce::Point<float> (14.0f, 14.0f), { 786.0f, 14.0f }, { 14.0f, 436.0f }, { 786.0f, 436.0f } })
        paintScrew (g, corner, 25.0f + corner.x * 0.07f + corner.y * 0.11f);

    paintTitle (g, typefaces);
    paintDecibelScale (g, typefaces);
    paintMeterWells (g, typefaces);
    paintCeilingKnob (g, typefaces);
    paintDivider (g);
    for (const auto& place : smallPlaces)
        paintSmallKnob (g, typefaces, place);
    paintMakersMark (g, typefaces);
    return panel;
}
