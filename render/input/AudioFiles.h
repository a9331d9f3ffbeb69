#pragma once

#include "shared/ExitCodes.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <variant>
#include <vector>

/** An input file open for reading. */
struct InputFile
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    /** True when the header left the length unset (an unfinished recording) and the audio runs to the file's end. */
    bool lengthFromFileSize = false;
    /** What the reading had to pass over, for the summary: a damaged chunk left out, a header field at odds with
        the others. */
    std::vector<juce::String> warnings;
};

/** The three formats quillmote-render reads and writes: WAV, AIFF and FLAC. */
class RenderFormats
{
public:
    RenderFormats();

    /** Opens INPUT for reading, or says why it cannot be read; a file whose header claims more audio than it holds
        is refused as damaged. */
    std::variant<InputFile, RenderFailure> openInput (const juce::File& input);

    /** The format of a --format kind ("wav", "aiff", "flac"). */
    juce::AudioFormat* findByKind (const juce::String& kind) const;

    /** The format a file name's extension stands for, or nullptr. */
    juce::AudioFormat* findForFileName (const juce::File& file) const;

    /** The format that produced a reader. */
    juce::AudioFormat* findForReader (const juce::AudioFormatReader& reader) const;

private:
    std::variant<InputFile, RenderFailure> openReader (const juce::File& input);

    juce::AudioFormatManager manager;
};

/** Why reading stopped part-way, when the reader knows: a FLAC file's decoding error or checksum mismatch. */
std::optional<juce::String> findReadDamage (const juce::AudioFormatReader& reader);

/** Short description of a format for messages: "WAV", "AIFF", "FLAC". */
juce::String describeFormat (const juce::AudioFormat& format);
