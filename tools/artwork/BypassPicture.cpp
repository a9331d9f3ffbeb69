/*
 * Draws a pill-shaped outline with a word centred in it on a transparent image. The word becomes
 * one path up front, so its glow and its final fill share the same shape. When lit, blurred copies
 * go down first and the crisp outline and word cover them.
 */
#include "Pictures.h"
#include "Softening.h"

juce::Image drawBypassPicture (const Typefaces& typefaces, bool lit)
{
    constexpr int width = 186;
    constexpr int height = 51;
    constexpr float outlineWidth = 3.0f;

    juce::Image picture (juce::Image::ARGB, width, height, true);
    juce::Graphics g (picture);

    // The outline touches all four edges; its ends are fully round.
    const auto pill = juce::Rectangle<float> ((float) width, (float) height).reduced (outlineWidth * 0.5f);
    const auto cornerSize = pill.getHeight() * 0.5f;
    // Capitals 15 pixels high in a height of 51 start at (51 - 15) / 2 = 18 and end at 33.
    const auto word = textOutline ("BYPASS", { typefaces.book, 15.0f, 0.32f }, (float) width * 0.5f, Align::centre, ((float) height - 15.0f) * 0.5f);

    if (lit)
    {
        // Light spills inwards from the outline and around the letters; nothing reaches outside the pill.
        juce::Path inside;
        inside.addRoundedRectangle (pill, cornerSize);
        juce::Path ring;
        juce::PathStrokeType (outlineWidth).createStrokedPath (ring, inside);

        // The clip has to end with this block, or the outline drawn later would lose its outer
        // half.
        const juce::Graphics::ScopedSaveState clipped (g);
        g.reduceClipRegion (inside);
        paintSoftened (g, ring, juce::Colour (0xffd0d0d0).withAlpha (0.45f), 4.0f, {});
        paintSoftened (g, word, juce::Colours::white.withAlpha (0.9f), 4.0f, {});
        paintSoftened (g, word, juce::Colours::white.withAlpha (0.5f), 1.5f, {});
    }

    g.setColour (juce::Colour (lit ? 0xffd0d0d0 : 0xff7e7a7a));
    g.drawRoundedRectangle (pill, cornerSize, outlineWidth);
    g.setColour (juce::Colour (lit ? 0xffc4bebe : 0xff757070));
    g.fillPath (word);
    return picture;
}
