#pragma once

#include <juce_graphics/juce_graphics.h>

/** Paints a blurred copy of a shape in one colour: a soft shadow under an object, or a glow around it.
    blurRadius is roughly the standard deviation of the blur in pixels. */
void paintSoftened (juce::Graphics& g, const juce::Path& shape, juce::Colour colour, float blurRadius, juce::Point<float> offset);
