/*
 * Builds and parses .vstpreset bytes in memory, and adds or strips the trailer after a processor's
 * state. To write, values go through componentState and the result to writePresetFile; to read,
 * readPresetFile yields a component state that processorBlockOf cuts back to the processor's
 * block. Writer and reader share the size constants below, so a change of layout has to reach
 * both. Refusals come back as text that completes a sentence about the file.
 */
#include "Vst3PresetFile.h"

#include <cctype>
#include <cstring>

namespace quillmote::vst3
{
namespace
{
constexpr size_t idSize = 4, classIdSize = 32;
// 4 + 4 + 32 + 8 = 48 bytes. The writer puts the first chunk right after them, and the reader
// refuses a chunk or list that starts earlier.
constexpr size_t headerSize = idSize + 4 + classIdSize + 8;
constexpr size_t entrySize = idSize + 8 + 8;
// The SDK's own reader stops at this many entries.
constexpr int32_t largestEntryCount = 128;
constexpr int32_t formatVersion = 1;
// JUCE's VST3 wrapper ends every state with this name, after an empty private section and its size.
constexpr const char* wrapperTrailerName = "JUCEPrivateData";

void appendInt32 (juce::MemoryOutputStream& out, int32_t value) { out.writeInt (value); }
void appendInt64 (juce::MemoryOutputStream& out, int64_t value) { out.writeInt64 (value); }

int32_t readInt32 (const uint8_t* at) { return (int32_t) juce::ByteOrder::littleEndianInt (at); }
int64_t readInt64 (const uint8_t* at) { return (int64_t) juce::ByteOrder::littleEndianInt64 (at); }

// 31 bytes: two 64-bit zeros and the 15 letters of the name, without a terminating zero. The size
// sits directly before the name, where processorBlockOf looks for it.
juce::MemoryBlock wrapperTrailer()
{
    juce::MemoryOutputStream out;
    appendInt64 (out, 0); // the private section's lead-in
    appendInt64 (out, 0); // its size: empty, as the plug-in has a bypass parameter of its own
    out.write (wrapperTrailerName, std::strlen (wrapperTrailerName));
    return out.getMemoryBlock();
}

/** A chunk ID for a message: its four bytes, any that is not printable as '?'. */
std::string chunkName (const uint8_t* id)
{
    std::string name;
    for (size_t i = 0; i < idSize; ++i)
        name += std::isprint (id[i]) ? (char) id[i] : '?';
    return "'" + name + "'";
}

bool isHexDigits (const uint8_t* text, size_t length)
{
    for (size_t i = 0; i < length; ++i)
        if (! std::isxdigit (text[i]))
            return false;
    return true;
}
} // namespace

juce::MemoryBlock componentState (const lv2::ParameterValues& values)
{
    auto state = lv2::writeStateBlock (values);
    state.append (wrapperTrailer().getData(), wrapperTrailer().getSize());
    return state;
}

// Recognises the trailer by the name at the very end; a state that ends otherwise comes back
// whole. With an empty private section, a state of 131 bytes gives back its first 100.
juce::MemoryBlock processorBlockOf (const juce::MemoryBlock& componentState)
{
    const auto trailer = wrapperTrailer();
    const auto size = componentState.getSize();
    const auto* bytes = static_cast<const uint8_t*> (componentState.getData());
    const auto nameLength = std::strlen (wrapperTrailerName);
    if (size < nameLength + 8 || std::memcmp (bytes + size - nameLength, wrapperTrailerName, nameLength) != 0)
        return componentState;

    // The private section's size, read as the wrapper reads it, and bounded by what lies before it.
    const auto privateSize = (uint64_t) readInt64 (bytes + size - nameLength - 8);
    const auto trailerSize = nameLength + 8 + 8;
    if (privateSize > size - trailerSize)
        return componentState;
    return juce::MemoryBlock (bytes, size - trailerSize - (size_t) privateSize);
}

juce::MemoryBlock writePresetFile (const juce::MemoryBlock& componentState)
{
    juce::MemoryOutputStream out;
    out.write ("VST3", idSize);
    appendInt32 (out, formatVersion);
    out.write (processorClassId, classIdSize);
    const auto componentOffset = (int64_t) headerSize;
    const auto componentSize = (int64_t) componentState.getSize();
    // A state of 100 bytes puts the list at 48 + 100 = 148, and the finished file is 148 + 4 + 4 +
    // 2 * 20 = 196 bytes long.
    const auto listOffset = componentOffset + componentSize;
    appendInt64 (out, listOffset);
    out.write (componentState.getData(), componentState.getSize());

    // The list: the component state, then the controller's, which is empty (the processor's state holds it all).
    out.write ("List", idSize);
    appendInt32 (out, 2);
    out.write ("Comp", idSize);
    appendInt64 (out, componentOffset);
    appendInt64 (out, componentSize);
    out.write ("Cont", idSize);
    appendInt64 (out, listOffset);
    appendInt64 (out, 0);
    return out.getMemoryBlock();
}

bool looksLikePresetFile (const void* data, size_t size)
{
    return size >= idSize && std::memcmp (data, "VST3", idSize) == 0;
}

std::variant<PresetFile, std::string> readPresetFile (const void* data, size_t size)
{
    const auto* bytes = static_cast<const uint8_t*> (data);
    if (! looksLikePresetFile (data, size))
        return std::string ("it does not begin as a VST 3 preset file does");
    if (size < headerSize)
        return std::string ("its header is cut short");

    const auto version = readInt32 (bytes + idSize);
    // Versions above 1 are accepted and read with the same layout.
    if (version < 1)
        return "its format version is " + std::to_string (version);
    if (! isHexDigits (bytes + idSize + 4, classIdSize))
        return std::string ("its class ID is not 32 hexadecimal digits");
    PresetFile preset;
    preset.classId.assign (reinterpret_cast<const char*> (bytes + idSize + 4), classIdSize);

    const auto listOffset = readInt64 (bytes + idSize + 4 + classIdSize);
    // The header check above keeps the subtraction from wrapping, and negative offsets are refused
    // before the cast. Eight bytes must remain for the list's ID and count: in a file of 196 bytes
    // the last offset accepted is 188.
    if (listOffset < (int64_t) headerSize || (uint64_t) listOffset > size - idSize - 4)
        return "its chunk list lies at " + std::to_string (listOffset) + ", outside the file's " + std::to_string (size) + " bytes";

    const auto* list = bytes + listOffset;
    if (std::memcmp (list, "List", idSize) != 0)
        return std::string ("it has no chunk list where its header says");
    const auto count = readInt32 (list + idSize);
    // Whole entries that fit after the count: (196 - 148 - 4 - 4) / 20 = 2 in the example of
    // writePresetFile.
    const auto room = (size - (size_t) listOffset - idSize - 4) / entrySize;
    if (count < 1 || count > largestEntryCount || (size_t) count > room)
        return "its chunk list counts " + std::to_string (count) + " chunks, which the file does not hold";

    for (int32_t index = 0; index < count; ++index)
    {
        const auto* entry = list + idSize + 4 + (size_t) index * entrySize;
        const auto offset = readInt64 (entry + idSize);
        const auto chunkSize = readInt64 (entry + idSize + 8);
        // Compares the size with what is left after the offset instead of adding the two, as the
        // sum of two large values could overflow.
        if (offset < (int64_t) headerSize || chunkSize < 0 || (uint64_t) offset > size || (uint64_t) chunkSize > size - (uint64_t) offset)
            return "its chunk " + chunkName (entry) + " runs past the end of the file";
        // The first Comp chunk with any content wins; later ones are still checked for their
        // bounds but not copied.
        if (std::memcmp (entry, "Comp", idSize) == 0 && preset.componentState.isEmpty())
            preset.componentState = juce::MemoryBlock (bytes + offset, (size_t) chunkSize);
    }

    if (preset.componentState.isEmpty())
        return std::string ("it holds no processor state (no 'Comp' chunk)");
    return preset;
}
} // namespace quillmote::vst3
