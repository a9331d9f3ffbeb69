/*
 * Turns a line of text into a path sized by its capitals and placed by its ink. The outline
 * functions lay glyphs on a baseline at zero, measure them, then shift the result into place.
 * Sizing divides by a ratio measured on the letter H, which the loader has checked to be above
 * zero.
 */
#include "Lettering.h"

namespace
{
float capHeightPerFontHeight (const juce::Typeface::Ptr& face)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (juce::Font (face).withHeight (100.0f), "H", 0.0f, 0.0f);
    juce::Path outline;
    glyphs.createPath (outline);
    return outline.getBounds().getHeight() / 100.0f;
}

/** Glyphs with their baseline at y = 0, spaced by the given extra pixels. */
juce::Path spacedLine (const juce::String& text, const TextStyle& style, float extraSpacing)
{
    // If an H is 0.75 of the font height, capitals of 15 pixels need a font height of 20.
    const auto fontHeight = style.capHeight / capHeightPerFontHeight (style.face);
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (juce::Font (style.face).withHeight (fontHeight), text, 0.0f, 0.0f);

    // The shifts add up: with 5 extra pixels the second glyph moves 5 and the third 10, while the
    // first stays put.
    for (int i = 1; i < glyphs.getNumGlyphs(); ++i)
        glyphs.moveRangeOfGlyphs (i, -1, extraSpacing, 0.0f); // shifts every glyph from i to the end

    juce::Path outline;
    glyphs.createPath (outline);
    return outline;
}

juce::Path placed (juce::Path outline, float inkLeft, float capTop, const TextStyle& style)
{
    // Subtracting the left edge of the ink removes the blank space a font leaves before its first
    // letter.
    outline.applyTransform (juce::AffineTransform::translation (inkLeft - outline.getBounds().getX(),
                                                                capTop + style.capHeight));
    return outline;
}
} // namespace

juce::Typeface::Ptr loadTypeface (const juce::File& fontFile)
{
    juce::MemoryBlock fontData;

    if (! fontFile.loadFileAsData (fontData) || fontData.isEmpty())
        return nullptr;

    auto face = juce::Typeface::createSystemTypefaceFor (fontData.getData(), fontData.getSize());

    // FreeType takes any file it can open; a face without outlines for capitals is no font for lettering.
    if (face == nullptr || ! (capHeightPerFontHeight (face) > 0.0f))
        return nullptr;

    return face;
}

juce::Path textOutline (const juce::String& text, const TextStyle& style, float anchorX, Align align, float capTop)
{
    auto outline = spacedLine (text, style, style.tracking * style.capHeight);
    const auto inkWidth = outline.getBounds().getWidth();
    const auto inkLeft = align == Align::left     ? anchorX
                         : align == Align::centre ? anchorX - inkWidth * 0.5f
                                                  : anchorX - inkWidth;
    return placed (std::move (outline), inkLeft, capTop, style);
}

juce::Path textOutlineSpanning (const juce::String& text, const TextStyle& style, float left, float right, float capTop)
{
    // At least one gap, so that a single letter or empty text does not divide by zero; a single
    // letter just starts at left.
    const auto gaps = (float) juce::jmax (1, text.length() - 1);
    // The style's tracking is ignored here. Five letters 80 wide, spanning 10 to 110, get (100 -
    // 80) / 4 = 5 extra pixels per gap; text that is too wide gets a negative value and closes up.
    const auto naturalWidth = spacedLine (text, style, 0.0f).getBounds().getWidth();
    return placed (spacedLine (text, style, (right - left - naturalWidth) / gaps), left, capTop, style);
}
