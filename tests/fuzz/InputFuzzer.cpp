// Fuzzes opening an input the way quillmote-render does (format, layout, checks, reader) and reading every sample.

#include "InputFuzzChecks.h"

#include "input/AudioFiles.h"
#include "input/PcmFileLayout.h"

using InputFuzzChecks::expect;

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    static RenderFormats formats;
    const auto file = InputFuzzChecks::writeScratch ("input", data, size);

    auto opened = formats.openInput (file);
    if (const auto* failure = std::get_if<RenderFailure> (&opened))
    {
        expect (failure->message.isNotEmpty(), "a refusal without a reason");
        expect (failure->code == ExitCode::inputUnsupported || failure->code == ExitCode::inputUnreadable,
                "refused with exit code " + juce::String ((int) failure->code) + ": " + failure->message);
        return 0;
    }

    auto& reader = *std::get<InputFile> (opened).reader;
    if (reader.getFormatName() != "FLAC file")
    {
        // WAV and AIFF samples take at least a byte each: the length cannot pass the file's size.
        const auto bytesPerFrame = (juce::int64) (reader.numChannels * reader.bitsPerSample / 8);
        expect (reader.lengthInSamples * bytesPerFrame <= (juce::int64) size, "renders " + juce::String (reader.lengthInSamples) + " frames of a " + juce::String ((juce::int64) size) + "-byte file");
    }

    const auto whole = InputFuzzChecks::readEverySample (reader, [&reader] { return findReadDamage (reader); });
    expect (whole || reader.getFormatName() == "FLAC file", "a WAV or AIFF file accepted whole failed to read");
    return 0;
}
