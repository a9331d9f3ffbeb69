/*
 * Opens audio files for reading and looks up JUCE formats by kind, file name or reader. openInput
 * rules out folders and missing paths, lets openReader pick a reader mainly by the file's content,
 * then checks the channel count and sample rate. A failure travels back in place of the InputFile,
 * as a RenderFailure with an exit code and a finished message. The registered formats serve the
 * lookups, while the input readers are built without them. Damage that shows up during later
 * reading is fetched through findReadDamage.
 */
#include "input/AudioFiles.h"

#include "input/FlacFileReader.h"
#include "input/PcmFileLayout.h"

#include <cstring>

namespace
{
// For example, 72000 frames at 48000 Hz give "1.500 s (72000 sample frames)". The rate must not be
// 0.
juce::String describeSeconds (juce::int64 frames, double sampleRate)
{
    return juce::String ((double) frames / sampleRate, 3) + " s (" + juce::String (frames) + " sample frames)";
}

RenderFailure damaged (const juce::File& input, const juce::String& reason)
{
    return { ExitCode::inputUnsupported, "INPUT " + input.getFullPathName() + " is damaged: " + reason };
}

/** A FLAC stream starts with "fLaC"; some taggers put an ID3v2 block in front, which libFLAC skips. */
bool isFlacFile (const juce::File& file, juce::InputStream& stream)
{
    // A file shorter than ten bytes fails this read and counts as not FLAC.
    juce::uint8 header[10] = {};
    const auto read = stream.read (header, 10) == 10;
    auto isFlac = read && std::memcmp (header, "fLaC", 4) == 0;
    if (read && std::memcmp (header, "ID3", 3) == 0)
    {
        // The ID3v2 size: four 7-bit bytes, after which a footer of 10 bytes may follow.
        const auto tagSize = ((header[6] & 0x7f) << 21) | ((header[7] & 0x7f) << 14) | ((header[8] & 0x7f) << 7) | (header[9] & 0x7f);
        // Size bytes 0, 0, 2, 1 give 2 * 128 + 1 = 257, so the marker is expected at byte 267, or
        // at 277 when the footer bit (0x10) is set. With a .flac extension the tag alone decides,
        // without a look at the marker.
        char marker[4] = {};
        isFlac = file.hasFileExtension ("flac")
              || (stream.setPosition (10 + tagSize + ((header[5] & 0x10) != 0 ? 10 : 0)) && stream.read (marker, 4) == 4 && std::memcmp (marker, "fLaC", 4) == 0);
    }
    // The caller goes on with this same stream, so the bytes peeked at here are given back.
    stream.setPosition (0);
    return isFlac;
}
} // namespace

RenderFormats::RenderFormats()
{
    // The manager takes ownership of the formats, so the pointers the find methods return are
    // valid only as long as this object. The flag makes WAV the default format.
    manager.registerFormat (new juce::WavAudioFormat(), true);
    manager.registerFormat (new juce::AiffAudioFormat(), false);
    manager.registerFormat (new juce::FlacAudioFormat(), false);
}

std::variant<InputFile, RenderFailure> RenderFormats::openReader (const juce::File& input)
{
    const auto name = input.getFullPathName();
    auto stream = std::make_unique<juce::FileInputStream> (input);
    if (stream->failedToOpen())
        return RenderFailure{ ExitCode::inputUnreadable,
                              "INPUT " + name + " cannot be read: " + stream->getStatus().getErrorMessage() + "." };

    if (isFlacFile (input, *stream))
    {
        // The reader owns the stream from here on, and the local pointer is null.
        auto flac = std::make_unique<FlacFileReader> (stream.release());
        if (! flac->isOpen())
            return damaged (input, "its FLAC header (STREAMINFO) cannot be decoded.");
        // A stream written live may leave its length unset; it was counted by decoding, and damage found then.
        if (const auto& damage = flac->getDamage())
            return damaged (input, *damage);
        // Read before the move, because flac is null once the reader has gone into the InputFile.
        const auto counted = flac->wasLengthCounted();
        return InputFile{ std::move (flac), counted, {} };
    }

    // WAV and AIFF are read by our own reader alone: JUCE 7's readers trust chunk sizes that a damaged file gets
    // wrong (one loops forever on a LIST chunk that runs past the end), and refuse 64-bit float.
    auto inspected = inspectPcmFile (*stream);
    if (auto* problem = std::get_if<PcmLayoutProblem> (&inspected))
        return RenderFailure{ ExitCode::inputUnsupported, "INPUT " + name + " " + problem->reason };
    const auto& layout = std::get<PcmFileLayout> (inspected);

    // Only a claim larger than the audio present is refused, such as 96000 frames claimed with
    // 48000 held. A header with no claim passes, and is reported through lengthFromFileSize below.
    if (layout.claimedFrames.has_value() && *layout.claimedFrames > layout.heldFrames)
        return damaged (input, "its header claims " + describeSeconds (*layout.claimedFrames, layout.sampleRate) + " of audio but the file holds only " + describeSeconds (layout.heldFrames, layout.sampleRate) + "; it was probably cut short by a failed copy or a full disk.");

    // layout refers into inspected, not into the stream, so it can still be used after the stream
    // is given away.
    auto reader = createPcmReader (stream.release(), layout);
    if (reader == nullptr)
        return RenderFailure{ ExitCode::inputUnsupported, "INPUT " + name + " holds " + juce::String (layout.bitsPerSample) + "-bit " + (layout.isFloat ? "float" : "integer") + " samples, which cannot be read." };

    return InputFile{ std::move (reader), ! layout.claimedFrames.has_value(), layout.warnings };
}

std::variant<InputFile, RenderFailure> RenderFormats::openInput (const juce::File& input)
{
    const auto name = input.getFullPathName();

    // Tested first because existsAsFile() is false for a folder too, which would then be reported
    // as missing.
    if (input.isDirectory())
        return RenderFailure{ ExitCode::inputUnreadable, "INPUT " + name + " is a folder, not an audio file." };

    if (! input.existsAsFile())
        return RenderFailure{ ExitCode::inputUnreadable, "INPUT " + name + " does not exist." };

    auto opened = openReader (input);
    const auto* file = std::get_if<InputFile> (&opened);
    // opened already holds the failure with its message, so it goes back unchanged.
    if (file == nullptr)
        return opened;
    const auto& reader = *file->reader;

    // reader points into opened, which still owns it; when this check fails, the reader is
    // destroyed with opened on return.
    if (const auto problem = findUnrenderableLayout ((int) reader.numChannels, reader.sampleRate))
        return RenderFailure{ ExitCode::inputUnsupported, "INPUT " + name + " " + *problem };

    return opened;
}

std::optional<juce::String> findReadDamage (const juce::AudioFormatReader& reader)
{
    // Other reader types keep no such record here, so for them the answer is empty whatever
    // happened while reading.
    if (const auto* flac = dynamic_cast<const FlacFileReader*> (&reader))
        return flac->getDamage();
    return std::nullopt;
}

juce::AudioFormat* RenderFormats::findByKind (const juce::String& kind) const
{
    // The list is narrower than what the manager accepts: "aif" is a known file extension but not
    // a kind. The comparison is case-sensitive, so "WAV" gives nullptr.
    const juce::StringArray kinds { "wav", "aiff", "flac" };
    return kinds.contains (kind) ? manager.findFormatForFileExtension (kind) : nullptr;
}

juce::AudioFormat* RenderFormats::findForFileName (const juce::File& file) const
{
    return file.getFileExtension().isEmpty() ? nullptr : manager.findFormatForFileExtension (file.getFileExtension());
}

juce::AudioFormat* RenderFormats::findForReader (const juce::AudioFormatReader& reader) const
{
    // The name is the only link, since the input readers are not created by these format objects.
    // A reader must therefore carry exactly the name of its JUCE format, as FlacFileReader does
    // with "FLAC file".
    for (auto* format : manager)
        if (format->getFormatName() == reader.getFormatName())
            return format;
    return nullptr;
}

juce::String describeFormat (const juce::AudioFormat& format)
{
    // Each format lists its main extension first: ".wav", ".aiff", ".flac".
    return format.getFileExtensions()[0].substring (1).toUpperCase();
}
