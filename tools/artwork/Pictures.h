#pragma once

#include "Lettering.h"

/** The knob: a machined disc with a black rim and a pointer at 12 o'clock on a transparent square of the given side.
    The full-size picture is 364 pixels across; other sizes are the same drawing scaled. */
juce::Image drawKnobPicture (int side);

/** The 3200 x 1800 panel: brushed metal with every printed label, scale, trough, knob and the maker's mark. */
juce::Image drawBackgroundPicture (const Typefaces& typefaces);

/** The 186 x 51 BYPASS pill, dim when lit is false and glowing when it is true. */
juce::Image drawBypassPicture (const Typefaces& typefaces, bool lit);

/** The app's icon: the knob on a dark rounded plate, a square of the given side (256 for the files in resources/). */
juce::Image drawIconPicture (int side);
