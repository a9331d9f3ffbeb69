/*
 * Routes tags by format: FLAC files go to the libFLAC functions, WAV and AIFF files to the chunk
 * functions. Reading fills a FileTags with both the input's native tags and the common fields.
 * Writing uses the native tags when input and output formats match and the common fields
 * otherwise, and it edits a file whose audio is already complete.
 */
#include "output/tags/FormatTags.h"

std::optional<TagFormat> findTagFormat (const juce::String& formatName)
{
    if (formatName == "WAV")
        return TagFormat::wav;
    if (formatName == "AIFF")
        return TagFormat::aiff;
    if (formatName == "FLAC")
        return TagFormat::flac;
    return std::nullopt;
}

const std::vector<CommonField>& getCommonFields()
{
    // WAV's ISRC field is strictly the "source"; taggers (and ffmpeg) keep the recording code there all the same.
    static const std::vector<CommonField> fields {
        { "TITLE", "INAM", "NAME" },
        { "ARTIST", "IART", "AUTH" },
        { "ALBUM", "IPRD", nullptr },
        { "TRACKNUMBER", "IPRT", nullptr },
        { "DATE", "ICRD", nullptr },
        { "GENRE", "IGNR", nullptr },
        { "COMMENT", "ICMT", "ANNO" },
        { "ISRC", "ISRC", nullptr },
        { "COPYRIGHT", "ICOP", "(c) " },
    };
    return fields;
}

bool isLoudnessTag (const juce::String& name)
{
    return name.startsWithIgnoreCase ("REPLAYGAIN_") || name.startsWithIgnoreCase ("R128_");
}

FileTags readFileTags (const juce::File& file, TagFormat format)
{
    return format == TagFormat::flac ? readFlacTags (file) : readChunkTags (file, format);
}

namespace
{
/** The Vorbis comments a FLAC output gets: the input's own, or the common fields. */
juce::StringArray makeVorbisComments (const FileTags& tags)
{
    juce::StringArray comments;
    if (tags.format == TagFormat::flac)
    {
        // Only the name before "=" is tested: "REPLAYGAIN_TRACK_GAIN=-6.5 dB" is dropped, while
        // "COMMENT=R128_ test" stays.
        for (const auto& comment : tags.vorbisComments)
            if (! isLoudnessTag (comment.upToFirstOccurrenceOf ("=", false, false)))
                comments.add (comment);
        return comments;
    }

    // No loudness filter is needed here, as no common field's name starts with either prefix.
    for (const auto& field : getCommonFields())
    {
        const auto value = tags.commonFields.getValue (field.vorbisName, {});
        if (value.isNotEmpty())
            comments.add (juce::String (field.vorbisName) + "=" + value);
    }
    return comments;
}
} // namespace

std::optional<juce::String> writeFileTags (const juce::File& file, TagFormat format, const FileTags& tags, const ProcessingNote& note)
{
    if (format == TagFormat::flac)
    {
        const auto comments = makeVorbisComments (tags);
        // The conditional yields a temporary vector, which the reference keeps alive until the
        // block ends.
        const auto& pictures = tags.format == TagFormat::flac ? tags.pictures : std::vector<EmbeddedPicture>();
        if (comments.isEmpty() && pictures.empty())
            return std::nullopt;
        return writeFlacTags (file, comments, pictures);
    }

    const auto chunks = makeOutputChunks (format, tags, note);
    // Nothing to add counts as success, and the file is not opened.
    return chunks.empty() ? std::nullopt : appendChunks (file, format, chunks);
}
