/*
 * Builds audio files with known damage or unset length fields and checks how the renderer treats
 * them. Sound files are written first, then copies of their bytes are cut, flipped or patched and
 * saved under new names, so the originals stay available for comparison. Damage has to be refused
 * with a reason and without leaving a file, alone or within a batch. A length field that was never
 * filled in is no damage: the length then comes from the file's size, and the audio has to match
 * that of a properly finished file.
 */
#include "input/AudioFiles.h"
#include "support/RenderFixture.h"

using namespace quillmote::test;

namespace
{
/** A 16-bit stereo WAV laid out by hand, so that each size field can be set as a broken or unfinished file has it. */
juce::MemoryBlock makeWavBytes (const juce::AudioBuffer<float>& audio, juce::uint32 riffSize, juce::uint32 dataSize, bool rf64 = false, juce::uint64 ds64DataSize = 0)
{
    juce::MemoryOutputStream out;
    out.write (rf64 ? "RF64" : "RIFF", 4);
    // The cast keeps the bit pattern, so 0xffffffff is written as four 0xff bytes. writeInt and
    // its siblings are little-endian, as RIFF requires.
    out.writeInt ((int) riffSize);
    out.write ("WAVE", 4);
    if (rf64)
    {
        out.write ("ds64", 4);
        // The chunk's 28 bytes are three 64-bit fields (RIFF size, data size, sample count) and a
        // 32-bit table length: 3 * 8 + 4. Only the data size is set by the caller.
        out.writeInt (28);
        out.writeInt64 (0);
        out.writeInt64 ((juce::int64) ds64DataSize);
        out.writeInt64 (0);
        out.writeInt (0);
    }
    const auto channels = audio.getNumChannels();
    out.write ("fmt ", 4);
    // 16 bytes of plain PCM format: 2 + 2 + 4 + 4 + 2 + 2, for the tag, channels, rate, bytes per
    // second, bytes per frame and bits. Stereo at 48000 Hz gives 192000 bytes per second and 4 per
    // frame.
    out.writeInt (16);
    out.writeShort (1);
    out.writeShort ((short) channels);
    out.writeInt ((int) testFileRate);
    out.writeInt ((int) testFileRate * channels * 2);
    out.writeShort ((short) (channels * 2));
    out.writeShort (16);
    out.write ("data", 4);
    out.writeInt ((int) dataSize);
    // Samples are interleaved frame by frame. The limit to -1..1 matters because the loud material
    // can pass full scale: 2.0 would scale to 65534, which turns into -2 when cast to a short.
    for (int i = 0; i < audio.getNumSamples(); ++i)
        for (int channel = 0; channel < channels; ++channel)
            out.writeShort ((short) juce::roundToInt (juce::jlimit (-1.0f, 1.0f, audio.getSample (channel, i)) * 32767.0f));
    return out.getMemoryBlock();
}

// Adds the damaging helpers to the render fixture. cutTo and corruptFlac only return changed
// bytes; writeBytes puts them on disk.
class RenderDamagedFileTest : public RenderCommandTest
{
protected:
    // ASSERT_TRUE leaves the enclosing function with a plain return, so a helper that uses it has
    // to return void.
    void writeBytes (const char* name, const juce::MemoryBlock& bytes) const
    {
        ASSERT_TRUE (file (name).replaceWithData (bytes.getData(), bytes.getSize()));
    }

    /** A file's bytes with the last ones cut off, as a failed copy leaves it. */
    static juce::MemoryBlock cutTo (const juce::File& source, double keptShare)
    {
        juce::MemoryBlock bytes;
        source.loadFileAsData (bytes);
        // setSize keeps the leading bytes, header included, so the header still claims the full
        // length. The product is rounded down to whole bytes and may end inside a frame.
        bytes.setSize ((size_t) ((double) bytes.getSize() * keptShare));
        return bytes;
    }

    void writeFlac (const char* name, const juce::AudioBuffer<float>& audio) const
    {
        juce::FlacAudioFormat flac;
        // The writer takes over the stream. The file is complete only once the writer is destroyed
        // on return, when the encoder finishes and STREAMINFO is filled in, so callers can read it
        // straight after the call.
        std::unique_ptr<juce::AudioFormatWriter> writer (flac.createWriterFor (file (name).createOutputStream().release(), testFileRate, (unsigned int) audio.getNumChannels(), 24, {}, 0));
        ASSERT_NE (writer, nullptr);
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()));
    }

    /** A FLAC file with bytes changed part-way, where audio frames are. */
    juce::MemoryBlock corruptFlac (const char* name, double where, int numBytes = 6) const
    {
        juce::MemoryBlock bytes;
        file (name).loadFileAsData (bytes);
        // The caller has to pick a share that leaves numBytes before the end of the file; the loop
        // does not check.
        const auto start = (size_t) ((double) bytes.getSize() * where);
        // XOR with a nonzero value changes each byte whatever it held, while a fixed value could
        // happen to match what was there.
        for (size_t i = start; i < start + (size_t) numBytes; ++i)
            bytes[i] = (char) (bytes[i] ^ 0x5a);
        return bytes;
    }
};
} // namespace

// The damage is of different kinds: lengths that contradict the header, frames that do not decode,
// and frames that decode but do not match the stored sum. Each needs its own message, and
// afterwards the undamaged sources must still render.
TEST_F (RenderDamagedFileTest, DamagedFilesAreRefusedWithTheirReasonAndNothingIsWritten)
{
    // One second of 16-bit stereo WAV, AIFF and FLAC; then the same cut, flipped and mislabelled.
    const auto programme = makeLoudProgramme (2, 1.0);
    writeWav (file ("whole.wav"), programme, 16);
    {
        // The braces end the writer's life here, which finishes the AIFF file before cutTo reads
        // it below.
        juce::AiffAudioFormat aiff;
        std::unique_ptr<juce::AudioFormatWriter> writer (aiff.createWriterFor (file ("whole.aiff").createOutputStream().release(), testFileRate, 2, 24, {}, 0));
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (programme, 0, programme.getNumSamples()));
    }
    // Three seconds, so that the position of the damage shows in the message: bytes flipped
    // half-way should fail at about 1.5 s, reported as "1.", and those at 0.97 at about 2.9 s,
    // reported as "2.".
    writeFlac ("whole.flac", makeLoudProgramme (2, 3.0));

    // One second of 16-bit stereo is 192000 bytes of audio; 0.4 of the file keeps about 76800 of
    // them, 19200 frames, hence the "0.400 s" in the table.
    writeBytes ("cut.wav", cutTo (file ("whole.wav"), 0.4));
    writeBytes ("cut.aiff", cutTo (file ("whole.aiff"), 0.4));
    writeBytes ("cut.flac", cutTo (file ("whole.flac"), 0.6));
    writeBytes ("flipped.flac", corruptFlac ("whole.flac", 0.5));
    writeBytes ("flipped-end.flac", corruptFlac ("whole.flac", 0.97));

    // STREAMINFO's MD5 sum sits 26 bytes in ("fLaC", the block header, 18 bytes of layout); a wrong sum with sound
    // frames is what a file whose audio was altered after encoding looks like.
    juce::MemoryBlock wrongSum;
    file ("whole.flac").loadFileAsData (wrongSum);
    for (int i = 26; i < 26 + 16; ++i)
        wrongSum[(size_t) i] = (char) 0xa5;
    writeBytes ("wrong-sum.flac", wrongSum);

    struct Case
    {
        const char* input;
        std::vector<const char*> messageParts;
    };
    // For FLAC only the whole second is fixed, since the exact frame where decoding stops depends
    // on how the encoder divided the audio into blocks.
    const Case cases[] = {
        { "cut.wav", { "is damaged", "header claims 1.000 s (48000 sample frames)", "holds only 0.400 s", "cut short" } },
        { "cut.aiff", { "is damaged", "header claims 1.000 s", "holds only 0.400 s" } },
        { "cut.flac", { "is damaged", "s (sample frame " } },
        { "flipped.flac", { "is damaged: FLAC decoding failed at 1.", "sample frame ", "Nothing was written" } },
        { "flipped-end.flac", { "is damaged: FLAC decoding failed at 2.", "Nothing was written" } },
        { "wrong-sum.flac", { "is damaged", "does not match the MD5 sum in its STREAMINFO" } },
    };

    for (const auto& testCase : cases)
    {
        // FLAC damage may show only after part of the audio has been decoded, so the comparison
        // also covers output that was already begun.
        const auto before = snapshot (folder);
        const auto result = run (juce::String (testCase.input) + " out.wav");

        EXPECT_EQ (result.code, ExitCode::inputUnsupported) << testCase.input << "\n"
                                                            << result.err;
        for (const auto* part : testCase.messageParts)
            EXPECT_NE (result.err.find (part), std::string::npos) << testCase.input << ": \"" << part << "\" missing from\n"
                                                                  << result.err;
        EXPECT_EQ (snapshot (folder), before) << testCase.input << ": a refused file leaves nothing behind, not even a temporary file";
    }

    // The whole files read clean, the FLAC file's MD5 sum included.
    for (const auto* input : { "whole.wav", "whole.aiff", "whole.flac" })
        EXPECT_EQ (run (juce::String (input) + " out-" + input + ".wav").code, ExitCode::success) << input;
}

// One good file among two damaged ones: the batch has to go on past a failure, report each reason
// and end with someFilesFailed.
TEST_F (RenderDamagedFileTest, InABatchDamagedFilesGetTheirReasonAndTheOthersRender)
{
    ASSERT_TRUE (file ("album").createDirectory());
    writeWav (file ("album/1-good.wav"), makeLoudProgramme (2, 0.5), 24);
    // The sources for the damaged copies stay outside the album folder; inside it they would be
    // picked up and change the count of three.
    writeWav (file ("whole.wav"), makeLoudProgramme (2, 0.5), 16);
    writeBytes ("album/2-cut.wav", cutTo (file ("whole.wav"), 0.5));
    writeFlac ("whole.flac", makeLoudProgramme (2, 2.0));
    writeBytes ("album/3-flipped.flac", corruptFlac ("whole.flac", 0.5));

    const auto result = run ("--batch album --into mastered --jobs 2");
    EXPECT_EQ (result.code, ExitCode::someFilesFailed) << result.out;
    EXPECT_NE (result.out.find ("Rendered 1 of 3 files"), std::string::npos) << result.out;
    EXPECT_NE (result.out.find ("2-cut.wav"), std::string::npos);
    EXPECT_NE (result.out.find ("not rendered: INPUT " + file ("album/2-cut.wav").getFullPathName().toStdString() + " is damaged: its header claims"), std::string::npos) << result.out;
    EXPECT_NE (result.out.find ("is damaged: FLAC decoding failed at"), std::string::npos) << result.out;

    EXPECT_TRUE (file ("mastered/1-good.wav").existsAsFile());
    // Only 1-good.wav may be there, so neither damaged file leaves a partial render under any
    // name.
    EXPECT_EQ (file ("mastered").getNumberOfChildFiles (juce::File::findFiles), 1) << "no temporary file of the damaged FLAC is left";
}

// Each variant holds the same samples as whole.wav, whose sizes are right, and only the length
// fields differ. The render must give exactly those samples and say that it worked out the length
// itself.
TEST_F (RenderDamagedFileTest, UnsetLengthsReadToTheEndOfTheFileAndDropAPartialFrame)
{
    const auto programme = makeLoudProgramme (2, 0.5);
    const auto frames = programme.getNumSamples();

    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
    };
    // Not const, because the loop appends to the bytes. The rows cover both common placeholders, 0
    // and all ones, a file where only the data size is unset, and RF64 with its 64-bit size left
    // at 0.
    Case cases[] = {
        { "zero.wav", makeWavBytes (programme, 0, 0) },
        { "ones.wav", makeWavBytes (programme, 0xffffffffu, 0xffffffffu) },
        { "zero-data-only.wav", makeWavBytes (programme, (juce::uint32) (36 + frames * 4), 0) },
        { "rf64.wav", makeWavBytes (programme, 0xffffffffu, 0xffffffffu, true, 0) },
    };

    // 36 is what follows the RIFF size field before the audio: 4 for "WAVE", 24 for the format
    // chunk and 8 for the data chunk's header. With 24000 frames of 4 bytes the two sizes are
    // 96036 and 96000.
    writeBytes ("whole.wav", makeWavBytes (programme, (juce::uint32) (36 + frames * 4), (juce::uint32) (frames * 4)));
    const auto expected = readAudio (file ("whole.wav"));
    ASSERT_EQ (expected.getNumSamples(), frames);

    for (auto& testCase : cases)
    {
        // A recorder stopped mid-frame: three bytes of a four-byte frame.
        testCase.bytes.append ("\x01\x02\x03", 3);
        writeBytes (testCase.name, testCase.bytes);

        const auto output = juce::String ("out-") + testCase.name;
        // Bypass and no dither keep the samples as they were read, so they can be compared
        // exactly. With --json the notice is expected on the error output, which leaves the
        // standard output parseable.
        const auto result = run (juce::String (testCase.name) + " " + output + " --bypass --dither none --json");
        ASSERT_EQ (result.code, ExitCode::success) << testCase.name << "\n"
                                                   << result.err;
        EXPECT_NE (result.err.find ("taken from the file's size"), std::string::npos) << testCase.name << "\n"
                                                                                     << result.err;
        EXPECT_TRUE ((bool) juce::JSON::parse (juce::String (result.out))["lengthFromFileSize"]) << result.out;

        const auto rendered = readAudio (file (output.toRawUTF8()));
        // The audio part is 96003 bytes: 24000 whole frames and 3 bytes over. Counting the rest as
        // a frame would give 24001.
        ASSERT_EQ (rendered.getNumSamples(), frames) << testCase.name;
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < frames; ++i)
                ASSERT_EQ (rendered.getSample (channel, i), expected.getSample (channel, i)) << testCase.name << " sample " << i;
    }

    // A recorded length says nothing of the kind.
    const auto plain = run ("whole.wav again.wav --bypass --dither none");
    EXPECT_EQ (plain.out.find ("taken from the file's size"), std::string::npos) << plain.out;

    // A FLAC stream written live leaves STREAMINFO's total samples at 0 (its low 36 bits end at byte 25): counted.
    writeFlac ("whole.flac", programme);
    juce::MemoryBlock unset;
    file ("whole.flac").loadFileAsData (unset);
    // The upper four bits of this byte belong to the bit depth and have to stay; the lower four
    // are the top of the 36-bit total, and the four bytes after it are the other 32 bits.
    unset[21] = (char) (unset[21] & 0xf0);
    for (int i = 22; i < 26; ++i)
        unset[(size_t) i] = 0;
    writeBytes ("unset.flac", unset);
    ASSERT_EQ (run ("whole.flac from-whole.wav --bypass --dither none").code, ExitCode::success);
    // Without --json the notice belongs to the summary, so it is looked for on the standard output
    // here.
    const auto counted = run ("unset.flac from-unset.wav --bypass --dither none");
    ASSERT_EQ (counted.code, ExitCode::success) << counted.err;
    EXPECT_NE (counted.out.find ("taken from the file's size"), std::string::npos) << counted.out;
    EXPECT_EQ (file ("from-unset.wav").loadFileAsString(), file ("from-whole.wav").loadFileAsString());
    // Compared with the source's length as well, so that two renders that were wrong in the same
    // way would not pass.
    EXPECT_EQ (readAudio (file ("from-unset.wav")).getNumSamples(), frames);
}
