/*
 * Finds the chunks of WAV and AIFF files and judges whether a chunk is intact. readChunkContainer
 * settles the byte order and the audio chunk's ID from the first twelve bytes, and a ChunkWalker
 * built from that yields one chunk per call to next(). In RF64 files the walker picks up the
 * 64-bit sizes as it passes the ds64 chunk, so they apply to the chunks after it. findChunkDamage
 * starts a second walker inside a LIST chunk. All of them move the position of the one stream they
 * share.
 */
#include "input/ChunkWalker.h"

#include <limits>

namespace
{
constexpr juce::uint32 unsetSize32 = 0xffffffffu;

bool isId (const char* bytes, const char* name) { return std::memcmp (bytes, name, 4) == 0; }

// The cast to unsigned keeps sizes of 2 GiB and more from turning negative.
juce::uint32 readSize (juce::InputStream& stream, bool littleEndian)
{
    return (juce::uint32) (littleEndian ? stream.readInt() : stream.readIntBigEndian());
}
} // namespace

std::optional<ChunkContainer> readChunkContainer (juce::InputStream& stream)
{
    char header[12] = {};
    if (! stream.setPosition (0) || stream.read (header, 12) != 12)
        return std::nullopt;

    // The size in between is the whole file's, which a cut file or an unfinished recording gets wrong: unused.
    ChunkContainer container;
    const auto* form = header + 8;
    if ((isId (header, "RIFF") || isId (header, "RF64") || isId (header, "BW64")) && isId (form, "WAVE"))
    {
        // The container starts out as WAV, so only the 64-bit variants need marking here.
        container.isRf64 = ! isId (header, "RIFF");
        return container;
    }
    if (isId (header, "FORM") && (isId (form, "AIFF") || isId (form, "AIFC")))
    {
        container.kind = ChunkContainer::Kind::aiff;
        container.isAifc = isId (form, "AIFC");
        return container;
    }
    return std::nullopt;
}

juce::String Chunk::getName() const
{
    juce::String name;
    // Bytes outside printable ASCII become "?", so a damaged ID can still be shown in a message.
    for (auto c : id)
        name << (c >= 0x20 && c < 0x7f ? juce::String::charToString ((juce::juce_wchar) c) : juce::String ("?"));
    return name;
}

// A stream that reports a negative length is treated as empty, so next() yields nothing.
ChunkWalker::ChunkWalker (juce::InputStream& streamToWalk, const ChunkContainer& containerToWalk)
    : stream (streamToWalk)
    , container (containerToWalk)
    , position (12)
    , end (juce::jmax ((juce::int64) 0, streamToWalk.getTotalLength()))
    , littleEndian (containerToWalk.isLittleEndian())
{
}

// container stays empty here, so next() applies neither the unset-size rule nor the RF64 sizes to
// a list's entries.
ChunkWalker::ChunkWalker (juce::InputStream& streamToWalk, juce::int64 begin, juce::int64 endOfList, bool isLittleEndian)
    : stream (streamToWalk)
    , position (begin)
    , end (juce::jmin (endOfList, juce::jmax ((juce::int64) 0, streamToWalk.getTotalLength())))
    , littleEndian (isLittleEndian)
{
}

std::optional<Chunk> ChunkWalker::next()
{
    // Fewer than eight bytes cannot hold a chunk header, so a short remainder ends the walk
    // without being reported. It also ensures that held below cannot be negative.
    if (finished || end - position < 8 || ! stream.setPosition (position))
        return std::nullopt;

    Chunk chunk;
    if (stream.read (chunk.id, 4) != 4)
        return std::nullopt;
    const auto sizeField = readSize (stream, littleEndian);
    chunk.start = position + 8;
    chunk.size = sizeField;

    const auto isAudio = container.has_value() && chunk.is (container->getAudioChunkId());
    // In RF64, all ones in the 32-bit field says that the real size is in ds64.
    if (container.has_value() && container->isRf64 && sizeField == unsetSize32)
        chunk.size = findRf64Size (chunk, sizeField);

    const auto held = (juce::uint64) (end - chunk.start);
    // Tested before the overrun below, or an unfinished recording with a size of all ones would be
    // taken for a damaged chunk.
    if (isAudio && (chunk.size == 0 || chunk.size == unsetSize32 || chunk.size == ~(juce::uint64) 0))
    {
        // An unfinished recording: its audio runs to the end of the file, and nothing can follow it.
        chunk.sizeUnset = true;
        chunk.size = held;
        finished = true;
    }
    else if (chunk.size > held)
    {
        chunk.runsPastEnd = true;
        finished = true;
    }

    chunk.pad = (int) (chunk.size & 1);
    // Chunks start at even offsets: contents at byte 20 with size 5 are followed by one pad byte,
    // so the next header is at 26. After an overrun the size may be too large for a signed offset,
    // so it is not added.
    if (! finished)
        position = chunk.start + (juce::int64) chunk.size + chunk.pad;

    if (chunk.is ("ds64") && container.has_value() && container->isRf64 && ! chunk.runsPastEnd)
        readDs64 (chunk);

    // readDs64 moves the stream, so the position promised to the caller is set again.
    stream.setPosition (chunk.start);
    return chunk;
}

void ChunkWalker::readDs64 (const Chunk& chunk)
{
    // RIFF size, data size, sample count, then a table of other chunks' sizes.
    if (chunk.size < 28)
        return;
    // The fixed part is 8 + 8 + 8 + 4 = 28 bytes; the first eight, the RIFF size, are passed over.
    stream.setPosition (chunk.start + 8);
    rf64DataSize = (juce::uint64) stream.readInt64();
    stream.skipNextBytes (8);
    const auto tableLength = (juce::uint32) stream.readInt();
    // Each entry is a 4-byte ID and an 8-byte size. A chunk of 52 bytes has room for (52 - 28) /
    // 12 = 2 entries, whatever count it claims.
    const auto tableRoom = (chunk.size - 28) / 12;
    for (juce::uint64 i = 0; i < juce::jmin ((juce::uint64) tableLength, tableRoom); ++i)
    {
        const auto id = (juce::uint32) stream.readInt();
        rf64Sizes.emplace_back (id, (juce::uint64) stream.readInt64());
    }
}

juce::uint64 ChunkWalker::findRf64Size (const Chunk& chunk, juce::uint32 sizeField) const
{
    // Without a ds64 size the answer is 0, which next() treats as an unset length, so the audio
    // runs to the end of the file.
    if (chunk.is ("data"))
        return rf64DataSize.value_or (0);
    // The ID is packed in the same byte order as readInt() used for the table, so the two compare
    // as plain integers.
    const auto id = juce::ByteOrder::littleEndianInt (chunk.id);
    for (const auto& [tableId, size] : rf64Sizes)
        if (tableId == id)
            return size;
    return sizeField;
}

juce::MemoryBlock readChunkContents (juce::InputStream& stream, const Chunk& chunk, juce::uint64 maxBytes)
{
    juce::MemoryBlock contents;
    const auto held = (juce::uint64) juce::jmax ((juce::int64) 0, stream.getTotalLength() - chunk.start);
    // The block may be shorter than the chunk, so callers must check its size before using fixed
    // offsets.
    const auto wanted = juce::jmin (chunk.size, maxBytes, held);
    if (stream.setPosition (chunk.start))
        stream.readIntoMemoryBlock (contents, (ssize_t) wanted);
    return contents;
}

std::optional<juce::String> findChunkDamage (juce::InputStream& stream, const Chunk& chunk, bool littleEndian)
{
    const auto where = "its " + chunk.getName().quoted ('\'') + " chunk at byte " + juce::String (chunk.start - 8);
    // The size is capped for the message because a 64-bit one could otherwise print as negative.
    if (chunk.runsPastEnd)
        return where + " claims " + juce::String ((juce::int64) juce::jmin (chunk.size, (juce::uint64) std::numeric_limits<juce::int64>::max())) + " bytes, past the end of the file at byte " + juce::String (stream.getTotalLength());

    if (! chunk.is ("LIST") || chunk.size < 4)
        return std::nullopt;

    // The first four bytes are the list's type. For contents at byte 100 with size 30, entries lie
    // between 104 and 130; one at 104 has 18 bytes left after its header, so a size of 20 is
    // damage.
    ChunkWalker entries (stream, chunk.start + 4, chunk.getEnd(), littleEndian);
    while (const auto entry = entries.next())
        if (entry->runsPastEnd)
            return where + " holds an entry " + entry->getName().quoted ('\'') + " that runs past the chunk's end";
    return std::nullopt;
}
