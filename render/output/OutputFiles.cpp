/*
 * Decides what an output is written as, whether its destination may be used, and how its bytes
 * reach the disk. Everything is written to a PendingFile's temporary file, through a writer or
 * writeBytes(), and only commit() puts it in the destination's place; without that, the destructor
 * removes it. A writer must be destroyed before commit(), so that its header is complete and its
 * file closed. Expected problems come back as a RenderFailure with an exit code and message.
 */
#include "output/OutputFiles.h"

#include "shared/Interruption.h"
#include "output/WavFileWriter.h"

#include <filesystem>

namespace
{
// Below 2^31 with room for AIFF's header chunks and a pad byte.
constexpr juce::uint64 largestAiffAudioBytes = 0x7fffffffu - 4096;
} // namespace

juce::Array<int> listBitDepths (juce::AudioFormat& format)
{
    auto depths = format.getPossibleBitDepths();
    // Added at the end of the list, which makes it the depth chooseOutputFormat() falls back to
    // for a WAV when the input's own depth is not listed.
    if (describeFormat (format) == "WAV")
        depths.add (64);
    return depths;
}

RenderFormats& getLastingFormats()
{
    // Built at the first call and kept until the program ends. An OutputFormat holds a bare
    // pointer to its format, so the formats it was chosen from must outlive it.
    static RenderFormats formats;
    return formats;
}

std::variant<OutputFormat, RenderFailure> chooseOutputFormat (RenderFormats& formats,
                                                              const std::optional<FormatChoice>& requested,
                                                              const juce::File& output,
                                                              juce::AudioFormat& inputFormat,
                                                              int inputBitsPerSample)
{
    auto* byName = formats.findForFileName (output);
    // An explicit --format comes first, then the output's extension, then the input's own format.
    // A kind that is not found also ends at the input's format.
    auto* format = requested.has_value() ? formats.findByKind (requested->kind) : byName;
    if (format == nullptr)
        format = &inputFormat;

    // Formats are compared by address, so both lookups must give the same object for the same
    // format.
    if (requested.has_value() && byName != nullptr && byName != format)
        return RenderFailure{ ExitCode::usage,
                              "OUTPUT " + output.getFileName() + " is named as " + describeFormat (*byName) + " but --format asks for " + describeFormat (*format) + "; rename OUTPUT or change --format." };

    const auto depths = listBitDepths (*format);
    const auto requestedBits = requested.has_value() ? requested->bitsPerSample : 0;

    // Only a depth that was asked for is refused. Zero passes here and is settled from the input
    // below.
    if (requestedBits != 0 && ! depths.contains (requestedBits))
    {
        juce::StringArray choices;
        for (auto depth : depths)
            choices.add (juce::String (depth));
        return RenderFailure{ ExitCode::valueOutOfRange,
                              describeFormat (*format) + " cannot be written at " + juce::String (requestedBits) + " bits; choose " + choices.joinIntoString (", ") + "." };
    }

    auto bits = requestedBits;
    // The input's depth is kept where the format has it. A 32-bit input going to FLAC, which JUCE
    // lists at 16 and 24 bits, becomes 24.
    if (bits == 0)
        bits = depths.contains (inputBitsPerSample) ? inputBitsPerSample : depths.getLast();

    return OutputFormat{ format, bits };
}

bool isSameFile (const juce::File& a, const juce::File& b)
{
    // With an error code passed in, these calls report a missing or unreadable path through it
    // instead of throwing. The first comparison is then simply false and the paths themselves
    // decide.
    std::error_code error;
    const std::filesystem::path pathA (a.getFullPathName().toStdString());
    const std::filesystem::path pathB (b.getFullPathName().toStdString());

    if (std::filesystem::equivalent (pathA, pathB, error))
        return true;

    // equivalent() needs both to exist; a missing file can still be named twice, e.g. through a linked folder.
    return std::filesystem::weakly_canonical (pathA, error) == std::filesystem::weakly_canonical (pathB, error);
}

// Gives the first reason against writing to the destination, or nothing when it may be used. The
// protected files are compared before force is looked at, so --force cannot replace an input or
// another file of the same run. The file system is only looked at, not changed.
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

    // Checked before the existence test, since a folder exists too and would otherwise pass with
    // --force.
    if (file.isDirectory())
        return RenderFailure{ ExitCode::outputRefused, name + " is a folder; give a file name." };

    if (file.exists() && ! force)
        return RenderFailure{ ExitCode::outputRefused, name + " already exists; use --force to replace it." };

    if (! file.getParentDirectory().isDirectory())
        return RenderFailure{ ExitCode::writeFailed, "The folder of " + name + " does not exist." };

    return std::nullopt;
}

// JUCE places the temporary file in the destination's own folder, so commit() can move it within
// one volume instead of copying.
PendingFile::PendingFile (const juce::File& destination)
    : temporary (destination, juce::TemporaryFile::useHiddenFile)
{
    // Should Ctrl-C have to end the program at once, this is one of the files it removes first.
    registerUnfinishedFile (temporary.getFile());
}

// The file is deleted before it is forgotten: an interruption between the two still finds it on
// the list. After a successful commit() there is nothing left to delete.
PendingFile::~PendingFile()
{
    temporary.deleteTemporaryFile();
    forgetUnfinishedFile (temporary.getFile());
}

// On false the temporary file is still there, and the destructor removes it.
bool PendingFile::commit()
{
    return temporary.overwriteTargetFileWithTemporary();
}

bool writesRf64 (const OutputFormat& outputFormat, juce::int64 lengthInSamples, int numChannels)
{
    return describeFormat (*outputFormat.format) == "WAV" && computeWavSizes (lengthInSamples, numChannels, outputFormat.bitsPerSample).needsRf64();
}

// Opens the temporary file and gives a writer that owns its stream. The length must be the whole
// render's, because the AIFF limit and the choice of RF64 are settled from it before any sample is
// written. On failure the temporary file may already exist; the PendingFile cleans it up.
std::variant<std::unique_ptr<juce::AudioFormatWriter>, RenderFailure> createWriter (const PendingFile& file,
                                                                                    const OutputFormat& outputFormat,
                                                                                    double sampleRate,
                                                                                    int numChannels,
                                                                                    juce::int64 lengthInSamples)
{
    // Messages name the destination, as the temporary file's name would mean nothing to the person
    // reading them.
    const auto name = file.getDestination().getFullPathName();
    auto stream = std::make_unique<juce::FileOutputStream> (file.getTemporaryFile());
    if (stream->failedToOpen())
        return RenderFailure{ ExitCode::writeFailed,
                              "Cannot write " + name + ": " + stream->getStatus().getErrorMessage() + "." };

    // JUCE's AIFF writer counts the file's size in a signed 32-bit int, as AIFF's own size fields are: past 2 GB it
    // would overflow.
    const auto audioBytes = (juce::uint64) lengthInSamples * (juce::uint64) (numChannels * outputFormat.bitsPerSample / 8);
    // For 16-bit stereo, at 4 bytes a frame, the limit allows 536869887 frames, a little over
    // three hours at 48 kHz.
    if (describeFormat (*outputFormat.format) == "AIFF" && audioBytes > largestAiffAudioBytes)
        return RenderFailure{ ExitCode::writeFailed, "AIFF cannot hold more than 2 GB of audio; cannot write " + name + " (write WAV, which becomes RF64, or FLAC)." };

    // JUCE's WAV writer has no 64-bit float, and turns to RF64 only once the data passes 4 GB, a few bytes after the
    // RIFF size has already overflowed; RF64 is decided here from the length known up front.
    if (outputFormat.bitsPerSample == 64 || writesRf64 (outputFormat, lengthInSamples, numChannels))
        return std::make_unique<WavFileWriter> (stream.release(), sampleRate, numChannels, outputFormat.bitsPerSample, lengthInSamples);

    // The stream is lent, not released: JUCE takes it over only when it returns a writer, so on
    // null it is still closed and freed here.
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

// JUCE's output stream appends to a file that already has content, so this is for a temporary file
// not yet written to; a second call would add its bytes after the first.
bool writeBytes (const PendingFile& file, const juce::MemoryBlock& bytes)
{
    juce::FileOutputStream stream (file.getTemporaryFile());
    if (stream.failedToOpen() || ! stream.write (bytes.getData(), bytes.getSize()))
        return false;

    // The stream buffers, so a full disk may show only when the last bytes are flushed. The status
    // is read after that.
    stream.flush();
    return stream.getStatus().wasOk();
}
