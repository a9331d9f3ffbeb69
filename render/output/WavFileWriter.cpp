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

/** A 32-bit header field: the value, or all ones (the unset size) where it cannot be held. */
void writeField (juce::OutputStream& out, juce::uint64 value)
{
    out.writeInt ((int) (juce::uint32) juce::jmin (value, (juce::uint64) 0xffffffffu));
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
    const auto bytesPerFrame = (juce::uint64) (channels * bits / 8);
    // Whole hertz, in range: the renderer only writes rates it reads (8 kHz to 768 kHz).
    const auto rate = (juce::uint64) juce::jlimit (0.0, (double) 0xffffffffu, sampleRate);
    constexpr auto unset = ~(juce::uint64) 0;

    writeTag (out, rf64 ? "RF64" : "RIFF");
    writeField (out, rf64 ? unset : sizes.getRiffSize());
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
    writeField (out, rate);
    writeField (out, rate * bytesPerFrame);
    out.writeShort ((short) bytesPerFrame);
    out.writeShort ((short) bits);
    if (isFloatDepth (bits))
    {
        out.writeShort (0);
        writeTag (out, "fact");
        out.writeInt (4);
        writeField (out, rf64 ? unset : (juce::uint64) framesWritten);
    }

    writeTag (out, "data");
    writeField (out, rf64 ? unset : sizes.dataBytes);
}

bool WavFileWriter::write (const int** samples, int numSamples)
{
    if (writeFailed)
        return false;

    using AD = juce::AudioData;
    const auto channels = (int) numChannels;
    const auto blockBytes = (size_t) juce::jmax (0, numSamples) * (size_t) channels * bitsPerSample / 8;
    bytes.ensureSize (blockBytes, false);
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
                    std::memcpy (static_cast<char*> (data) + ((size_t) i * (size_t) channels + (size_t) channel) * 8, &value, 8);
                }
            break;
        default: jassertfalse; return false;
    }

    if (! output->write (data, blockBytes))
    {
        writeFailed = true;
        return false;
    }
    framesWritten += numSamples;
    return true;
}
