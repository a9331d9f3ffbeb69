// Tags of WAV and AIFF files, which keep them in chunks of their own: WAV (RIFF, little-endian) in its INFO list,
// bext, iXML, cue and adtl chunks; AIFF (big-endian) in its text chunks, comments and markers. JUCE's readers see
// only part of these (no iXML beyond its ASWG fields, none of AIFF's text chunks), so the chunks are copied whole
// and appended after the audio JUCE has written, where both formats allow any chunk.

#include "input/ChunkWalker.h"
#include "output/tags/FormatTags.h"

#include <cstring>
#include <map>

namespace
{
constexpr juce::int64 largestIffSize = 0xffffffffLL;

// Past this a "text" chunk is damage, not text.
constexpr juce::int64 largestKeptChunk = 64 * 1024 * 1024;

// The broadcast-wave header: where its version, loudness fields and coding history sit.
constexpr size_t bextVersionOffset = 346;
constexpr size_t bextLoudnessOffset = 412;
constexpr size_t bextLoudnessBytes = 10;
constexpr size_t bextCodingHistoryOffset = 602;

bool isLittleEndian (TagFormat format) { return format == TagFormat::wav; }

bool isKeptChunk (const juce::String& id, TagFormat format)
{
    static const juce::StringArray wavChunks { "LIST", "bext", "iXML", "cue " };
    static const juce::StringArray aiffChunks { "NAME", "AUTH", "(c) ", "ANNO", "COMT", "MARK" };
    return (format == TagFormat::wav ? wavChunks : aiffChunks).contains (id);
}

/** Text as taggers store it: up to the first NUL, UTF-8 where it is valid, else Latin-1. */
juce::String decodeText (const void* data, size_t size)
{
    const auto* bytes = static_cast<const char*> (data);
    size_t length = 0;
    while (length < size && bytes[length] != 0)
        ++length;

    if (juce::CharPointer_UTF8::isValidString (bytes, (int) length))
        return juce::String::fromUTF8 (bytes, (int) length);

    juce::String latin1;
    for (size_t i = 0; i < length; ++i)
        latin1 += juce::String::charToString ((juce::juce_wchar) (unsigned char) bytes[i]);
    return latin1;
}

/** True when a LIST chunk's payload is a list of the given type ("INFO", "adtl"). */
bool isListOf (const juce::MemoryBlock& payload, const char* type)
{
    return payload.getSize() >= 4 && std::memcmp (payload.getData(), type, 4) == 0;
}

/** The fields of a WAV INFO list (its payload after "INFO"). */
void readInfoList (const juce::MemoryBlock& payload, juce::StringPairArray& fields)
{
    juce::MemoryInputStream in (payload, false);
    ChunkWalker entries (in, 4, (juce::int64) payload.getSize(), true);
    std::map<juce::String, juce::String> values;
    while (const auto entry = entries.next())
    {
        if (entry->runsPastEnd)
            break;
        const auto text = readChunkContents (in, *entry, entry->size);
        values[entry->getName()] = decodeText (text.getData(), text.getSize());
    }

    // Some taggers name the track number ITRK rather than IPRT.
    if (values.count ("IPRT") == 0 && values.count ("ITRK") != 0)
        values["IPRT"] = values["ITRK"];

    for (const auto& field : getCommonFields())
        if (values[field.infoId].isNotEmpty())
            fields.set (field.vorbisName, values[field.infoId]);
}

void readCommonFields (FileTags& tags)
{
    for (const auto& chunk : tags.chunks)
    {
        if (tags.format == TagFormat::wav)
        {
            if (chunk.id == "LIST" && isListOf (chunk.payload, "INFO"))
                readInfoList (chunk.payload, tags.commonFields);
            continue;
        }

        // AIFF may hold several annotations; the first stands for the comment.
        for (const auto& field : getCommonFields())
            if (field.aiffChunk != nullptr && chunk.id == field.aiffChunk && ! tags.commonFields.containsKey (field.vorbisName))
                tags.commonFields.set (field.vorbisName, decodeText (chunk.payload.getData(), chunk.payload.getSize()));
    }
}
} // namespace

FileTags readChunkTags (const juce::File& file, TagFormat format)
{
    FileTags tags;
    tags.format = format;

    juce::FileInputStream in (file);
    if (in.failedToOpen())
        return tags;

    const auto container = readChunkContainer (in);
    if (! container.has_value() || (container->kind == ChunkContainer::Kind::wav) != (format == TagFormat::wav))
        return tags;

    // The walk ends at an audio chunk of unset size (the audio runs to the end of the file) and at a chunk that runs
    // past the end; a damaged chunk is left out, as the layout reader reports.
    ChunkWalker walker (in, *container);
    while (const auto chunk = walker.next())
    {
        const auto id = chunk->getName();
        if (! isKeptChunk (id, format) || chunk->size > (juce::uint64) largestKeptChunk || findChunkDamage (in, *chunk, container->isLittleEndian()).has_value())
            continue;

        RawChunk kept { id, readChunkContents (in, *chunk, chunk->size) };
        if (id != "LIST" || isListOf (kept.payload, "INFO") || isListOf (kept.payload, "adtl"))
            tags.chunks.push_back (std::move (kept));
    }

    readCommonFields (tags);
    return tags;
}

namespace
{
/** The line a broadcast WAV's CodingHistory gains, in the form EBU R 98 gives it. */
juce::String describeCoding (const ProcessingNote& note)
{
    return "A=PCM,F=" + juce::String (juce::roundToInt (note.sampleRate)) + ",W=" + juce::String (note.bitsPerSample)
         + ",M=" + (note.numChannels == 1 ? "mono" : "stereo") + ",T=" + note.settings + "\r\n";
}

/** The input's bext chunk for the output: its coding history one line longer. Version 2's loudness fields measured
    the input, so they are cleared and the chunk becomes version 1, which has none. */
juce::MemoryBlock extendCodingHistory (const juce::MemoryBlock& bext, const ProcessingNote& note)
{
    juce::MemoryBlock result (bext);
    if (result.getSize() < bextCodingHistoryOffset)
        result.setSize (bextCodingHistoryOffset, true);

    auto* bytes = static_cast<juce::uint8*> (result.getData());
    if (juce::ByteOrder::littleEndianShort (bytes + bextVersionOffset) >= 2)
    {
        bytes[bextVersionOffset] = 1;
        bytes[bextVersionOffset + 1] = 0;
        std::fill (bytes + bextLoudnessOffset, bytes + bextLoudnessOffset + bextLoudnessBytes, 0);
    }

    auto history = decodeText (bytes + bextCodingHistoryOffset, result.getSize() - bextCodingHistoryOffset);
    if (history.isNotEmpty() && ! history.endsWith ("\r\n"))
        history += "\r\n";
    history += describeCoding (note);

    result.setSize (bextCodingHistoryOffset);
    result.append (history.toRawUTF8(), history.getNumBytesAsUTF8());
    return result;
}

/** A WAV INFO list of the common fields. */
std::vector<RawChunk> makeInfoList (const juce::StringPairArray& fields)
{
    juce::MemoryOutputStream list;
    list.write ("INFO", 4);
    for (const auto& field : getCommonFields())
    {
        const auto value = fields.getValue (field.vorbisName, {});
        if (value.isEmpty())
            continue;

        const auto length = value.getNumBytesAsUTF8() + 1; // with its NUL
        list.write (field.infoId, 4);
        list.writeInt ((int) length);
        list.write (value.toRawUTF8(), length);
        if ((length & 1) != 0)
            list.writeByte (0);
    }

    if (list.getDataSize() == 4)
        return {};
    return { RawChunk { "LIST", list.getMemoryBlock() } };
}

/** AIFF text chunks of the common fields it has a place for. */
std::vector<RawChunk> makeAiffTextChunks (const juce::StringPairArray& fields)
{
    std::vector<RawChunk> chunks;
    for (const auto& field : getCommonFields())
    {
        const auto value = fields.getValue (field.vorbisName, {});
        if (field.aiffChunk != nullptr && value.isNotEmpty())
            chunks.push_back ({ field.aiffChunk, juce::MemoryBlock (value.toRawUTF8(), value.getNumBytesAsUTF8()) });
    }
    return chunks;
}
} // namespace

std::vector<RawChunk> makeOutputChunks (TagFormat outputFormat, const FileTags& tags, const ProcessingNote& note)
{
    if (tags.format != outputFormat)
        return outputFormat == TagFormat::wav ? makeInfoList (tags.commonFields) : makeAiffTextChunks (tags.commonFields);

    auto chunks = tags.chunks;
    for (auto& chunk : chunks)
        if (chunk.id == "bext")
            chunk.payload = extendCodingHistory (chunk.payload, note);
    return chunks;
}

std::optional<juce::String> appendChunks (const juce::File& file, TagFormat format, const std::vector<RawChunk>& chunks)
{
    std::optional<ChunkContainer> container;
    {
        juce::FileInputStream in (file);
        if (! in.failedToOpen())
            container = readChunkContainer (in);
    }
    if (! container.has_value())
        return juce::String ("its tags could not be added: the file cannot be read back");

    juce::int64 addedBytes = 0;
    for (const auto& chunk : chunks)
        addedBytes += 8 + (juce::int64) chunk.payload.getSize() + (juce::int64) (chunk.payload.getSize() & 1);

    // A plain WAV or AIFF cannot pass 4 GB; such a render keeps its audio and goes without its tags.
    const auto isRf64 = container->isRf64;
    if (! isRf64 && file.getSize() + addedBytes - 8 > largestIffSize)
        return std::nullopt;

    const auto littleEndian = isLittleEndian (format);
    juce::FileOutputStream out (file); // opens at the end
    if (out.failedToOpen())
        return "its tags could not be added: " + out.getStatus().getErrorMessage();

    if ((out.getPosition() & 1) != 0)
        out.writeByte (0);

    for (const auto& chunk : chunks)
    {
        const auto size = (int) chunk.payload.getSize();
        out.write (chunk.id.toRawUTF8(), 4);
        littleEndian ? out.writeInt (size) : out.writeIntBigEndian (size);
        // An empty chunk has no data to point at, which JUCE's stream would hand to memcpy.
        if (size > 0)
            out.write (chunk.payload.getData(), chunk.payload.getSize());
        if ((size & 1) != 0)
            out.writeByte (0);
    }

    const auto containerSize = out.getPosition() - 8;
    if (isRf64)
    {
        // The size that counts sits in the ds64 chunk that follows the header.
        out.setPosition (20);
        out.writeInt64 (containerSize);
    }
    else
    {
        out.setPosition (4);
        littleEndian ? out.writeInt ((int) containerSize) : out.writeIntBigEndian ((int) containerSize);
    }

    out.flush();
    if (out.getStatus().failed())
        return "its tags could not be added: " + out.getStatus().getErrorMessage();
    return std::nullopt;
}
