#include "input/PcmFileLayout.h"

#include <cmath>
#include <cstring>

namespace
{
constexpr juce::uint32 unsetSize32 = 0xffffffffu;

bool isUnsetSize (juce::uint64 size)
{
    return size == 0 || size == unsetSize32 || size == ~(juce::uint64) 0;
}

juce::uint32 tag (const char* name)
{
    return juce::ByteOrder::littleEndianInt (name);
}

/** The sample rate of an AIFF COMM chunk: an 80-bit IEEE extended number. */
double readExtended (juce::InputStream& stream)
{
    const auto exponentAndSign = (juce::uint16) stream.readShortBigEndian();
    const auto mantissa = (juce::uint64) stream.readInt64BigEndian();
    const auto exponent = (int) (exponentAndSign & 0x7fff) - 16383 - 63;
    const auto value = std::ldexp ((double) mantissa, exponent);
    return (exponentAndSign & 0x8000) != 0 ? -value : value;
}

void finishLayout (PcmFileLayout& layout, juce::int64 fileSize, std::optional<juce::uint64> claimedBytes)
{
    const auto bytesPerFrame = layout.getBytesPerFrame();
    if (bytesPerFrame <= 0)
        return;

    layout.heldFrames = juce::jmax ((juce::int64) 0, fileSize - layout.dataStart) / bytesPerFrame;
    if (claimedBytes.has_value() && ! isUnsetSize (*claimedBytes))
        layout.claimedFrames = (juce::int64) (*claimedBytes / (juce::uint64) bytesPerFrame);
}

std::optional<PcmFileLayout> readWavLayout (juce::InputStream& stream, bool isRf64)
{
    PcmFileLayout layout;
    layout.isRf64 = isRf64;
    std::optional<juce::uint64> rf64DataSize;

    while (! stream.isExhausted())
    {
        const auto chunkId = (juce::uint32) stream.readInt();
        const auto chunkSize = (juce::uint32) stream.readInt();
        const auto chunkStart = stream.getPosition();

        if (chunkId == tag ("ds64") && chunkSize >= 28)
        {
            stream.readInt64(); // the RIFF size, which the data's own size makes redundant here
            rf64DataSize = (juce::uint64) stream.readInt64();
        }
        else if (chunkId == tag ("fmt ") && chunkSize >= 16)
        {
            auto formatTag = (juce::uint16) stream.readShort();
            layout.numChannels = stream.readShort();
            layout.sampleRate = (double) (juce::uint32) stream.readInt();
            stream.skipNextBytes (6); // bytes per second, block align
            layout.bitsPerSample = stream.readShort();
            if (formatTag == 0xfffe && chunkSize >= 40)
            {
                stream.skipNextBytes (8); // extension size, valid bits, channel mask
                formatTag = (juce::uint16) stream.readShort(); // the sub-format GUID starts with the real tag
            }
            if (formatTag != 1 && formatTag != 3)
                return std::nullopt;
            layout.isFloat = formatTag == 3;
        }
        else if (chunkId == tag ("data"))
        {
            if (layout.numChannels <= 0)
                return std::nullopt;
            layout.dataStart = chunkStart;
            auto claimed = (juce::uint64) chunkSize;
            if (isRf64 && chunkSize == unsetSize32)
                claimed = rf64DataSize.value_or (0);
            finishLayout (layout, stream.getTotalLength(), claimed);
            return layout;
        }

        if (! stream.setPosition (chunkStart + chunkSize + (chunkSize & 1)))
            return std::nullopt;
    }
    return std::nullopt;
}

std::optional<PcmFileLayout> readAiffLayout (juce::InputStream& stream)
{
    PcmFileLayout layout;
    layout.container = PcmFileLayout::Container::aiff;
    std::optional<juce::uint64> commFrames;

    while (! stream.isExhausted())
    {
        const auto chunkId = (juce::uint32) stream.readInt();
        const auto chunkSize = (juce::uint32) stream.readIntBigEndian();
        const auto chunkStart = stream.getPosition();

        if (chunkId == tag ("COMM") && chunkSize >= 18)
        {
            layout.numChannels = stream.readShortBigEndian();
            commFrames = (juce::uint32) stream.readIntBigEndian();
            layout.bitsPerSample = stream.readShortBigEndian();
            layout.sampleRate = readExtended (stream);
        }
        else if (chunkId == tag ("SSND") && chunkSize != 0 && chunkSize < 8)
        {
            return std::nullopt;
        }
        else if (chunkId == tag ("SSND"))
        {
            if (layout.numChannels <= 0)
                return std::nullopt;
            const auto offset = (juce::uint32) stream.readIntBigEndian();
            layout.dataStart = chunkStart + 8 + offset;

            // The sound data's own size, and the frame count COMM declares: either may claim more than is there.
            std::optional<juce::uint64> claimedBytes;
            if (! isUnsetSize (chunkSize))
            {
                const auto bytesPerFrame = (juce::uint64) juce::jmax (1, layout.getBytesPerFrame());
                claimedBytes = juce::jmax ((juce::uint64) (chunkSize - 8 - offset), commFrames.value_or (0) * bytesPerFrame);
            }
            finishLayout (layout, stream.getTotalLength(), claimedBytes);
            return layout;
        }

        if (! stream.setPosition (chunkStart + chunkSize + (chunkSize & 1)))
            return std::nullopt;
    }
    return std::nullopt;
}

/** Reads the sample frames of a layout as JUCE's own readers would deliver them. */
class PcmReader : public juce::AudioFormatReader
{
public:
    PcmReader (juce::InputStream* stream, const PcmFileLayout& layoutToRead)
        : juce::AudioFormatReader (stream, layoutToRead.container == PcmFileLayout::Container::wav ? "WAV file" : "AIFF file")
        , layout (layoutToRead)
    {
        sampleRate = layout.sampleRate;
        numChannels = (unsigned int) layout.numChannels;
        bitsPerSample = (unsigned int) layout.bitsPerSample;
        usesFloatingPointData = layout.isFloat;
        lengthInSamples = layout.claimedFrames.value_or (layout.heldFrames);
    }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer, juce::int64 startSampleInFile, int numSamples) override
    {
        clearSamplesBeyondAvailableLength (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples, lengthInSamples);
        if (numSamples <= 0)
            return true;

        const auto bytesPerFrame = layout.getBytesPerFrame();
        if (! input->setPosition (layout.dataStart + startSampleInFile * bytesPerFrame))
            return false;

        while (numSamples > 0)
        {
            const auto framesNow = juce::jmin (numSamples, (int) (sizeof (bytes) / (size_t) bytesPerFrame));
            const auto wanted = framesNow * bytesPerFrame;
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
        if constexpr (std::is_same_v<SampleType, juce::AudioData::Float32>)
            FloatHelper::read (destChannels, offset, numDestChannels, bytes, layout.numChannels, numFrames);
        else
            Helper::read (destChannels, offset, numDestChannels, bytes, layout.numChannels, numFrames);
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
                double value = 0.0;
                if (channel < layout.numChannels)
                    std::memcpy (&value, bytes + (frame * layout.numChannels + channel) * 8, 8);
                destination[frame] = (float) juce::ByteOrder::swapIfBigEndian (value);
            }
        }
    }

    void convert (int* const* destChannels, int numDestChannels, int offset, int numFrames)
    {
        using AD = juce::AudioData;
        const auto little = layout.container == PcmFileLayout::Container::wav;
        switch (layout.bitsPerSample)
        {
            case 8:
                if (little)
                    convertAs<AD::UInt8, AD::LittleEndian> (destChannels, numDestChannels, offset, numFrames);
                else
                    convertAs<AD::Int8, AD::BigEndian> (destChannels, numDestChannels, offset, numFrames);
                break;
            case 16:
                little ? convertAs<AD::Int16, AD::LittleEndian> (destChannels, numDestChannels, offset, numFrames)
                       : convertAs<AD::Int16, AD::BigEndian> (destChannels, numDestChannels, offset, numFrames);
                break;
            case 24:
                little ? convertAs<AD::Int24, AD::LittleEndian> (destChannels, numDestChannels, offset, numFrames)
                       : convertAs<AD::Int24, AD::BigEndian> (destChannels, numDestChannels, offset, numFrames);
                break;
            case 32:
                if (layout.isFloat)
                    convertAs<AD::Float32, AD::LittleEndian> (destChannels, numDestChannels, offset, numFrames);
                else
                    little ? convertAs<AD::Int32, AD::LittleEndian> (destChannels, numDestChannels, offset, numFrames)
                           : convertAs<AD::Int32, AD::BigEndian> (destChannels, numDestChannels, offset, numFrames);
                break;
            case 64:
                convertDoubles (destChannels, numDestChannels, offset, numFrames);
                break;
            default:
                jassertfalse;
        }
    }

    PcmFileLayout layout;
    char bytes[48 * 1024];
};
} // namespace

std::optional<PcmFileLayout> readPcmFileLayout (juce::InputStream& stream)
{
    if (! stream.setPosition (0))
        return std::nullopt;

    const auto first = (juce::uint32) stream.readInt();
    stream.readInt(); // the whole file's size, which a cut file or an unfinished recording gets wrong
    const auto form = (juce::uint32) stream.readInt();

    std::optional<PcmFileLayout> layout;
    if ((first == tag ("RIFF") || first == tag ("RF64") || first == tag ("BW64")) && form == tag ("WAVE"))
        layout = readWavLayout (stream, first != tag ("RIFF"));
    else if (first == tag ("FORM") && (form == tag ("AIFF") || form == tag ("AIFC")))
        layout = readAiffLayout (stream);

    stream.setPosition (0);
    if (layout.has_value() && (layout->getBytesPerFrame() <= 0 || ! (layout->sampleRate > 0.0)))
        return std::nullopt;
    return layout;
}

std::unique_ptr<juce::AudioFormatReader> createPcmReader (juce::InputStream* stream, const PcmFileLayout& layout)
{
    const auto bits = layout.bitsPerSample;
    const auto readable = layout.isFloat ? (bits == 32 || bits == 64) : (bits == 8 || bits == 16 || bits == 24 || bits == 32);
    if (! readable || (layout.isFloat && layout.container != PcmFileLayout::Container::wav))
    {
        delete stream;
        return nullptr;
    }
    return std::make_unique<PcmReader> (stream, layout);
}
