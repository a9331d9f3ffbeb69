#include "output/WavFileWriter.h"

#include <cstring>

namespace
{
constexpr juce::uint64 ds64ChunkBytes = 8 + 28;

bool isFloatDepth (int bitsPerSample)
{
    return bitsPerSample >= 32;
}

/** fmt: WAVE_FORMAT_PCM with 16 bytes, or WAVE_FORMAT_IEEE_FLOAT with 18 (and a fact chunk, which non-PCM needs). */
juce::uint64 formatChunksBytes (int bitsPerSample)
{
    return isFloatDepth (bitsPerSample) ? (8 + 18) + (8 + 4) : 8 + 16;
}

void writeTag (juce::OutputStream& out, const char* tag)
{
    out.write (tag, 4);
}
} // namespace

WavSizes computeWavSizes (juce::int64 numFrames, int numChannels, int bitsPerSample)
{
    WavSizes sizes;
    sizes.dataBytes = (juce::uint64) numFrames * (juce::uint64) (numChannels * bitsPerSample / 8);
    // RIFF/RF64 header, WAVE, the fmt (and fact) chunks and the data chunk's header; a plain RIFF reserves no ds64.
    sizes.headerBytes = 12 + formatChunksBytes (bitsPerSample) + 8;
    if (sizes.needsRf64())
        sizes.headerBytes += ds64ChunkBytes;
    return sizes;
}

WavFileWriter::WavFileWriter (juce::OutputStream* stream, double rate, int channels, int bits, juce::int64 expectedFrames)
    : juce::AudioFormatWriter (stream, "WAV file", rate, (unsigned int) channels, (unsigned int) bits)
{
    usesFloatingPointData = isFloatDepth (bits);
    rf64 = computeWavSizes (expectedFrames, channels, bits).needsRf64();
    writeHeader();
}

WavFileWriter::~WavFileWriter()
{
    if (framesWritten * (juce::int64) (numChannels * bitsPerSample / 8) % 2 != 0)
        output->writeByte (0);
    if (output->setPosition (0))
        writeHeader();
    output->flush();
}

void WavFileWriter::writeHeader()
{
    auto& out = *output;
    const auto channels = (int) numChannels, bits = (int) bitsPerSample;
    auto sizes = computeWavSizes (framesWritten, channels, bits);
    if (rf64 && ! sizes.needsRf64())
        sizes.headerBytes += ds64ChunkBytes; // decided for the expected length, which the header keeps
    const auto bytesPerFrame = channels * bits / 8;
    constexpr auto unset = (int) 0xffffffff;

    writeTag (out, rf64 ? "RF64" : "RIFF");
    out.writeInt (rf64 ? unset : (int) sizes.getRiffSize());
    writeTag (out, "WAVE");

    if (rf64)
    {
        writeTag (out, "ds64");
        out.writeInt (28);
        out.writeInt64 ((juce::int64) sizes.getRiffSize());
        out.writeInt64 ((juce::int64) sizes.dataBytes);
        out.writeInt64 (framesWritten);
        out.writeInt (0); // no table of other chunks' sizes
    }

    writeTag (out, "fmt ");
    out.writeInt (isFloatDepth (bits) ? 18 : 16);
    out.writeShort (isFloatDepth (bits) ? 3 : 1);
    out.writeShort ((short) channels);
    out.writeInt ((int) sampleRate);
    out.writeInt ((int) sampleRate * bytesPerFrame);
    out.writeShort ((short) bytesPerFrame);
    out.writeShort ((short) bits);
    if (isFloatDepth (bits))
    {
        out.writeShort (0);
        writeTag (out, "fact");
        out.writeInt (4);
        out.writeInt (rf64 ? unset : (int) framesWritten);
    }

    writeTag (out, "data");
    out.writeInt (rf64 ? unset : (int) sizes.dataBytes);
}

bool WavFileWriter::write (const int** samples, int numSamples)
{
    if (writeFailed)
        return false;

    using AD = juce::AudioData;
    const auto channels = (int) numChannels;
    bytes.ensureSize ((size_t) (numSamples * channels * (int) bitsPerSample / 8), false);
    auto* data = bytes.getData();
    switch (bitsPerSample)
    {
        case 8: WriteHelper<AD::UInt8, AD::Int32, AD::LittleEndian>::write (data, channels, samples, numSamples); break;
        case 16: WriteHelper<AD::Int16, AD::Int32, AD::LittleEndian>::write (data, channels, samples, numSamples); break;
        case 24: WriteHelper<AD::Int24, AD::Int32, AD::LittleEndian>::write (data, channels, samples, numSamples); break;
        case 32: WriteHelper<AD::Int32, AD::Int32, AD::LittleEndian>::write (data, channels, samples, numSamples); break; // float bits, copied
        case 64:
            // Floats widened exactly; JUCE has no 64-bit sample type.
            for (int channel = 0; channel < channels; ++channel)
                for (int i = 0; i < numSamples; ++i)
                {
                    const auto value = juce::ByteOrder::swapIfBigEndian ((double) reinterpret_cast<const float*> (samples[channel])[i]);
                    std::memcpy (static_cast<char*> (data) + (i * channels + channel) * 8, &value, 8);
                }
            break;
        default: jassertfalse; return false;
    }

    if (! output->write (data, (size_t) (numSamples * channels * (int) bitsPerSample / 8)))
    {
        writeFailed = true;
        return false;
    }
    framesWritten += numSamples;
    return true;
}
