#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <optional>

/** Where the audio of a WAV (RIFF, RF64, BW64) or AIFF file lies, read from its chunk headers: what the header
    claims and what the file holds, so that a cut file is not rendered at its header's length. */
struct PcmFileLayout
{
    enum class Container
    {
        wav,
        aiff
    };

    Container container = Container::wav;
    bool isRf64 = false;

    /** The sample format: WAV's format tag (1 integer, 3 float), AIFF always integer, big-endian. */
    bool isFloat = false;
    int numChannels = 0;
    int bitsPerSample = 0;
    double sampleRate = 0.0;

    /** Where the first sample frame starts. */
    juce::int64 dataStart = 0;
    /** Sample frames the header claims; nothing when it left the length unset (0 or 0xFFFFFFFF, as a recorder that
        never finished writes it). */
    std::optional<juce::int64> claimedFrames;
    /** Whole sample frames the file holds from dataStart to its end (a partial last frame does not count). */
    juce::int64 heldFrames = 0;

    int getBytesPerFrame() const { return numChannels * bitsPerSample / 8; }
};

/** The layout of a WAV or AIFF stream, or nothing when it is neither or its headers are unreadable. */
std::optional<PcmFileLayout> readPcmFileLayout (juce::InputStream& stream);

/** A plain reader of the sample frames a layout describes, for the files JUCE's readers refuse: 64-bit float WAV,
    and files whose header never got its sizes (read to the end of the file). */
std::unique_ptr<juce::AudioFormatReader> createPcmReader (juce::InputStream* stream, const PcmFileLayout& layout);
