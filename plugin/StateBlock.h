#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** The saved state's block, guarded against the junk blocks that JUCE's XML parser mishandles: a host may hand back
    any bytes, and loading them must never crash, hang or upset a parameter. Needs only juce_core, so that the LV2
    plug-in, which links no GUI code, reads blocks exactly as the VST3 does. */
namespace SavedState
{
/** The XML of a block framed as copyXmlToBinary frames it (magic, text length, text; a zero byte ends the text
    early), or nullptr when the block is not one or its text is not well-formed XML that the parser handles safely. */
std::unique_ptr<juce::XmlElement> parseBlock (const void* data, int sizeInBytes);

/** What JUCE's number reader means by a text whose exponent has more digits than its int can count (it overflows
    there): infinity for a positive exponent and zero for a negative one, with the number's sign. Nothing for any
    other text, which the reader handles itself. */
std::optional<double> valueOfOverlongExponent (const juce::String& text);

/** Frames an XML element as the VST3's state block: magic, text length, the single-line text, a zero byte. */
juce::MemoryBlock frameBlock (const juce::XmlElement& xml);
} // namespace SavedState
