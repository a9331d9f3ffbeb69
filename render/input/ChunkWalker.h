#pragma once

#include <juce_core/juce_core.h>

#include <cstring>
#include <optional>
#include <vector>

/** The outer form of a chunk file, from its first twelve bytes: RIFF, RF64 or BW64 with WAVE (little-endian sizes),
    or FORM with AIFF or AIFC (big-endian sizes). */
struct ChunkContainer
{
    enum class Kind
    {
        wav,
        aiff
    };

    Kind kind = Kind::wav;
    /** RF64 or BW64: the real sizes sit in the ds64 chunk that comes first. */
    bool isRf64 = false;
    /** AIFF-C, whose COMM chunk names its sample encoding. */
    bool isAifc = false;

    bool isLittleEndian() const { return kind == Kind::wav; }
    /** The ID of the chunk that holds the samples: "data" or "SSND". */
    const char* getAudioChunkId() const { return kind == Kind::wav ? "data" : "SSND"; }
};

/** The container of a stream that starts as a WAV or AIFF file does, or nothing. */
std::optional<ChunkContainer> readChunkContainer (juce::InputStream& stream);

/** One chunk as its header gives it. */
struct Chunk
{
    char id[4] = {};
    /** Where its contents start, just after its eight-byte header. */
    juce::int64 start = 0;
    /** Its contents' size: the header's, or RF64's 64-bit one from the ds64 chunk; for an audio chunk whose size was
        never written, what the file holds after its start. */
    juce::uint64 size = 0;
    /** 1 when an odd size is followed by a pad byte. */
    int pad = 0;
    /** An audio chunk whose header left its size unset (0 or all ones), as an unfinished recording does. */
    bool sizeUnset = false;
    /** Its size runs past the end of the file: the file's tail is damaged, or it was cut short. */
    bool runsPastEnd = false;

    bool is (const char* name) const { return std::memcmp (id, name, 4) == 0; }
    juce::String getName() const;
    juce::int64 getEnd() const { return start + (juce::int64) size; }
};

/** Walks the chunks of a RIFF, RF64/BW64 or AIFF/AIFF-C file, or the sub-chunks of a list, bounded by the real size
    of the stream (never by the sizes the file claims for itself). Every step moves forward by at least a chunk
    header, so a walk always ends. The walk stops after a chunk that runs past the end (nothing after it can be
    found), and after an audio chunk of unset size (the audio runs to the end of the file). */
class ChunkWalker
{
public:
    /** The chunks of a whole file, after its twelve-byte header. */
    ChunkWalker (juce::InputStream& stream, const ChunkContainer& container);

    /** The sub-chunks between begin and end of the stream (a LIST chunk's contents after its type). */
    ChunkWalker (juce::InputStream& stream, juce::int64 begin, juce::int64 end, bool littleEndian);

    /** The next chunk, or nothing when the walk is over. The stream is left at the chunk's start. */
    std::optional<Chunk> next();

private:
    void readDs64 (const Chunk& chunk);
    juce::uint64 findRf64Size (const Chunk& chunk, juce::uint32 sizeField) const;

    juce::InputStream& stream;
    std::optional<ChunkContainer> container;
    juce::int64 position = 0, end = 0;
    bool littleEndian = true;
    bool finished = false;

    std::optional<juce::uint64> rf64DataSize;
    /** ds64's table: the 64-bit sizes of chunks other than data, by ID. */
    std::vector<std::pair<juce::uint32, juce::uint64>> rf64Sizes;
};

/** Reads up to maxBytes of a chunk's contents, never more than the file holds. */
juce::MemoryBlock readChunkContents (juce::InputStream& stream, const Chunk& chunk, juce::uint64 maxBytes);

/** Why a chunk cannot be kept, or nothing: it runs past the end of the file, or it is a LIST whose entries run past
    its own end (JUCE 7's WAV reader loops forever on such a list). */
std::optional<juce::String> findChunkDamage (juce::InputStream& stream, const Chunk& chunk, bool littleEndian);
