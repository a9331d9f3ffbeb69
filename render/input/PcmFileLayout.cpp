/*
 * Finds where the audio of a WAV or AIFF stream lies and reads its sample frames. inspectPcmFile
 * walks the chunks, parses the format chunk that precedes the audio and checks it once the walk
 * has ended; only then does locateAudio divide by the frame size. The layout goes to
 * createPcmReader, which wraps it in a PcmReader. Failures travel as a PcmLayoutProblem, whose
 * flag tells a damaged file from a whole one that cannot be rendered. Both entry points apply the
 * same channel, rate and depth checks, on which the reader's buffer and conversions rely.
 */
#include "input/PcmFileLayout.h"

#include "input/ChunkWalker.h"

#include <cmath>
#include <cstring>

namespace
{
// Past this a format chunk is damage; only its first fields are read.
constexpr juce::uint64 formatChunkBytesRead = 64;

const juce::String notReadable = "is not a WAV, AIFF or FLAC file that can be read.";

PcmLayoutProblem unreadable() { return { false, notReadable }; }
PcmLayoutProblem damaged (const juce::String& reason) { return { true, "is damaged: " + reason }; }

/** The sample rate of an AIFF COMM chunk: an 80-bit IEEE extended number, whole hertz as JUCE reads it. */
double readExtended (const juce::uint8* bytes)
{
    // The exponent is biased by 16383, and the 64-bit mantissa carries its integer bit at the top,
    // hence the further 63. For 44100 Hz the exponent field is 0x400E (16398), giving -48, and the
    // mantissa 0xAC44000000000000 times 2^-48 is 44100.
    const auto exponentAndSign = juce::ByteOrder::bigEndianShort (bytes);
    const auto mantissa = juce::ByteOrder::bigEndianInt64 (bytes + 2);
    const auto exponent = (int) (exponentAndSign & 0x7fff) - 16383 - 63;
    const auto value = std::floor (std::ldexp ((double) mantissa, exponent));
    // A negative or infinite rate is passed on as it is; findUnrenderableLayout refuses it by
    // range.
    return (exponentAndSign & 0x8000) != 0 ? -value : value;
}

/** What a format chunk (fmt or COMM) says, before it is checked. */
struct SampleFormat
{
    int numChannels = 0, bitsPerSample = 0, blockAlign = 0;
    double sampleRate = 0.0;
    bool isFloat = false, isLittleEndian = true;
    /** AIFF's COMM frame count. */
    juce::uint32 commFrames = 0;
};

std::variant<SampleFormat, PcmLayoutProblem> readWavFormat (const juce::MemoryBlock& contents)
{
    // The fields read below end at byte 16; a longer chunk is needed only for the extensible tag.
    if (contents.getSize() < 16)
        return damaged ("its 'fmt ' chunk is too short to describe its audio.");

    const auto* bytes = static_cast<const juce::uint8*> (contents.getData());
    SampleFormat format;
    auto formatTag = juce::ByteOrder::littleEndianShort (bytes);
    format.numChannels = juce::ByteOrder::littleEndianShort (bytes + 2);
    format.sampleRate = (double) juce::ByteOrder::littleEndianInt (bytes + 4);
    format.blockAlign = juce::ByteOrder::littleEndianShort (bytes + 12);
    format.bitsPerSample = juce::ByteOrder::littleEndianShort (bytes + 14);
    // WAVE_FORMAT_EXTENSIBLE: the sub-format GUID starts with the real tag.
    if (formatTag == 0xfffe && contents.getSize() >= 40)
        formatTag = juce::ByteOrder::littleEndianShort (bytes + 24);
    // An extensible chunk shorter than 40 bytes still has the tag 0xfffe here, so it is refused
    // along with the compressed formats.
    if (formatTag != 1 && formatTag != 3)
        return unreadable();
    format.isFloat = formatTag == 3;
    return format;
}

std::variant<SampleFormat, PcmLayoutProblem> readAiffFormat (const juce::MemoryBlock& contents, bool isAifc)
{
    // Channels (2 bytes), frame count (4), bits (2) and the 10-byte rate make up the 18 bytes
    // needed.
    if (contents.getSize() < 18)
        return damaged ("its 'COMM' chunk is too short to describe its audio.");

    const auto* bytes = static_cast<const juce::uint8*> (contents.getData());
    SampleFormat format;
    format.numChannels = juce::ByteOrder::bigEndianShort (bytes);
    format.commFrames = juce::ByteOrder::bigEndianInt (bytes + 2);
    format.bitsPerSample = juce::ByteOrder::bigEndianShort (bytes + 6);
    format.sampleRate = readExtended (bytes + 8);
    format.isLittleEndian = false;
    // Without the four encoding bytes at 18 to 21, an AIFF-C file is taken as big-endian integers,
    // like plain AIFF.
    if (! isAifc || contents.getSize() < 22)
        return format;

    // AIFF-C names its encoding: big- or little-endian integers, or big-endian floats.
    const juce::String encoding (reinterpret_cast<const char*> (bytes + 18), 4);
    // "NONE" and "twos" pass through with the big-endian integer defaults set above; an encoding
    // not named here is refused as unsupported, not as damage.
    if (encoding == "sowt")
        format.isLittleEndian = true;
    else if (encoding == "fl32" || encoding == "FL32" || encoding == "fl64" || encoding == "FL64")
        format.isFloat = true;
    else if (encoding != "NONE" && encoding != "twos")
        return PcmLayoutProblem { false, "holds AIFF-C audio encoded as " + encoding.quoted ('\'') + ", which cannot be read." };
    return format;
}

// Every depth accepted here is a whole number of bytes and has a case in PcmReader::convert. A new
// depth must be added in both places.
bool isReadableDepth (int bits, bool isFloat)
{
    return isFloat ? (bits == 32 || bits == 64) : (bits == 8 || bits == 16 || bits == 24 || bits == 32);
}

// Once this passes, a frame takes between 1 byte (mono, 8-bit) and 16 bytes (stereo, 64-bit), so
// locateAudio can divide by the frame size without meeting zero.
std::optional<PcmLayoutProblem> checkFormat (const SampleFormat& format, const char* chunkName)
{
    if (auto problem = findUnrenderableLayout (format.numChannels, format.sampleRate))
        return PcmLayoutProblem { false, *problem };
    if (! isReadableDepth (format.bitsPerSample, format.isFloat))
        return PcmLayoutProblem { false, "holds " + juce::String (format.bitsPerSample) + "-bit " + (format.isFloat ? "float" : "integer") + " samples (the bits per sample of its " + chunkName + " chunk), which cannot be read; 8, 16, 24 and 32-bit integer and 32 and 64-bit float samples can." };
    return std::nullopt;
}

/** The layout of the audio chunk, given the checked format. */
std::variant<PcmFileLayout, PcmLayoutProblem> locateAudio (juce::InputStream& stream, const Chunk& audio, const SampleFormat& format, PcmFileLayout layout)
{
    // The layout arrives with its container, RF64 flag and warnings already filled in; only the
    // format and the positions are added here.
    layout.isFloat = format.isFloat;
    layout.isLittleEndian = format.isLittleEndian;
    layout.numChannels = format.numChannels;
    layout.bitsPerSample = format.bitsPerSample;
    layout.sampleRate = format.sampleRate;
    const auto bytesPerFrame = (juce::uint64) layout.getBytesPerFrame();
    const auto fileSize = stream.getTotalLength();

    // What the header claims and what should be rendered are kept apart, because in an AIFF file
    // two fields can disagree about the length.
    std::optional<juce::uint64> claimedBytes;
    std::optional<juce::int64> shorterCount;
    if (layout.container == PcmFileLayout::Container::wav)
    {
        // A WAV data chunk has no header of its own, so its first byte is the first frame.
        layout.dataStart = audio.start;
        if (! audio.sizeUnset)
            claimedBytes = audio.size;
    }
    else
    {
        // SSND starts with an offset to the first frame and a block size.
        const auto header = readChunkContents (stream, audio, 8);
        if (header.getSize() < 8 || (! audio.sizeUnset && audio.size < 8))
            return damaged ("its 'SSND' chunk is too short to hold its header.");
        const auto offset = (juce::uint64) juce::ByteOrder::bigEndianInt (header.getData());
        // An offset equal to the rest of the chunk passes and leaves no sound: a chunk of 108
        // bytes allows offsets up to 100.
        if (offset > audio.size - 8)
            return damaged ("its 'SSND' chunk's offset to the first sample frame (" + juce::String ((juce::int64) offset) + " bytes) runs past the chunk.");
        layout.dataStart = audio.start + 8 + (juce::int64) offset;

        // The sound data's own size, and the frame count COMM declares: either may claim more than is there.
        if (! audio.sizeUnset)
        {
            // The claim takes the larger figure, so that a shortfall in the file shows, while the
            // rendered length takes the smaller. With 400 sound bytes, 4-byte frames and a COMM
            // count of 120, the claim is 480 bytes (120 frames) and the length is 100 frames. The
            // product fits 64 bits: a 32-bit count times at most 16.
            const auto soundBytes = audio.size - 8 - offset;
            claimedBytes = juce::jmax (soundBytes, (juce::uint64) format.commFrames * bytesPerFrame);
            shorterCount = (juce::int64) juce::jmin (soundBytes / bytesPerFrame, (juce::uint64) format.commFrames);
        }
    }

    // A dataStart past the end of the file counts as zero frames, and the division drops a partial
    // last one: 1003 bytes of 4-byte frames hold 250.
    layout.heldFrames = juce::jmax ((juce::int64) 0, fileSize - layout.dataStart) / (juce::int64) bytesPerFrame;
    if (claimedBytes.has_value())
        layout.claimedFrames = (juce::int64) (*claimedBytes / bytesPerFrame);
    // The held count stands in only when the header gave no length. In a cut file the length can
    // therefore exceed heldFrames; both are in the layout for the caller to compare.
    layout.lengthInFrames = shorterCount.value_or (layout.claimedFrames.value_or (layout.heldFrames));
    return layout;
}

// The mismatch is no reason to refuse the file, since frames are stepped by channels times depth:
// stereo 16-bit takes 4 bytes whatever the header's block align says.
juce::String describeBlockAlignWarning (const SampleFormat& format)
{
    return "its 'fmt ' chunk gives a block align of " + juce::String (format.blockAlign) + " bytes, where "
         + juce::String (format.numChannels) + " channels of " + juce::String (format.bitsPerSample) + " bits take "
         + juce::String (format.numChannels * format.bitsPerSample / 8) + "; it was read by its channels and bit depth.";
}
} // namespace

std::optional<juce::String> findUnrenderableLayout (int numChannels, double sampleRate)
{
    if (numChannels != 1 && numChannels != 2)
        return "has " + juce::String (numChannels) + " channels; only mono and stereo files can be rendered.";
    if (sampleRate == 0.0)
        return juce::String ("declares no sample rate.");
    // Written as a negated range so that a NaN, which fails both comparisons, is refused too. Both
    // bounds are themselves allowed.
    if (! (sampleRate >= lowestSampleRate && sampleRate <= highestSampleRate))
    {
        // Headers hold whole hertz (AIFF's are read as such); a value past any integer is shown as it is.
        const auto value = std::abs (sampleRate) < 1.0e15 ? juce::String ((juce::int64) sampleRate) : juce::String (sampleRate);
        return "has a sample rate of " + value + " Hz in its header; only " + juce::String ((int) lowestSampleRate)
             + " to " + juce::String ((int) highestSampleRate) + " Hz can be rendered.";
    }
    return std::nullopt;
}

// The walk goes on after the audio is found, so damage in later chunks still becomes a warning.
// The early returns leave the stream wherever the walk stopped; only the path through locateAudio
// rewinds it.
std::variant<PcmFileLayout, PcmLayoutProblem> inspectPcmFile (juce::InputStream& stream)
{
    const auto container = readChunkContainer (stream);
    if (! container.has_value())
        return unreadable();

    PcmFileLayout layout;
    layout.container = container->kind == ChunkContainer::Kind::wav ? PcmFileLayout::Container::wav : PcmFileLayout::Container::aiff;
    layout.isRf64 = container->isRf64;
    const auto isWav = layout.container == PcmFileLayout::Container::wav;

    // Empty means no format chunk was met; a held problem means one was met but could not be used.
    // That problem is reported after the walk.
    std::optional<std::variant<SampleFormat, PcmLayoutProblem>> format;
    std::optional<Chunk> audio;
    ChunkWalker walker (stream, *container);
    while (const auto chunk = walker.next())
    {
        // Tested before the damage check, so that an audio chunk cut off by the end of the file is
        // still located. The cut then shows as fewer held frames than claimed.
        if (chunk->is (container->getAudioChunkId()))
        {
            // The format has to come before the audio; a file in the other order is refused.
            if (! format.has_value())
                return unreadable();
            // The first audio chunk is the one rendered; later ones are passed over.
            if (! audio.has_value())
                audio = chunk;
            continue;
        }

        if (const auto damage = findChunkDamage (stream, *chunk, container->isLittleEndian()))
        {
            // Before the audio, the walk cannot find it; after it, the audio is whole and the chunk is left out.
            if (chunk->runsPastEnd && ! audio.has_value())
                return damaged (*damage + ", before its audio.");
            layout.warnings.push_back (*damage + "; it was left out.");
            continue;
        }

        // A second format chunk ahead of the audio replaces the first, and one after the audio is
        // ignored.
        if (! audio.has_value() && chunk->is (isWav ? "fmt " : "COMM"))
        {
            const auto contents = readChunkContents (stream, *chunk, formatChunkBytesRead);
            format = isWav ? readWavFormat (contents) : readAiffFormat (contents, container->isAifc);
        }
    }

    if (! audio.has_value() || ! format.has_value())
        return unreadable();
    if (auto* problem = std::get_if<PcmLayoutProblem> (&*format))
        return *problem;

    const auto& sampleFormat = std::get<SampleFormat> (*format);
    if (auto problem = checkFormat (sampleFormat, isWav ? "'fmt '" : "'COMM'"))
        return *problem;
    // AIFF has no block align, so the check is for WAV alone. The warning goes in front of those
    // the walk collected.
    if (isWav && sampleFormat.blockAlign != sampleFormat.numChannels * sampleFormat.bitsPerSample / 8)
        layout.warnings.insert (layout.warnings.begin(), describeBlockAlignWarning (sampleFormat));

    // The layout is moved away here, so it must not be used below this line.
    auto located = locateAudio (stream, *audio, sampleFormat, std::move (layout));
    stream.setPosition (0);
    return located;
}

// Rewinds whether or not a layout was found, because inspectPcmFile can return without doing so.
// The reason for a failure is dropped.
std::optional<PcmFileLayout> readPcmFileLayout (juce::InputStream& stream)
{
    auto inspected = inspectPcmFile (stream);
    stream.setPosition (0);
    if (auto* layout = std::get_if<PcmFileLayout> (&inspected))
        return std::move (*layout);
    return std::nullopt;
}

namespace
{
/** Reads the sample frames of a layout as JUCE's own readers would deliver them: integers left-justified, floats
    as floats. */
class PcmReader : public juce::AudioFormatReader
{
public:
    // The base class takes ownership of the stream and deletes it with the reader.
    PcmReader (juce::InputStream* stream, const PcmFileLayout& layoutToRead)
        : juce::AudioFormatReader (stream, layoutToRead.container == PcmFileLayout::Container::wav ? "WAV file" : "AIFF file")
        , layout (layoutToRead)
    {
        sampleRate = layout.sampleRate;
        numChannels = (unsigned int) layout.numChannels;
        bitsPerSample = (unsigned int) layout.bitsPerSample;
        // Tells callers that the int buffers filled by readSamples really hold floats; convertAs
        // and convertDoubles must write accordingly.
        usesFloatingPointData = layout.isFloat;
        lengthInSamples = layout.lengthInFrames;
    }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer, juce::int64 startSampleInFile, int numSamples) override
    {
        // Silences the part of the request past the end and shortens numSamples, which it takes by
        // reference. A request wholly past the end thus succeeds with silence.
        clearSamplesBeyondAvailableLength (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples, lengthInSamples);
        if (numSamples <= 0)
            return true;

        const auto bytesPerFrame = layout.getBytesPerFrame();
        // Frame 1000 of a layout with 4-byte frames starting at byte 44 lies at byte 4044.
        if (! input->setPosition (layout.dataStart + startSampleInFile * bytesPerFrame))
            return false;

        while (numSamples > 0)
        {
            // Whole frames only, so that no frame is split between two passes: the 49152-byte
            // buffer holds 12288 frames of 4 bytes.
            const auto framesNow = juce::jmin (numSamples, (int) (sizeof (bytes) / (size_t) bytesPerFrame));
            const auto wanted = framesNow * bytesPerFrame;
            // The file holds less than its length says. Frames converted by earlier passes stay in
            // the destination, but the read as a whole fails.
            if (input->read (bytes, wanted) != wanted)
                return false;

            convert (destChannels, numDestChannels, startOffsetInDestBuffer, framesNow);
            startOffsetInDestBuffer += framesNow;
            numSamples -= framesNow;
        }
        return true;
    }

private:
    template <typename SampleType, typename Endianness>
    void convertAs (int* const* destChannels, int numDestChannels, int offset, int numFrames)
    {
        using Helper = ReadHelper<juce::AudioData::Int32, SampleType, Endianness>;
        using FloatHelper = ReadHelper<juce::AudioData::Float32, SampleType, Endianness>;
        // Float samples must go out as float bits to agree with usesFloatingPointData; an Int32
        // target would convert them to integers.
        if constexpr (std::is_same_v<SampleType, juce::AudioData::Float32>)
            FloatHelper::read (destChannels, offset, numDestChannels, bytes, layout.numChannels, numFrames);
        else
            Helper::read (destChannels, offset, numDestChannels, bytes, layout.numChannels, numFrames);
    }

    // Turns the byte order known at run time into the template argument JUCE's converters need.
    template <typename SampleType>
    void convertIn (int* const* destChannels, int numDestChannels, int offset, int numFrames)
    {
        using AD = juce::AudioData;
        if (layout.isLittleEndian)
            convertAs<SampleType, AD::LittleEndian> (destChannels, numDestChannels, offset, numFrames);
        else
            convertAs<SampleType, AD::BigEndian> (destChannels, numDestChannels, offset, numFrames);
    }

    /** 64-bit float samples, which JUCE has no sample type for: narrowed to the float the renderer processes. */
    void convertDoubles (int* const* destChannels, int numDestChannels, int offset, int numFrames) const
    {
        for (int channel = 0; channel < numDestChannels; ++channel)
        {
            if (destChannels[channel] == nullptr)
                continue;
            auto* destination = reinterpret_cast<float*> (destChannels[channel]) + offset;
            for (int frame = 0; frame < numFrames; ++frame)
            {
                juce::uint64 bits = 0;
                // A destination channel the file lacks keeps zero bits, which is silence.
                // Otherwise the sample is found by interleaved index: frame 3, channel 1 of a
                // stereo file starts at byte (3 * 2 + 1) * 8 = 56.
                if (channel < layout.numChannels)
                    std::memcpy (&bits, bytes + (frame * layout.numChannels + channel) * 8, 8);
                // Brings the file's byte order to the host's; a swap happens only where the two
                // differ.
                bits = layout.isLittleEndian ? juce::ByteOrder::swapIfBigEndian (bits) : juce::ByteOrder::swapIfLittleEndian (bits);
                double value = 0.0;
                std::memcpy (&value, &bits, 8);
                destination[frame] = (float) value;
            }
        }
    }

    // Depth alone settles the sample type except at 8 bits, where the container decides, and at
    // 32, where isFloat does. The 64-bit case is float, as isReadableDepth admits no 64-bit
    // integers.
    void convert (int* const* destChannels, int numDestChannels, int offset, int numFrames)
    {
        using AD = juce::AudioData;
        switch (layout.bitsPerSample)
        {
            case 8:
                // WAV's 8-bit samples are unsigned, AIFF's signed.
                if (layout.container == PcmFileLayout::Container::wav)
                    convertIn<AD::UInt8> (destChannels, numDestChannels, offset, numFrames);
                else
                    convertIn<AD::Int8> (destChannels, numDestChannels, offset, numFrames);
                break;
            case 16: convertIn<AD::Int16> (destChannels, numDestChannels, offset, numFrames); break;
            case 24: convertIn<AD::Int24> (destChannels, numDestChannels, offset, numFrames); break;
            case 32:
                if (layout.isFloat)
                    convertIn<AD::Float32> (destChannels, numDestChannels, offset, numFrames);
                else
                    convertIn<AD::Int32> (destChannels, numDestChannels, offset, numFrames);
                break;
            case 64: convertDoubles (destChannels, numDestChannels, offset, numFrames); break;
            default: jassertfalse;
        }
    }

    PcmFileLayout layout;
    // Filled by readSamples and read by the conversions, so one reader cannot serve two threads at
    // once.
    char bytes[48 * 1024];
};
} // namespace

// Takes over the stream on both paths, so the caller must not delete it. The layout is a plain
// struct that may have been filled or changed elsewhere, hence the repeated checks.
std::unique_ptr<juce::AudioFormatReader> createPcmReader (juce::InputStream* stream, const PcmFileLayout& layout)
{
    // Only what inspectPcmFile accepts: a frame is at most two 64-bit samples, far below the read buffer.
    if (! isReadableDepth (layout.bitsPerSample, layout.isFloat) || findUnrenderableLayout (layout.numChannels, layout.sampleRate).has_value())
    {
        delete stream;
        return nullptr;
    }
    return std::make_unique<PcmReader> (stream, layout);
}
