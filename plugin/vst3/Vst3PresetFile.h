#pragma once

#include "lv2/StateString.h"

#include <juce_core/juce_core.h>

#include <string>
#include <variant>

// Steinberg's .vstpreset file: a header ('VST3', format version, the processor's class ID as 32 hex digits, the
// offset of the chunk list), the chunks, then the list ('List', a count, and each chunk's ID, offset and size). The
// 'Comp' chunk is the processor's state as the plug-in hands it to a host. Numbers are little-endian.
namespace quillmote::vst3
{
/** The class ID of Quillmote's VST3 processor, as a .vstpreset spells it: JUCE derives it from the manufacturer and
    plug-in codes (Brnd, Qlmt), which hosts' saved projects depend on and never change. */
inline constexpr const char* processorClassId = "ABCDEF019182FAEB42726E64516C6D74";

/** The component state the VST3 writes for the values: the processor's block and the trailer JUCE's VST3 wrapper
    appends to it (an empty private section and its name). */
juce::MemoryBlock componentState (const lv2::ParameterValues& values);

/** The processor's own block inside a component state: the state without the wrapper's trailer, when it has one. */
juce::MemoryBlock processorBlockOf (const juce::MemoryBlock& componentState);

/** A preset file with the component state, and an empty controller state, as hosts save them. */
juce::MemoryBlock writePresetFile (const juce::MemoryBlock& componentState);

/** What a preset file holds: its class ID and its component state. */
struct PresetFile
{
    std::string classId;
    juce::MemoryBlock componentState;
};

/** The preset in these bytes, or why they are not one. Every offset and size is checked against the real size. */
std::variant<PresetFile, std::string> readPresetFile (const void* data, size_t size);

/** True when the bytes begin as a .vstpreset does. */
bool looksLikePresetFile (const void* data, size_t size);
} // namespace quillmote::vst3
