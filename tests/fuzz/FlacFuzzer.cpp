// Fuzzes the FLAC reader (our use of libFLAC's stream decoder) from memory: STREAMINFO, frames, MD5 sum, unset lengths.

#include "InputFuzzChecks.h"

#include "input/FlacFileReader.h"
#include "input/PcmFileLayout.h"

using InputFuzzChecks::expect;

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    FlacFileReader reader (new juce::MemoryInputStream (data, size, true));
    if (! reader.isOpen() || reader.getDamage().has_value())
        return 0;

    // What the renderer refuses before reading.
    if (findUnrenderableLayout ((int) reader.numChannels, reader.sampleRate).has_value())
        return 0;

    const auto whole = InputFuzzChecks::readEverySample (reader, [&reader] { return reader.getDamage(); });
    expect (whole == ! reader.getDamage().has_value(), "read whole, yet damage was found: " + reader.getDamage().value_or (juce::String()));
    return 0;
}
