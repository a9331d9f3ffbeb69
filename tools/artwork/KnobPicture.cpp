#include "Pictures.h"
#include "Softening.h"

namespace
{
// Measures of the full-size picture, in its own pixels; every other size scales them.
constexpr float fullSide = 364.0f;
constexpr float discRadius = 172.0f;
constexpr float rimWidth = 4.0f;
constexpr float faceRadius = discRadius - rimWidth;
constexpr float chamferRadius = 156.0f;
constexpr float capRadius = 34.0f;
constexpr float pointerWidth = 8.0f;
constexpr float pointerLength = 100.0f;

float smoothStep (float edge0, float edge1, float x)
{
    const auto t = juce::jlimit (0.0f, 1.0f, (x - edge0) / (edge1 - edge0));
    return t * t * (3.0f - 2.0f * t);
}

/** Tone offsets of the lathe's concentric rings, one random value per ring; enough rings for the finest spacing used. */
std::vector<float> latheRings()
{
    juce::Random random (0x4b6e6f62);
    std::vector<float> rings ((size_t) discRadius * 4);
    for (auto& ring : rings)
        ring = random.nextFloat() * 2.0f - 1.0f;
    return rings;
}

float ringTone (const std::vector<float>& rings, float radius)
{
    const auto index = juce::jlimit (0.0f, (float) rings.size() - 2.0f, radius);
    const auto below = (size_t) index;
    const auto fraction = index - (float) below;
    return rings[below] + (rings[below + 1] - rings[below]) * fraction;
}

/** Grey level of the knob's face at a radius (full-size pixels) and an angle clockwise from 12 o'clock. */
float faceTone (const std::vector<float>& rings, float radius, float angle, float pixel)
{
    // Spun metal catches the light in two opposite lobes; the light comes from the upper left.
    const auto lobes = std::cos (2.0f * angle + juce::MathConstants<float>::halfPi);
    const auto sheen = std::copysign (std::pow (std::abs (lobes), 1.6f), lobes);
    const auto lathe = 3.2f * ringTone (rings, radius * 1.7f) + 1.6f * ringTone (rings, radius * 0.35f + 400.0f);
    const auto face = 62.0f + 15.0f * sheen + lathe;

    // The outer chamfer faces upwards, so it is lit at the top and shaded at the bottom.
    const auto chamfer = 64.0f + 14.0f * std::cos (angle) + 1.5f * ringTone (rings, radius * 2.3f);

    // The centre cap is dished: its sheen runs the other way.
    const auto cap = 56.0f - 8.0f * sheen + 1.2f * ringTone (rings, radius * 3.1f);

    const auto intoChamfer = smoothStep (chamferRadius - pixel, chamferRadius + pixel, radius);
    const auto intoCap = 1.0f - smoothStep (capRadius - pixel, capRadius + pixel, radius);
    auto tone = face + (chamfer - face) * intoChamfer;
    tone += (cap - tone) * intoCap;

    // A fine groove where the chamfer begins and another around the cap.
    const auto groove = [&] (float at)
    { return 1.0f - smoothStep (0.0f, 1.2f * pixel, std::abs (radius - at)); };
    tone -= 22.0f * groove (chamferRadius - 1.0f) + 16.0f * groove (capRadius);
    tone += 10.0f * groove (chamferRadius + 0.6f) * (0.5f + 0.5f * std::cos (angle));
    return tone;
}
} // namespace

juce::Image drawKnobPicture (int side)
{
    const auto scale = (float) side / fullSide;
    const auto centre = (float) side * 0.5f;
    const auto pixel = 1.0f / scale; // one output pixel in full-size units
    const auto rings = latheRings();

    juce::Image picture (juce::Image::ARGB, side, side, true);
    {
        juce::Image::BitmapData pixels (picture, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < side; ++y)
        {
            for (int x = 0; x < side; ++x)
            {
                const auto dx = (float) x + 0.5f - centre;
                const auto dy = (float) y + 0.5f - centre;
                const auto radius = std::sqrt (dx * dx + dy * dy) / scale;

                if (radius > faceRadius + 1.0f)
                    continue;

                const auto angle = std::atan2 (dx, -dy);
                const auto grey = (juce::uint8) juce::jlimit (0, 255, juce::roundToInt (faceTone (rings, radius, angle, pixel)));
                pixels.setPixelColour (x, y, juce::Colour (grey, grey, grey));
            }
        }
    }

    juce::Graphics g (picture);
    const auto at = [&] (float fullSizeLength)
    { return fullSizeLength * scale; };

    // The pointer is inlaid: a soft dark edge under it, then the bar.
    const juce::Rectangle<float> pointer (centre - at (pointerWidth * 0.5f), centre - at (faceRadius), at (pointerWidth), at (pointerLength));
    juce::Path pointerShape;
    pointerShape.addRoundedRectangle (pointer, at (1.5f));
    {
        juce::Graphics::ScopedSaveState insideDisc (g);
        juce::Path face;
        face.addEllipse (juce::Rectangle<float> (at (faceRadius) * 2.0f, at (faceRadius) * 2.0f).withCentre ({ centre, centre }));
        g.reduceClipRegion (face);
        paintSoftened (g, pointerShape, juce::Colours::black.withAlpha (0.55f), at (2.0f), { 0.0f, at (1.5f) });
    }
    g.setColour (juce::Colour (0xffd5d5d5));
    g.fillPath (pointerShape);

    // The black rim, with a faint catch-light along its inner edge at the top.
    const auto rimBounds = juce::Rectangle<float> (at (discRadius - rimWidth * 0.5f) * 2.0f, at (discRadius - rimWidth * 0.5f) * 2.0f).withCentre ({ centre, centre });
    g.setColour (juce::Colours::black);
    g.drawEllipse (rimBounds, at (rimWidth));

    const auto innerEdge = juce::Rectangle<float> (at (faceRadius - 0.8f) * 2.0f, at (faceRadius - 0.8f) * 2.0f).withCentre ({ centre, centre });
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.22f), centre, innerEdge.getY(), juce::Colours::white.withAlpha (0.0f), centre, centre, false));
    g.drawEllipse (innerEdge, at (1.2f));
    return picture;
}
