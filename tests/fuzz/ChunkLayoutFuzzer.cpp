// Fuzzes the chunk walker and the WAV/AIFF layout reader (RIFF, RF64, BW64, AIFF, AIFF-C) straight from memory.

#include "InputFuzzChecks.h"

#include "input/ChunkWalker.h"
#include "input/PcmFileLayout.h"

using InputFuzzChecks::expect;

namespace
{
/** Every chunk starts inside the file and after the one before, and the walk ends. */
void walkChunks (juce::InputStream& stream, juce::int64 size)
{
    const auto container = readChunkContainer (stream);
    if (! container.has_value())
        return;

    ChunkWalker walker (stream, *container);
    juce::int64 previousStart = 0, count = 0;
    while (const auto chunk = walker.next())
    {
        expect (chunk->start > previousStart && chunk->start <= size, "chunk " + chunk->getName() + " starts at " + juce::String (chunk->start));
        expect (chunk->runsPastEnd || chunk->getEnd() <= size, "chunk " + chunk->getName() + " ends past the file but is not marked so");
        expect (++count <= size / 8, "the walk does not end");
        previousStart = chunk->start;
        findChunkDamage (stream, *chunk, container->isLittleEndian());
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    juce::MemoryInputStream stream (data, size, false);
    walkChunks (stream, (juce::int64) size);

    const auto inspected = inspectPcmFile (stream);
    if (const auto* problem = std::get_if<PcmLayoutProblem> (&inspected))
    {
        expect (problem->reason.isNotEmpty(), "a refusal without a reason");
        return 0;
    }

    const auto& layout = std::get<PcmFileLayout> (inspected);
    expect (! findUnrenderableLayout (layout.numChannels, layout.sampleRate).has_value(), "an unrenderable layout was accepted");
    const auto bytesPerFrame = layout.getBytesPerFrame();
    expect (bytesPerFrame > 0 && bytesPerFrame <= 16, "a frame of " + juce::String (bytesPerFrame) + " bytes");
    expect (layout.dataStart >= 12 && layout.heldFrames * bytesPerFrame <= (juce::int64) size - juce::jmin ((juce::int64) size, layout.dataStart),
            "the layout holds more frames than the file");

    // A claim past what the file holds is refused as cut short; anything else renders no more than the file holds.
    const auto refusedAsCut = layout.claimedFrames.has_value() && *layout.claimedFrames > layout.heldFrames;
    expect (refusedAsCut || (layout.lengthInFrames >= 0 && layout.lengthInFrames <= layout.heldFrames),
            "renders " + juce::String (layout.lengthInFrames) + " frames of a file holding " + juce::String (layout.heldFrames));
    return 0;
}
