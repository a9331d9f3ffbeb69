#include "input/AudioFiles.h"

#include "input/FlacFileReader.h"
#include "input/PcmFileLayout.h"
#include "output/WavFileWriter.h"

#include <cstring>
#include <filesystem>

namespace
{
// Below 2^31 with room for AIFF's header chunks and a pad byte.
constexpr juce::uint64 largestAiffAudioBytes = 0x7fffffffu - 4096;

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
    juce::uint8 header[10] = {};
    const auto read = stream.read (header, 10) == 10;
    auto isFlac = read && std::memcmp (header, "fLaC", 4) == 0;
    if (read && std::memcmp (header, "ID3", 3) == 0)
    {
        // The ID3v2 size: four 7-bit bytes, after which a footer of 10 bytes may follow.
        const auto tagSize = ((header[6] & 0x7f) << 21) | ((header[7] & 0x7f) << 14) | ((header[8] & 0x7f) << 7) | (header[9] & 0x7f);
        char marker[4] = {};
        isFlac = file.hasFileExtension ("flac")
              || (stream.setPosition (10 + tagSize + ((header[5] & 0x10) != 0 ? 10 : 0)) && stream.read (marker, 4) == 4 && std::memcmp (marker, "fLaC", 4) == 0);
    }
    stream.setPosition (0);
    return isFlac;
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
        return InputFile{ std::move (flac), counted, {} };
    }

    // WAV and AIFF are read by our own reader alone: JUCE 7's readers trust chunk sizes that a damaged file gets
    // wrong (one loops forever on a LIST chunk that runs past the end), and refuse 64-bit float.
    auto inspected = inspectPcmFile (*stream);
    if (auto* problem = std::get_if<PcmLayoutProblem> (&inspected))
        return RenderFailure{ ExitCode::inputUnsupported, "INPUT " + name + " " + problem->reason };
    const auto& layout = std::get<PcmFileLayout> (inspected);

    if (layout.claimedFrames.has_value() && *layout.claimedFrames > layout.heldFrames)
        return damaged (input, "its header claims " + describeSeconds (*layout.claimedFrames, layout.sampleRate) + " of audio but the file holds only " + describeSeconds (layout.heldFrames, layout.sampleRate) + "; it was probably cut short by a failed copy or a full disk.");

    auto reader = createPcmReader (stream.release(), layout);
    if (reader == nullptr)
        return RenderFailure{ ExitCode::inputUnsupported, "INPUT " + name + " holds " + juce::String (layout.bitsPerSample) + "-bit " + (layout.isFloat ? "float" : "integer") + " samples, which cannot be read." };

    return InputFile{ std::move (reader), ! layout.claimedFrames.has_value(), layout.warnings };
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

    if (const auto problem = findUnrenderableLayout ((int) reader.numChannels, reader.sampleRate))
        return RenderFailure{ ExitCode::inputUnsupported, "INPUT " + name + " " + *problem };

    return opened;
}

std::optional<juce::String> findReadDamage (const juce::AudioFormatReader& reader)
{
    if (const auto* flac = dynamic_cast<const FlacFileReader*> (&reader))
        return flac->getDamage();
    return std::nullopt;
}

juce::Array<int> listBitDepths (juce::AudioFormat& format)
{
    auto depths = format.getPossibleBitDepths();
    if (describeFormat (format) == "WAV")
        depths.add (64);
    return depths;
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

std::variant<OutputFormat, RenderFailure> chooseOutputFormat (RenderFormats& formats,
                                                              const std::optional<FormatChoice>& requested,
                                                              const juce::File& output,
                                                              juce::AudioFormat& inputFormat,
                                                              int inputBitsPerSample)
{
    auto* byName = formats.findForFileName (output);
    auto* format = requested.has_value() ? formats.findByKind (requested->kind) : byName;
    if (format == nullptr)
        format = &inputFormat;

    if (requested.has_value() && byName != nullptr && byName != format)
        return RenderFailure{ ExitCode::usage,
                              "OUTPUT " + output.getFileName() + " is named as " + describeFormat (*byName) + " but --format asks for " + describeFormat (*format) + "; rename OUTPUT or change --format." };

    const auto depths = listBitDepths (*format);
    const auto requestedBits = requested.has_value() ? requested->bitsPerSample : 0;

    if (requestedBits != 0 && ! depths.contains (requestedBits))
    {
        juce::StringArray choices;
        for (auto depth : depths)
            choices.add (juce::String (depth));
        return RenderFailure{ ExitCode::valueOutOfRange,
                              describeFormat (*format) + " cannot be written at " + juce::String (requestedBits) + " bits; choose " + choices.joinIntoString (", ") + "." };
    }

    auto bits = requestedBits;
    if (bits == 0)
        bits = depths.contains (inputBitsPerSample) ? inputBitsPerSample : depths.getLast();

    return OutputFormat{ format, bits };
}

bool isSameFile (const juce::File& a, const juce::File& b)
{
    std::error_code error;
    const std::filesystem::path pathA (a.getFullPathName().toStdString());
    const std::filesystem::path pathB (b.getFullPathName().toStdString());

    if (std::filesystem::equivalent (pathA, pathB, error))
        return true;

    // equivalent() needs both to exist; a missing file can still be named twice, e.g. through a linked folder.
    return std::filesystem::weakly_canonical (pathA, error) == std::filesystem::weakly_canonical (pathB, error);
}

std::optional<RenderFailure> checkDestination (const NamedFile& destination,
                                               const std::vector<NamedFile>& protectedFiles,
                                               bool force)
{
    const auto& file = destination.file;
    const auto name = destination.role + " " + file.getFullPathName();

    for (const auto& other : protectedFiles)
        if (isSameFile (file, other.file))
            return RenderFailure{ ExitCode::outputRefused,
                                  name + " is the same file as " + other.role + " " + other.file.getFullPathName() + "; refusing to write over it." };

    if (file.isDirectory())
        return RenderFailure{ ExitCode::outputRefused, name + " is a folder; give a file name." };

    if (file.exists() && ! force)
        return RenderFailure{ ExitCode::outputRefused, name + " already exists; use --force to replace it." };

    if (! file.getParentDirectory().isDirectory())
        return RenderFailure{ ExitCode::writeFailed, "The folder of " + name + " does not exist." };

    return std::nullopt;
}

PendingFile::PendingFile (const juce::File& destination)
    : temporary (destination, juce::TemporaryFile::useHiddenFile)
{
}

bool PendingFile::commit()
{
    return temporary.overwriteTargetFileWithTemporary();
}

bool writesRf64 (const OutputFormat& outputFormat, juce::int64 lengthInSamples, int numChannels)
{
    return describeFormat (*outputFormat.format) == "WAV" && computeWavSizes (lengthInSamples, numChannels, outputFormat.bitsPerSample).needsRf64();
}

std::variant<std::unique_ptr<juce::AudioFormatWriter>, RenderFailure> createWriter (const PendingFile& file,
                                                                                    const OutputFormat& outputFormat,
                                                                                    double sampleRate,
                                                                                    int numChannels,
                                                                                    juce::int64 lengthInSamples)
{
    const auto name = file.getDestination().getFullPathName();
    auto stream = std::make_unique<juce::FileOutputStream> (file.getTemporaryFile());
    if (stream->failedToOpen())
        return RenderFailure{ ExitCode::writeFailed,
                              "Cannot write " + name + ": " + stream->getStatus().getErrorMessage() + "." };

    // JUCE's AIFF writer counts the file's size in a signed 32-bit int, as AIFF's own size fields are: past 2 GB it
    // would overflow.
    const auto audioBytes = (juce::uint64) lengthInSamples * (juce::uint64) (numChannels * outputFormat.bitsPerSample / 8);
    if (describeFormat (*outputFormat.format) == "AIFF" && audioBytes > largestAiffAudioBytes)
        return RenderFailure{ ExitCode::writeFailed, "AIFF cannot hold more than 2 GB of audio; cannot write " + name + " (write WAV, which becomes RF64, or FLAC)." };

    // JUCE's WAV writer has no 64-bit float, and turns to RF64 only once the data passes 4 GB, a few bytes after the
    // RIFF size has already overflowed; RF64 is decided here from the length known up front.
    if (outputFormat.bitsPerSample == 64 || writesRf64 (outputFormat, lengthInSamples, numChannels))
        return std::make_unique<WavFileWriter> (stream.release(), sampleRate, numChannels, outputFormat.bitsPerSample, lengthInSamples);

    std::unique_ptr<juce::AudioFormatWriter> writer (outputFormat.format->createWriterFor (stream.get(),
                                                                                           sampleRate,
                                                                                           (unsigned int) numChannels,
                                                                                           outputFormat.bitsPerSample,
                                                                                           {},
                                                                                           0));
    if (writer == nullptr)
        return RenderFailure{ ExitCode::writeFailed,
                              describeFormat (*outputFormat.format) + " cannot hold " + juce::String (sampleRate) + " Hz audio at " + juce::String (outputFormat.bitsPerSample) + " bits; cannot write " + name + "." };

    stream.release(); // the writer owns it now
    return writer;
}

bool writeBytes (const PendingFile& file, const juce::MemoryBlock& bytes)
{
    juce::FileOutputStream stream (file.getTemporaryFile());
    if (stream.failedToOpen() || ! stream.write (bytes.getData(), bytes.getSize()))
        return false;

    stream.flush();
    return stream.getStatus().wasOk();
}
