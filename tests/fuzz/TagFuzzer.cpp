// Fuzzes the tag readers of WAV, AIFF and FLAC files, feeding what they read to the tag writers on a small, valid,
// freshly written output, which must then read back whole: its audio, and the tags written into it.

#include "InputFuzzChecks.h"

#include "input/AudioFiles.h"
#include "input/ChunkWalker.h"
#include "output/tags/FileTags.h"
#include "output/tags/FormatTags.h"

#include <cstring>

using InputFuzzChecks::expect;

namespace
{
constexpr int freshFrames = 480;

/** A tenth of a second at 48 kHz, stereo 16-bit, written by JUCE's writer of each format. */
juce::MemoryBlock makeFreshOutput (juce::AudioFormat& format)
{
    juce::AudioBuffer<float> audio (2, freshFrames);
    for (int i = 0; i < freshFrames; ++i)
        for (int channel = 0; channel < 2; ++channel)
            audio.setSample (channel, i, 0.25f * (float) std::sin (0.05 * i + channel));

    juce::MemoryBlock bytes;
    {
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (new juce::MemoryOutputStream (bytes, false), 48000.0, 2, 16, {}, 0));
        if (writer == nullptr || ! writer->writeFromAudioSampleBuffer (audio, 0, freshFrames))
            FuzzChecks::fail ("cannot write a fresh " + format.getFormatName());
    }
    return bytes;
}

struct FreshOutputs
{
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    juce::MemoryBlock bytes[3] { makeFreshOutput (wav), makeFreshOutput (aiff), makeFreshOutput (flac) };
};

FreshOutputs& freshOutputs()
{
    static FreshOutputs outputs;
    return outputs;
}

/** The kind of file the bytes are, as its tag reader would be chosen; FLAC for anything else, as libFLAC's own
    parser then gets every byte. */
TagFormat detectFormat (const std::uint8_t* data, size_t size)
{
    juce::MemoryInputStream stream (data, size, false);
    if (const auto container = readChunkContainer (stream))
        return container->kind == ChunkContainer::Kind::wav ? TagFormat::wav : TagFormat::aiff;
    return TagFormat::flac;
}

const char* extensionOf (TagFormat format)
{
    return format == TagFormat::wav ? "wav" : format == TagFormat::aiff ? "aiff" : "flac";
}

/** JUCE's MemoryBlock::operator== hands an empty block's null pointer to memcmp. */
bool sameBytes (const juce::MemoryBlock& a, const juce::MemoryBlock& b)
{
    return a.getSize() == b.getSize() && (a.getSize() == 0 || std::memcmp (a.getData(), b.getData(), a.getSize()) == 0);
}

/** What the output must read back: the chunks, or the Vorbis comments and pictures, that were written. */
void expectTagsReadBack (const FileTags& written, TagFormat outputFormat, const ProcessingNote& note, const juce::File& output)
{
    const auto readBack = readFileTags (output, outputFormat);
    if (outputFormat != TagFormat::flac)
    {
        const auto chunks = makeOutputChunks (outputFormat, written, note);
        expect (readBack.chunks.size() == chunks.size(), juce::String ((int) chunks.size()) + " chunks written, " + juce::String ((int) readBack.chunks.size()) + " read back");
        for (size_t i = 0; i < juce::jmin (chunks.size(), readBack.chunks.size()); ++i)
            expect (readBack.chunks[i].id == chunks[i].id && sameBytes (readBack.chunks[i].payload, chunks[i].payload), "chunk " + chunks[i].id + " does not read back as written");
        return;
    }

    if (written.format == TagFormat::flac)
    {
        expect (readBack.pictures.size() == written.pictures.size(), "pictures written and read back differ in number");
        for (const auto& comment : written.vorbisComments)
            expect (isLoudnessTag (comment.upToFirstOccurrenceOf ("=", false, false)) || readBack.vorbisComments.contains (comment), "comment not read back: " + comment);
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    freshOutputs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    const auto inputFormat = detectFormat (data, size);
    const auto input = InputFuzzChecks::writeScratch ((juce::String ("tags.") + extensionOf (inputFormat)).toRawUTF8(), data, size);
    const auto tags = readFileTags (input, inputFormat);

    // One output format per input, of the input's kind and of the others in turn.
    const auto outputFormat = (TagFormat) ((size + (size_t) inputFormat) % 3);
    const auto& fresh = freshOutputs().bytes[(size_t) outputFormat];
    const auto output = InputFuzzChecks::writeScratch ((juce::String ("out.") + extensionOf (outputFormat)).toRawUTF8(), fresh.getData(), fresh.getSize());

    const ProcessingNote note { 48000.0, 16, 2, "Quillmote 1.0.0; fuzzing" };
    if (const auto failure = writeFileTags (output, outputFormat, tags, note))
        FuzzChecks::fail ("tags read from a file could not be written: " + *failure);

    // The output reads back whole, as the renderer checks it.
    static RenderFormats formats;
    auto opened = formats.openInput (output);
    const auto* file = std::get_if<InputFile> (&opened);
    expect (file != nullptr, "the tagged output no longer opens: " + (file == nullptr ? std::get<RenderFailure> (opened).message : juce::String()));
    expect (file->reader->lengthInSamples == freshFrames, "the tagged output's length changed");
    expect (file->warnings.empty(), "the tagged output reads with a warning: " + (file->warnings.empty() ? juce::String() : file->warnings.front()));
    expect (InputFuzzChecks::readEverySample (*file->reader, [&file] { return findReadDamage (*file->reader); }), "the tagged output's audio does not read back");

    expectTagsReadBack (tags, outputFormat, note, output);
    return 0;
}
