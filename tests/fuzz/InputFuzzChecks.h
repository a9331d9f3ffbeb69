#pragma once

// What every harness of quillmote-render's readers checks: an outcome that is a refusal with a reason, or audio no
// longer than the file holds. Crashes, sanitizer reports, leaks, inputs slower than a second and allocations past
// -malloc_limit_mb are libFuzzer's own checks (tools/fuzz.sh sets them).

#include "FuzzChecks.h"
#include "input/StateFile.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>

namespace InputFuzzChecks
{
/** A folder of this process's own, in memory where the system has a RAM disk (the renderer reads files by name),
    removed when the process ends. */
struct ScratchFolder
{
    juce::File folder;

    ScratchFolder()
    {
        const juce::File shm ("/dev/shm");
        const auto parent = shm.isDirectory() ? shm : juce::File::getSpecialLocation (juce::File::tempDirectory);
        folder = parent.getChildFile ("quillmote-fuzz-" + juce::Uuid().toString());
        folder.createDirectory();
    }

    ~ScratchFolder() { folder.deleteRecursively(); }
};

inline juce::File scratchFile (const char* name)
{
    static ScratchFolder scratch;
    return scratch.folder.getChildFile (name);
}

inline juce::File writeScratch (const char* name, const void* data, size_t size)
{
    const auto file = scratchFile (name);
    if (! file.replaceWithData (data, size))
        FuzzChecks::fail ("cannot write " + file.getFullPathName());
    return file;
}

inline void expect (bool condition, const juce::String& what)
{
    if (! condition)
        FuzzChecks::fail (what);
}

/** The audio the renderer would process: a layout it can render, and every sample read, or the reader's reason for
    stopping. Returns false when reading stopped. */
inline bool readEverySample (juce::AudioFormatReader& reader, const std::function<std::optional<juce::String>()>& whyStopped)
{
    expect (reader.numChannels == 1 || reader.numChannels == 2, "a reader with " + juce::String (reader.numChannels) + " channels was accepted");
    expect (reader.sampleRate >= 8000.0 && reader.sampleRate <= 768000.0, "a reader at " + juce::String (reader.sampleRate) + " Hz was accepted");
    expect (reader.lengthInSamples >= 0, "a negative length");

    constexpr int blockSize = 4096;
    juce::AudioBuffer<float> block ((int) reader.numChannels, blockSize);
    for (juce::int64 position = 0; position < reader.lengthInSamples; position += blockSize)
    {
        const auto count = (int) juce::jmin ((juce::int64) blockSize, reader.lengthInSamples - position);
        if (! reader.read (&block, 0, count, position, true, true))
        {
            const auto reason = whyStopped();
            expect (reason.has_value() && reason->isNotEmpty(), "reading stopped at sample frame " + juce::String (position) + " with no reason given");
            return false;
        }
    }
    return true;
}

/** Reads a file as --state does: refused with its code and a reason, or applied to a processor as the renderer
    applies it, every parameter then in range and saving back exactly. */
inline void expectReadAsState (const juce::File& file)
{
    auto& [processor, reloaded] = FuzzChecks::processors();
    const auto state = readStateFile (file);
    if (const auto* failure = std::get_if<RenderFailure> (&state))
    {
        expect (failure->code == ExitCode::stateUnusable && failure->message.isNotEmpty(), "a state refused without its code or reason");
        return;
    }
    const auto& block = std::get<juce::MemoryBlock> (state);
    processor.setStateInformation (block.getData(), (int) block.getSize());
    FuzzChecks::expectParametersInRange (processor);
    FuzzChecks::expectStateRoundTrip (processor, reloaded);
}
} // namespace InputFuzzChecks
