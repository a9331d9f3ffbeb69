#include "input/AudioFiles.h"
#include "input/PcmFileLayout.h"
#include "output/WavFileWriter.h"
#include "support/RenderFixture.h"

using namespace quillmote::test;

namespace
{
/** The audio of a file as quillmote-render reads it (JUCE's own readers refuse 64-bit float). */
juce::AudioBuffer<float> readThroughRenderer (const juce::File& file)
{
    RenderFormats formats;
    auto opened = formats.openInput (file);
    if (! std::holds_alternative<InputFile> (opened))
        return {};
    auto& reader = *std::get<InputFile> (opened).reader;
    juce::AudioBuffer<float> audio ((int) reader.numChannels, (int) reader.lengthInSamples);
    reader.read (&audio, 0, audio.getNumSamples(), 0, true, true);
    return audio;
}

/** A 64-bit float WAV as a DAW renders it, laid out by hand with values a float cannot hold exactly. */
void writeFloat64Wav (const juce::File& file, const juce::AudioBuffer<float>& audio)
{
    const auto channels = audio.getNumChannels();
    const auto dataBytes = audio.getNumSamples() * channels * 8;
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    out.writeInt (4 + 26 + 8 + dataBytes);
    out.write ("WAVE", 4);
    out.write ("fmt ", 4);
    out.writeInt (18);
    out.writeShort (3);
    out.writeShort ((short) channels);
    out.writeInt ((int) testFileRate);
    out.writeInt ((int) testFileRate * channels * 8);
    out.writeShort ((short) (channels * 8));
    out.writeShort (64);
    out.writeShort (0);
    out.write ("data", 4);
    out.writeInt (dataBytes);
    for (int i = 0; i < audio.getNumSamples(); ++i)
        for (int channel = 0; channel < channels; ++channel)
            out.writeDouble ((double) audio.getSample (channel, i) + 1.0e-12);
    file.replaceWithData (out.getData(), out.getDataSize());
}
} // namespace

TEST_F (RenderCommandTest, SixtyFourBitFloatWavIsReadAndWritten)
{
    const auto programme = makeLoudProgramme (2, 0.5);
    writeFloat64Wav (file ("daw.wav"), programme);

    // Read as floats, and written back at the input's depth: 64-bit float.
    const auto result = run ("daw.wav out.wav --bypass");
    ASSERT_EQ (result.code, ExitCode::success) << result.err;
    EXPECT_NE (result.out.find ("WAV, 64 bit float"), std::string::npos) << result.out;
    EXPECT_NE (result.out.find ("dither             none (float output)"), std::string::npos) << result.out;

    auto layout = [this] (const char* name)
    {
        juce::FileInputStream stream (file (name));
        return readPcmFileLayout (stream);
    };
    const auto written = layout ("out.wav");
    ASSERT_TRUE (written.has_value());
    EXPECT_TRUE (written->isFloat);
    EXPECT_EQ (written->bitsPerSample, 64);
    EXPECT_FALSE (written->isRf64);
    EXPECT_EQ (written->claimedFrames, written->heldFrames);

    const auto rendered = readThroughRenderer (file ("out.wav"));
    ASSERT_EQ (rendered.getNumSamples(), programme.getNumSamples());
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < programme.getNumSamples(); ++i)
            ASSERT_EQ (rendered.getSample (channel, i), programme.getSample (channel, i)) << "sample " << i;

    // --format wav:64 from a 32-bit file; other formats have no 64-bit form.
    ASSERT_EQ (run ("in.wav wide.wav --format wav:64").code, ExitCode::success);
    EXPECT_EQ (layout ("wide.wav")->bitsPerSample, 64);
    const auto refused = run ("in.wav out.aiff --format aiff:64");
    EXPECT_EQ (refused.code, ExitCode::valueOutOfRange);
    EXPECT_NE (refused.err.find ("AIFF cannot be written at 64 bits"), std::string::npos) << refused.err;
}

TEST (WavSizes, PlainRiffUntilItsSizeFieldsOverflowThenRf64)
{
    // Stereo 32-bit float: 8 bytes a frame, 4 + 26 + 12 + 8 bytes of header after the RIFF size field.
    const auto headerAfterSize = (juce::uint64) (4 + 26 + 12 + 8);
    const auto lastPlainFrames = (juce::int64) ((0xffffffffull - headerAfterSize) / 8);

    const auto plain = computeWavSizes (lastPlainFrames, 2, 32);
    EXPECT_FALSE (plain.needsRf64());
    EXPECT_LE (plain.getRiffSize(), 0xffffffffull);

    // One frame more still leaves the data under 4 GB, but not the whole file: where a writer that waits for the
    // data to pass 4 GB writes a wrapped size.
    const auto next = computeWavSizes (lastPlainFrames + 1, 2, 32);
    EXPECT_TRUE (next.needsRf64());
    EXPECT_LT (next.dataBytes, 0x100000000ull);

    // The 3-hour stereo render at 96 kHz in 32-bit float: 4.1 GB.
    const auto threeHours = computeWavSizes ((juce::int64) (3 * 3600 * 96000.0), 2, 32);
    EXPECT_TRUE (threeHours.needsRf64());
    EXPECT_EQ (threeHours.dataBytes, 3ull * 3600 * 96000 * 8);

    // 8-bit mono PCM (no fact chunk) of an odd number of bytes: the pad byte counts.
    const auto odd = computeWavSizes (3, 1, 8);
    EXPECT_EQ (odd.getRiffSize(), 4u + 24 + 8 + 3 + 1);
}

TEST (WavFileWriter, Rf64HeaderCarriesTheRealSizesAndReadsBack)
{
    const auto folder = newScratchFolder ("quillmote-rf64");
    ASSERT_TRUE (folder.createDirectory());
    const auto target = folder.getChildFile ("long.wav");
    const auto programme = makeLoudProgramme (2, 0.25);

    // Expected to be over 4 GB, so RF64 from its first byte; what was written is what the header says.
    {
        WavFileWriter writer (target.createOutputStream().release(), testFileRate, 2, 32, (juce::int64) 600'000'000);
        EXPECT_TRUE (writer.isRf64());
        ASSERT_TRUE (writer.writeFromAudioSampleBuffer (programme, 0, programme.getNumSamples()));
    }

    juce::FileInputStream stream (target);
    const auto layout = readPcmFileLayout (stream);
    ASSERT_TRUE (layout.has_value());
    EXPECT_TRUE (layout->isRf64);
    EXPECT_EQ (layout->claimedFrames, (juce::int64) programme.getNumSamples());
    EXPECT_EQ (layout->heldFrames, (juce::int64) programme.getNumSamples());

    // JUCE's reader agrees, sample for sample.
    const auto readBack = readAudio (target);
    ASSERT_EQ (readBack.getNumSamples(), programme.getNumSamples());
    for (int i = 0; i < programme.getNumSamples(); ++i)
        ASSERT_EQ (readBack.getSample (1, i), programme.getSample (1, i)) << "sample " << i;
    folder.deleteRecursively();
}
