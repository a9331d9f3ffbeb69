#include "BlockSettings.h"

#include "CeilingClipper.h"
#include "ParameterTable.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace quillmote
{
BlockSettings BlockSettings::fromParameters (float ceilingDb, float driveDb, float colour, float outputDb) noexcept
{
    // Colour closer than this to neutral, or drive this close to its minimum, leaves the colour stage idle.
    constexpr auto idleThreshold = 0.0005f;

    BlockSettings settings;
    settings.ceilingGain = juce::Decibels::decibelsToGain (ceilingDb);
    settings.innerCeiling = innerCeilingRatio * settings.ceilingGain;
    settings.driveGain = juce::Decibels::decibelsToGain (driveDb);
    settings.outputGain = juce::Decibels::decibelsToGain (outputDb);
    // Neutral sits in the middle of the colour's range.
    constexpr auto neutralColour = 0.5f * (colorParameter.minimum + colorParameter.maximum);
    settings.signedColour = 2.0f * (colour - neutralColour);
    constexpr auto lowestDrive = driveParameter.minimum;
    constexpr auto driveSpan = driveParameter.maximum - driveParameter.minimum;
    settings.drivePosition = juce::jlimit (0.0f, 1.0f, (driveDb - lowestDrive) / driveSpan);
    settings.colourAmount = std::abs (settings.signedColour) * settings.drivePosition;
    settings.shaperPreGain = 2.5f * settings.colourAmount + 1.0f;
    settings.colourTrim = juce::Decibels::decibelsToGain (-3.0f * settings.colourAmount);
    settings.colourActive = std::abs (settings.signedColour) > idleThreshold && settings.drivePosition > idleThreshold;
    settings.shapesHighBand = settings.signedColour > 0.0f;
    return settings;
}
} // namespace quillmote
