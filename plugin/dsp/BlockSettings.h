#pragma once

#include "CeilingClipper.h"

namespace quillmote
{
/** The values the chain holds for one whole block, derived once from the raw parameter values. */
struct BlockSettings
{
    /** Ceiling as linear gain. */
    float ceilingGain = 1.0f;
    /** Inner ceiling, 0.5 dB under the ceiling, where the first saturator aims. */
    float innerCeiling = innerCeilingRatio;
    /** Drive as linear gain. */
    float driveGain = 1.0f;
    /** Output trim as linear gain. */
    float outputGain = 1.0f;
    /** Signed colour: -1 dark, 0 neutral, +1 bright. */
    float signedColour = 0.0f;
    /** Drive position: 0 at the lowest drive, 1 at the highest. */
    float drivePosition = 0.5f;
    /** Colour amount 0..1: how far colour sits from neutral, scaled by the drive position. */
    float colourAmount = 0.0f;
    /** Gain in front of the colour shaper. */
    float shaperPreGain = 1.0f;
    /** Gain after the colour stage that takes back part of the level it adds. */
    float colourTrim = 1.0f;
    /** Whether the colour stage runs in this block at all. */
    bool colourActive = false;
    /** Whether the colour stage shapes the band above the crossover (bright) or below it (dark). */
    bool shapesHighBand = false;

    /** The settings for raw parameter values: ceiling, drive and output in dB, colour in 0..1. */
    static BlockSettings fromParameters (float ceilingDb, float driveDb, float colour, float outputDb) noexcept;
};
} // namespace quillmote
