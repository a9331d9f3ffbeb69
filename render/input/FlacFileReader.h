#pragma once

#include <FLAC/stream_decoder.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <optional>
#include <vector>

/** Reads FLAC through libFLAC's stream decoder and, unlike a reader that hides errors, stops at the first one:
    lost sync, a bad frame or CRC, a stream that ends before its STREAMINFO length, or decoded audio that does not
    match the STREAMINFO's MD5 sum (checked when the file has been read from its start to its end in order). */
class FlacFileReader : public juce::AudioFormatReader
{
public:
    /** Takes the stream; check isOpen() before use. */
    explicit FlacFileReader (juce::InputStream* stream);
    ~FlacFileReader() override;

    /** True when the STREAMINFO was read and the layout is one the renderer handles. */
    bool isOpen() const { return decoder != nullptr && sampleRate > 0.0 && numChannels > 0; }

    /** True when the STREAMINFO left the length unset (a stream written live) and it was counted by decoding. */
    bool wasLengthCounted() const { return lengthCounted; }

    /** What stopped decoding, with where; nothing while the file reads clean. */
    const std::optional<juce::String>& getDamage() const { return damage; }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer, juce::int64 startSampleInFile, int numSamples) override;

    // libFLAC's callbacks, in the reader's terms.
    /** False, with the damage noted, when a frame's layout contradicts the STREAMINFO's. */
    bool takeFrameLayout (juce::int64 firstSample, int channels, int bits, unsigned int rate);
    void takeFrame (juce::int64 firstSample, int numFrames, const int* const* samples);
    void takeError (const char* status);
    void takeStreamInfo (juce::int64 totalSamples, const unsigned char* md5, int channels, int bits, unsigned int rate);
    juce::InputStream& getInput() { return *input; }

private:
    bool startDecoding();
    void countLength();
    bool decodeMore();
    void checkSumAtEnd();
    void markDamaged (const juce::String& reason);
    juce::String describePosition (juce::int64 sample) const;

    FLAC__StreamDecoder* decoder = nullptr;
    std::optional<juce::String> damage;
    bool hasChecksum = false;
    /** True while every sample so far was decoded in order from the start, so that the MD5 sum can be checked. */
    bool decodedInOrder = true;
    bool checksumChecked = false;
    bool counting = false;
    bool lengthCounted = false;

    /** The last decoded frame, left-justified as JUCE's integer readers deliver samples. */
    std::vector<std::vector<int>> frame;
    juce::int64 frameStart = 0;
    int frameLength = 0;
};
