#pragma once

#include "shared/ExitCodes.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <variant>

/** Reads a saved state block (the plug-in's own getStateInformation format) and checks it before anything of
    it is applied: a block that does not parse as a Quillmote state is refused whole. */
std::variant<juce::MemoryBlock, RenderFailure> readStateFile (const juce::File& file);

/** Why a state block is not a Quillmote state, or an empty string when it is one. */
juce::String findStateProblem (const juce::MemoryBlock& block);
