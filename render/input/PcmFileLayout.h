#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <optional>
#include <variant>
#include <vector>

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

    /** The sample format: WAV's format tag (1 integer, 3 float), AIFF-C's encoding; WAV little-endian, AIFF
        big-endian unless AIFF-C says "sowt". */
    bool isFloat = false;
    bool isLittleEndian = true;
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
    /** The frames to render: the claimed length (AIFF: the shorter of COMM's count and the SSND chunk's), or what
        the file holds when the length is unset. */
    juce::int64 lengthInFrames = 0;

    /** What was read past and how: a damaged chunk left out, a header field that disagrees with the others. */
    std::vector<juce::String> warnings;

    int getBytesPerFrame() const { return numChannels * bitsPerSample / 8; }
};

/** Why a WAV or AIFF file's headers describe no audio that can be rendered, in words that follow "INPUT name". */
struct PcmLayoutProblem
{
    /** True when the file is damaged, false when it is whole but holds something that cannot be rendered. */
    bool damaged = false;
    juce::String reason;
};

/** The layout of a WAV or AIFF stream, or why it has none that can be rendered. Every header field is checked
    against what describes real audio (renderable rate, channels, sample format) before anything is sized by it. */
std::variant<PcmFileLayout, PcmLayoutProblem> inspectPcmFile (juce::InputStream& stream);

/** The layout of a WAV or AIFF stream, or nothing when it is neither or describes no audio that can be rendered. */
std::optional<PcmFileLayout> readPcmFileLayout (juce::InputStream& stream);

/** The sample rates the processor renders: every recorder's and DAW's, from 8 kHz to 768 kHz. */
constexpr double lowestSampleRate = 8000.0, highestSampleRate = 768000.0;

/** Why a header's channel count or sample rate cannot be rendered (words after "INPUT name"), or nothing. */
std::optional<juce::String> findUnrenderableLayout (int numChannels, double sampleRate);

/** The reader of the sample frames a layout describes, through which all WAV and AIFF audio is read; nullptr
    (with the stream deleted) for a sample format it cannot read. */
std::unique_ptr<juce::AudioFormatReader> createPcmReader (juce::InputStream* stream, const PcmFileLayout& layout);
