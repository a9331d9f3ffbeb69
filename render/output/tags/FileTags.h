#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

/** The kinds of file whose tags quillmote-render carries from the input to the output. */
enum class TagFormat
{
    wav,
    aiff,
    flac
};

/** The TagFormat of a format's short name ("WAV", "AIFF", "FLAC"), or nothing. */
std::optional<TagFormat> findTagFormat (const juce::String& formatName);

/** A WAV or AIFF chunk kept as it is: its four-character ID and what follows its size. */
struct RawChunk
{
    juce::String id;
    juce::MemoryBlock payload;
};

/** A picture embedded in a FLAC file (cover art and the like), as its PICTURE block holds it. */
struct EmbeddedPicture
{
    int type = 0;
    juce::String mimeType, description;
    int width = 0, height = 0, depth = 0, colours = 0;
    juce::MemoryBlock data;
};

/** The tags and text a file carries, kept in the form its own format writes back, and the fields every format has
    a place for (title, artist...) for an output of another format. */
struct FileTags
{
    TagFormat format = TagFormat::wav;

    /** The fields every format names, under their Vorbis comment names (TITLE, ARTIST, TRACKNUMBER...). */
    juce::StringPairArray commonFields;

    /** WAV and AIFF: the chunks that hold text, cue points and markers. */
    std::vector<RawChunk> chunks;

    /** FLAC: every Vorbis comment as stored ("NAME=value"), and the pictures. */
    juce::StringArray vorbisComments;
    std::vector<EmbeddedPicture> pictures;

    bool isEmpty() const { return commonFields.size() == 0 && chunks.empty() && vorbisComments.isEmpty() && pictures.empty(); }
};

/** Reads what a file of the given format carries. A file whose tags cannot be read carries none. */
FileTags readFileTags (const juce::File& file, TagFormat format);

/** What the output's header gets told about its making: the line a broadcast WAV's CodingHistory gains. */
struct ProcessingNote
{
    double sampleRate = 0.0;
    int bitsPerSample = 0;
    int numChannels = 0;
    /** The processing and its settings, in words ("Quillmote 1.1.0; ceiling -1 dBFS; ..."). */
    juce::String settings;
};

/** Writes tags into a finished file of the given format: everything of the input's own format when the formats
    are the same, else the common fields. Loudness tags the processing made false are left out. Returns why it
    failed, or nothing. */
std::optional<juce::String> writeFileTags (const juce::File& file, TagFormat format, const FileTags& tags, const ProcessingNote& note);

/** True for tags that state a loudness or gain measured on the input (REPLAYGAIN_*, R128_*). */
bool isLoudnessTag (const juce::String& name);

/** The Vorbis comment name each common field is kept under, with its place in WAV's INFO list and AIFF's text
    chunks (nullptr where the format has none). */
struct CommonField
{
    const char* vorbisName;
    const char* infoId;
    const char* aiffChunk;
};

/** Every common field, in the order they are written. */
const std::vector<CommonField>& getCommonFields();
