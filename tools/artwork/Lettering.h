#pragma once

#include <juce_graphics/juce_graphics.h>

/** The two faces the artwork is lettered in. */
struct Typefaces
{
    /** Thin capitals: title, labels, scales, the BYPASS word. */
    juce::Typeface::Ptr book;
    /** The heavier cut for the maker's name. */
    juce::Typeface::Ptr demi;
};

/** Loads a typeface from a font file; gives a null pointer when the file cannot be read or is not a font. */
juce::Typeface::Ptr loadTypeface (const juce::File& fontFile);

/** Which part of a line of text sits on its anchor. */
enum class Align
{
    left,
    centre,
    right
};

/** How one line of lettering looks. */
struct TextStyle
{
    /** The typeface. */
    juce::Typeface::Ptr face;
    /** Height of the capitals in pixels. */
    float capHeight = 10.0f;
    /** Extra space after each letter, as a fraction of the cap height. */
    float tracking = 0.0f;
};

/** The outline of one line of text, its capitals standing between capTop and capTop + capHeight and its ink
    placed on anchorX as align says. */
juce::Path textOutline (const juce::String& text, const TextStyle& style, float anchorX, Align align, float capTop);

/** The outline of one line of text spaced out so that its ink spans exactly left to right. */
juce::Path textOutlineSpanning (const juce::String& text, const TextStyle& style, float left, float right, float capTop);
