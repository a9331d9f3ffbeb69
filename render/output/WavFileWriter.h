#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

/** The bytes before a WAV file's samples and the data chunk's size, as this writer lays them out. */
struct WavSizes
{
    juce::uint64 headerBytes = 0;
    juce::uint64 dataBytes = 0;

    /** The RIFF size field: everything after its own eight bytes, with the data's pad byte. */
    juce::uint64 getRiffSize() const { return headerBytes - 8 + dataBytes + (dataBytes & 1); }

    /** True when a plain RIFF's 32-bit size fields cannot hold the file, so it has to be RF64. */
    bool needsRf64() const { return getRiffSize() > 0xffffffffu; }
};

/** The sizes of a WAV file of numFrames sample frames. */
WavSizes computeWavSizes (juce::int64 numFrames, int numChannels, int bitsPerSample);

/** Writes WAV as RIFF, or as RF64 when the expected length needs it, in any depth quillmote-render offers:
    8, 16 and 24-bit integers (samples passed left-justified, as JUCE's writers take them), 32 and 64-bit float.
    The header is written for the expected length up front and corrected on close. */
class WavFileWriter : public juce::AudioFormatWriter
{
public:
    WavFileWriter (juce::OutputStream* stream, double sampleRate, int numChannels, int bitsPerSample, juce::int64 expectedFrames);
    ~WavFileWriter() override;

    bool isRf64() const { return rf64; }

    bool write (const int** samples, int numSamples) override;

private:
    void writeHeader();

    bool rf64 = false;
    bool writeFailed = false;
    juce::int64 framesWritten = 0;
    juce::MemoryBlock bytes;
};
