#include "input/AudioFiles.h"

#include "input/FlacFileReader.h"
#include "input/PcmFileLayout.h"

#include <cstring>

namespace
{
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
    char marker[4] = {};
    const auto read = stream.read (marker, 4) == 4;
    stream.setPosition (0);
    return read && (std::memcmp (marker, "fLaC", 4) == 0 || (std::memcmp (marker, "ID3", 3) == 0 && file.hasFileExtension ("flac")));
}
} // namespace

RenderFormats::RenderFormats()
{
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
        auto flac = std::make_unique<FlacFileReader> (stream.release());
        if (! flac->isOpen())
            return damaged (input, "its FLAC header (STREAMINFO) cannot be decoded.");
        // A stream written live may leave its length unset; it was counted by decoding, and damage found then.
        if (const auto& damage = flac->getDamage())
            return damaged (input, *damage);
        const auto counted = flac->wasLengthCounted();
        return InputFile{ std::move (flac), counted };
    }

    const auto layout = readPcmFileLayout (*stream);
    if (! layout.has_value())
    {
        // The manager tries the format the extension names first, then every other one.
        std::unique_ptr<juce::AudioFormatReader> reader (manager.createReaderFor (std::move (stream)));
        if (reader == nullptr)
            return RenderFailure{ ExitCode::inputUnsupported, "INPUT " + name + " is not a WAV, AIFF or FLAC file that can be read." };
        return InputFile{ std::move (reader), false };
    }

    if (layout->claimedFrames.has_value() && *layout->claimedFrames > layout->heldFrames)
        return damaged (input, "its header claims " + describeSeconds (*layout->claimedFrames, layout->sampleRate) + " of audio but the file holds only " + describeSeconds (layout->heldFrames, layout->sampleRate) + "; it was probably cut short by a failed copy or a full disk.");

    // JUCE's readers keep the file's text chunks, but refuse 64-bit float; and past a data chunk without a size
    // they would take the audio for more chunks, so an unfinished recording is read plainly to its end.
    const auto lengthFromFileSize = ! layout->claimedFrames.has_value();
    auto* format = manager.findFormatForFileExtension (layout->container == PcmFileLayout::Container::wav ? "wav" : "aiff");
    std::unique_ptr<juce::AudioFormatReader> reader (lengthFromFileSize ? nullptr : format->createReaderFor (stream.get(), false));
    if (reader != nullptr)
        stream.release(); // the reader owns it now
    else if (stream->setPosition (0))
        reader = createPcmReader (stream.release(), *layout);
    if (reader == nullptr)
        return RenderFailure{ ExitCode::inputUnsupported, "INPUT " + name + " holds " + juce::String (layout->bitsPerSample) + "-bit " + (layout->isFloat ? "float" : "integer") + " samples, which cannot be read." };

    return InputFile{ std::move (reader), lengthFromFileSize };
}

std::variant<InputFile, RenderFailure> RenderFormats::openInput (const juce::File& input)
{
    const auto name = input.getFullPathName();

    if (input.isDirectory())
        return RenderFailure{ ExitCode::inputUnreadable, "INPUT " + name + " is a folder, not an audio file." };

    if (! input.existsAsFile())
        return RenderFailure{ ExitCode::inputUnreadable, "INPUT " + name + " does not exist." };

    auto opened = openReader (input);
    const auto* file = std::get_if<InputFile> (&opened);
    if (file == nullptr)
        return opened;
    const auto& reader = *file->reader;

    if (reader.numChannels != 1 && reader.numChannels != 2)
        return RenderFailure{ ExitCode::inputUnsupported,
                              "INPUT " + name + " has " + juce::String (reader.numChannels) + " channels; only mono and stereo files can be rendered." };

    if (! (reader.sampleRate > 0.0))
        return RenderFailure{ ExitCode::inputUnsupported, "INPUT " + name + " declares no sample rate." };

    return opened;
}

std::optional<juce::String> findReadDamage (const juce::AudioFormatReader& reader)
{
    if (const auto* flac = dynamic_cast<const FlacFileReader*> (&reader))
        return flac->getDamage();
    return std::nullopt;
}

juce::AudioFormat* RenderFormats::findByKind (const juce::String& kind) const
{
    const juce::StringArray kinds { "wav", "aiff", "flac" };
    return kinds.contains (kind) ? manager.findFormatForFileExtension (kind) : nullptr;
}

juce::AudioFormat* RenderFormats::findForFileName (const juce::File& file) const
{
    return file.getFileExtension().isEmpty() ? nullptr : manager.findFormatForFileExtension (file.getFileExtension());
}

juce::AudioFormat* RenderFormats::findForReader (const juce::AudioFormatReader& reader) const
{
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
