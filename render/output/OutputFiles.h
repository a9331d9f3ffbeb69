#pragma once

#include "input/AudioFiles.h"
#include "output/FormatChoice.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <optional>
#include <variant>
#include <vector>

/** The bit depths a format can be written at; WAV adds 64-bit float to JUCE's own list. */
juce::Array<int> listBitDepths (juce::AudioFormat& format);

/** How OUTPUT is written. */
struct OutputFormat
{
    juce::AudioFormat* format = nullptr;
    int bitsPerSample = 0;
    /** Integer outputs only: TPDF dither when true, plain rounding when false. */
    bool dither = true;
    /** The dither noise's seed, from the input's own bytes, so a file renders the same alone or in a batch. */
    juce::uint64 ditherSeed = 0;

    bool isInteger() const { return bitsPerSample < 32; }
};

/** The formats OutputFormat points into when a job carries it: made once and kept to the program's end, so a plan's
    jobs can run on any thread after the planning is over. Their writers keep no state, so threads share them. */
RenderFormats& getLastingFormats();

/** Picks OUTPUT's format: --format, else OUTPUT's extension, else the input's; bit depth: asked for, else the
    input's when the format has it, else the format's deepest. */
std::variant<OutputFormat, RenderFailure> chooseOutputFormat (RenderFormats& formats,
                                                              const std::optional<FormatChoice>& requested,
                                                              const juce::File& output,
                                                              juce::AudioFormat& inputFormat,
                                                              int inputBitsPerSample);

/** A file named on the command line, with the name the person knows it by ("INPUT", "OUTPUT"). */
struct NamedFile
{
    juce::String role;
    juce::File file;
};

/** Refuses a destination that would lose something: one of the protected files (whatever --force says), a folder,
    or an existing file without --force. */
std::optional<RenderFailure> checkDestination (const NamedFile& destination,
                                               const std::vector<NamedFile>& protectedFiles,
                                               bool force);

/** True when both names lead to the same file on disk (through links too). */
bool isSameFile (const juce::File& a, const juce::File& b);

/** A file written beside its destination under a hidden temporary name and moved into place only by commit();
    until then (or if anything fails) the destination is untouched and the temporary file is removed. */
class PendingFile
{
public:
    explicit PendingFile (const juce::File& destination);

    /** Removes the temporary file unless commit() moved it into place. */
    ~PendingFile();

    /** Where to write meanwhile. */
    juce::File getTemporaryFile() const { return temporary.getFile(); }

    /** The final name. */
    juce::File getDestination() const { return temporary.getTargetFile(); }

    /** Moves the finished file into place; false if that failed. */
    bool commit();

private:
    juce::TemporaryFile temporary;
};

/** True when a WAV output of this length needs RF64: a plain RIFF's sizes cannot count past 4 GB. */
bool writesRf64 (const OutputFormat& outputFormat, juce::int64 lengthInSamples, int numChannels);

/** An audio writer on a pending file for lengthInSamples sample frames, or why none could be made. */
std::variant<std::unique_ptr<juce::AudioFormatWriter>, RenderFailure> createWriter (const PendingFile& file,
                                                                                    const OutputFormat& outputFormat,
                                                                                    double sampleRate,
                                                                                    int numChannels,
                                                                                    juce::int64 lengthInSamples);

/** Writes bytes to a pending file; false on any error. */
bool writeBytes (const PendingFile& file, const juce::MemoryBlock& bytes);
