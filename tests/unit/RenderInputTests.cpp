/*
 * Feeds damaged, odd and borderline audio files to the render command and checks the exit code,
 * the message and what is left on disk. The free functions build payload bytes, makeChunkFile
 * wraps them into a container, and writeBytes saves the result under a name that a command line
 * then uses, so a file has to be written before the run that reads it. FLAC inputs take another
 * path: a real encoder writes them, then a test alters bytes in place. Two tests skip the command:
 * one drives the chunk walker from memory, the other checks the writers' header fields and length
 * limit.
 */
#include "input/AudioFiles.h"
#include "input/ChunkWalker.h"
#include "input/PcmFileLayout.h"
#include "output/OutputFiles.h"
#include "output/WavFileWriter.h"
#include "output/tags/FormatTags.h"
#include "support/RenderFixture.h"

using namespace quillmote::test;

namespace
{
/** A chunk for a hand-made file; sizeField stands in for the true size where a damaged file has another. */
struct TestChunk
{
    // Four bytes are written from this pointer, so a short id has to carry its own spaces, as in
    // "odd " or "fmt ".
    const char* id;
    juce::MemoryBlock payload;
    // Only the size in the chunk's header changes; the payload, its padding and the outer size
    // still follow the real bytes. A 22-byte LIST with 1000 here claims 978 bytes more than it
    // holds.
    std::optional<juce::uint32> sizeField = {};
};

/** A RIFF/WAVE or FORM/AIFF(C) file of the given chunks, each padded to an even length. */
juce::MemoryBlock makeChunkFile (const char* form, const char* type, const std::vector<TestChunk>& chunks)
{
    // AIFF sizes are big-endian, RIFF and RF64 sizes little-endian. This covers the sizes alone:
    // payloads are copied as they are, so callers must build them in the right byte order.
    const auto bigEndian = std::strcmp (form, "FORM") == 0;
    juce::MemoryOutputStream body;
    body.write (type, 4);
    for (const auto& chunk : chunks)
    {
        body.write (chunk.id, 4);
        // The stream takes a signed int, so 0xffffffff passes through as -1 and still comes out as
        // the same four 0xff bytes.
        const auto size = (int) chunk.sizeField.value_or ((juce::uint32) chunk.payload.getSize());
        bigEndian ? body.writeIntBigEndian (size) : body.writeInt (size);
        body.write (chunk.payload.getData(), chunk.payload.getSize());
        // The pad byte counts towards the outer size but not the chunk's own: "abc" is written
        // with size 3 and takes up 4 bytes. Without it the next chunk would start one byte early.
        if ((chunk.payload.getSize() & 1) != 0)
            body.writeByte (0);
    }
    juce::MemoryOutputStream file;
    file.write (form, 4);
    // The outer size covers the type and the chunks but not the eight bytes of form and size
    // before them, so a 48-byte file says 40 here.
    bigEndian ? file.writeIntBigEndian ((int) body.getDataSize()) : file.writeInt ((int) body.getDataSize());
    file << body.getMemoryBlock();
    return file.getMemoryBlock();
}

/** A fmt chunk: format tag, channels, rate, block align and bits as given (a damaged header has any of them). */
juce::MemoryBlock makeFmt (int channels, juce::uint32 rate, int bits, int formatTag = 1, std::optional<int> blockAlign = {})
{
    juce::MemoryOutputStream out;
    out.writeShort ((short) formatTag);
    out.writeShort ((short) channels);
    out.writeInt ((int) rate);
    // The product is unsigned so that extreme rates wrap instead of overflowing a signed int:
    // 4000000000 Hz with 4-byte frames gives 3115098112. The floor of 1 keeps the field at the
    // plain rate when there are no channels.
    out.writeInt ((int) (rate * (juce::uint32) juce::jmax (1, channels * bits / 8)));
    // The default divides as integers, so 2 channels of 7 bits give 14 / 8 = 1 byte.
    out.writeShort ((short) blockAlign.value_or (channels * bits / 8));
    out.writeShort ((short) bits);
    return out.getMemoryBlock();
}

/** 16-bit samples of the loud programme, interleaved. */
juce::MemoryBlock makeSamples16 (const juce::AudioBuffer<float>& audio)
{
    juce::MemoryOutputStream out;
    // Frames are the outer loop, which interleaves the channels. The limit keeps a sample beyond
    // full scale from wrapping in the cast to short; -1.0 becomes -32767, so -32768 does not
    // occur.
    for (int i = 0; i < audio.getNumSamples(); ++i)
        for (int channel = 0; channel < audio.getNumChannels(); ++channel)
            out.writeShort ((short) juce::roundToInt (juce::jlimit (-1.0f, 1.0f, audio.getSample (channel, i)) * 32767.0f));
    return out.getMemoryBlock();
}

// The size is passed in because payloads may hold zero bytes, where a search for the terminator
// would stop early.
juce::MemoryBlock text (const char* chars, size_t size)
{
    return juce::MemoryBlock (chars, size);
}

/** A cue chunk of one point, and an adtl list labelling it. */
juce::MemoryBlock makeCue()
{
    juce::MemoryOutputStream out;
    out.writeInt (1);
    // The 1 is the point's id, which the label in makeAdtl repeats to refer to it.
    for (int value : { 1, 0 })
        out.writeInt (value);
    out.write ("data", 4);
    // The last value places the point at sample frame 4800, a tenth of a second in at 48000 Hz.
    for (int value : { 0, 0, 4800 })
        out.writeInt (value);
    return out.getMemoryBlock();
}

// The label's true size is 10: four bytes of cue id and the six of "Verse" with its closing zero.
// A larger labelSizeField damages the entry inside the list while the list's own size stays right.
juce::MemoryBlock makeAdtl (std::optional<int> labelSizeField = {})
{
    juce::MemoryOutputStream out;
    out.write ("adtl", 4);
    out.write ("labl", 4);
    out.writeInt (labelSizeField.value_or (10));
    out.writeInt (1);
    out.write ("Verse", 6);
    return out.getMemoryBlock();
}

class RenderInputTest : public RenderCommandTest
{
protected:
    // A failed ASSERT here returns from this helper only; the calling test records the failure but
    // carries on.
    void writeBytes (const char* name, const juce::MemoryBlock& bytes) const
    {
        ASSERT_TRUE (file (name).replaceWithData (bytes.getData(), bytes.getSize()));
    }

    // The writer owns the stream and finishes the file when it is destroyed on return, so callers
    // can read or patch the file straight afterwards. The fixed 16-bit depth is what the depth
    // mismatch test relies on.
    void writeFlac (const char* name, const juce::AudioBuffer<float>& audio) const
    {
        juce::FlacAudioFormat flac;
        std::unique_ptr<juce::AudioFormatWriter> writer (flac.createWriterFor (file (name).createOutputStream().release(), testFileRate, (unsigned int) audio.getNumChannels(), 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()));
    }

    static void expectContains (const std::string& text, const char* part, const char* what)
    {
        EXPECT_NE (text.find (part), std::string::npos) << what << ": \"" << part << "\" missing from\n"
                                                        << text;
    }
};
} // namespace

TEST (ChunkWalker, WalksEveryContainerBoundedByTheFilesRealSize)
{
    // RIFF: an odd chunk and its pad byte, then data; AIFF: big-endian sizes; a chunk past the end ends the walk.
    const auto wav = makeChunkFile ("RIFF", "WAVE", { { "odd ", text ("abc", 3) }, { "data", text ("\1\2\3\4", 4) }, { "LIST", text ("INFO", 4), 1000 } });
    // The stream does not copy the block, so the block has to outlive it.
    juce::MemoryInputStream wavStream (wav, false);
    const auto container = readChunkContainer (wavStream);
    ASSERT_TRUE (container.has_value());
    ChunkWalker walker (wavStream, *container);
    std::vector<Chunk> chunks;
    while (const auto chunk = walker.next())
        chunks.push_back (*chunk);
    ASSERT_EQ (chunks.size(), 3u);
    // The first payload starts at 20: 12 bytes of form, size and type, then 8 of chunk header.
    // Three bytes and a pad end at 24, so the next payload starts at 32.
    EXPECT_TRUE (chunks[0].is ("odd ") && chunks[0].start == 20 && chunks[0].size == 3 && chunks[0].pad == 1);
    EXPECT_TRUE (chunks[1].is ("data") && chunks[1].start == 32 && ! chunks[1].runsPastEnd);
    EXPECT_TRUE (chunks[2].is ("LIST") && chunks[2].runsPastEnd);
    // The walk has moved the stream, so it is put back to the start before the damage check reads
    // from it.
    wavStream.setPosition (0);
    EXPECT_TRUE (findChunkDamage (wavStream, chunks[2], true)->contains ("claims 1000 bytes, past the end of the file at byte 48"));

    const auto aiff = makeChunkFile ("FORM", "AIFF", { { "COMM", juce::MemoryBlock (18, true) }, { "SSND", juce::MemoryBlock (12, true) } });
    juce::MemoryInputStream aiffStream (aiff, false);
    ChunkWalker aiffWalker (aiffStream, *readChunkContainer (aiffStream));
    EXPECT_EQ (aiffWalker.next()->size, 18u);
    const auto ssnd = aiffWalker.next();
    // COMM's payload runs from 20 to 38, and 8 bytes of header put SSND's at 46.
    EXPECT_TRUE (ssnd->is ("SSND") && ssnd->size == 12 && ssnd->start == 46);
    EXPECT_FALSE (aiffWalker.next().has_value());

    // RF64: the data chunk's real size is ds64's; an unset size runs to the end and nothing follows it.
    juce::MemoryOutputStream ds64;
    // In order these are the RIFF size, the data size and the sample count. The data size of 6 is
    // kept below the 8 payload bytes written, so the test can tell which of the two was used.
    for (juce::int64 value : { (juce::int64) 0, (juce::int64) 6, (juce::int64) 3 })
        ds64.writeInt64 (value);
    ds64.writeInt (0);
    const auto rf64 = makeChunkFile ("RF64", "WAVE", { { "ds64", ds64.getMemoryBlock() }, { "data", text ("\1\2\3\4\5\6\7\10", 8), 0xffffffffu } });
    juce::MemoryInputStream rf64Stream (rf64, false);
    ChunkWalker rf64Walker (rf64Stream, *readChunkContainer (rf64Stream));
    rf64Walker.next();
    const auto data = rf64Walker.next();
    EXPECT_TRUE (data->size == 6 && ! data->sizeUnset);
    // Two bytes remain after the 6 that count as data, too few for another chunk header.
    EXPECT_FALSE (rf64Walker.next().has_value());

    // The payload holds bytes that look like a whole LIST chunk. With a size of 0 in the data
    // header they must count as audio, so the walk reports one chunk of 16 bytes.
    const auto unset = makeChunkFile ("RIFF", "WAVE", { { "data", text ("\1\2\3\4LIST\4\0\0\0INFO", 16), 0 } });
    juce::MemoryInputStream unsetStream (unset, false);
    ChunkWalker unsetWalker (unsetStream, *readChunkContainer (unsetStream));
    const auto toEnd = unsetWalker.next();
    EXPECT_TRUE (toEnd->sizeUnset && toEnd->size == 16);
    EXPECT_FALSE (unsetWalker.next().has_value());
}

TEST_F (RenderInputTest, ALostTailChunkIsLeftOutAndNamedWhileTheWholeAudioRenders)
{
    // JUCE 7's WAV reader never returned from a LIST/adtl chunk that claims more than the file holds.
    const auto programme = makeLoudProgramme (2, 0.25);
    const auto fmt = makeFmt (2, 48000, 16);
    const auto samples = makeSamples16 (programme);
    writeBytes ("whole.wav", makeChunkFile ("RIFF", "WAVE", { { "fmt ", fmt }, { "data", samples }, { "cue ", makeCue() }, { "LIST", makeAdtl() } }));
    // The list itself claims too much here, whereas in the next file the list's size is right and
    // the label inside it claims 400 bytes.
    writeBytes ("lost-list.wav", makeChunkFile ("RIFF", "WAVE", { { "fmt ", fmt }, { "data", samples }, { "cue ", makeCue() }, { "LIST", makeAdtl(), 1000 } }));
    writeBytes ("broken-label.wav", makeChunkFile ("RIFF", "WAVE", { { "fmt ", fmt }, { "data", samples }, { "cue ", makeCue() }, { "LIST", makeAdtl (400) } }));
    // The header takes 12 bytes and the fmt chunk 8 + 16, which puts this LIST at byte 36, the
    // position the message below must name.
    writeBytes ("list-first.wav", makeChunkFile ("RIFF", "WAVE", { { "fmt ", fmt }, { "LIST", makeAdtl(), 100000 }, { "data", samples } }));

    // The undamaged file goes through the same options to give the reference, so the comparison is
    // between two renders and can ask for exact equality.
    ASSERT_EQ (run ("whole.wav whole-out.wav --bypass --dither none").code, ExitCode::success);
    const auto expected = readAudio (file ("whole-out.wav"));

    // The byte position is left out of the first text because it depends on the length of the
    // audio.
    const std::pair<const char*, const char*> damagedTails[] = {
        { "lost-list.wav", "its 'LIST' chunk at byte " },
        { "broken-label.wav", "holds an entry 'labl' that runs past the chunk's end; it was left out." },
    };
    for (const auto& [input, warning] : damagedTails)
    {
        const auto output = juce::String ("out-") + input;
        const auto result = run (juce::String (input) + " " + output + " --bypass --dither none --json");
        ASSERT_EQ (result.code, ExitCode::success) << input << "\n"
                                                   << result.err;
        expectContains (result.err, "input warning      ", input);
        expectContains (result.err, warning, input);
        const auto json = juce::JSON::parse (juce::String (result.out));
        // One damaged chunk must give one warning, not one for each pass over the file.
        ASSERT_EQ (json["inputWarnings"].size(), 1) << result.out;
        EXPECT_TRUE (json["inputWarnings"][0].toString().contains (warning)) << result.out;

        // The audio is whole; the cue point is kept, the damaged list is not.
        const auto rendered = readAudio (file (output.toRawUTF8()));
        ASSERT_EQ (rendered.getNumSamples(), expected.getNumSamples()) << input;
        for (int i = 0; i < expected.getNumSamples(); ++i)
            ASSERT_EQ (rendered.getSample (1, i), expected.getSample (1, i)) << input << " sample " << i;
        const auto tags = readFileTags (file (output.toRawUTF8()), TagFormat::wav);
        ASSERT_EQ (tags.chunks.size(), 1u) << input;
        EXPECT_EQ (tags.chunks[0].id, "cue ");
    }

    // Before the audio, a lost chunk leaves nothing to find the audio by.
    const auto before = run ("list-first.wav out.wav");
    EXPECT_EQ (before.code, ExitCode::inputUnsupported);
    expectContains (before.err, "is damaged: its 'LIST' chunk at byte 36 claims 100000 bytes, past the end of the file", "list-first.wav");
    EXPECT_FALSE (file ("out.wav").exists());

    // A whole file has nothing to say.
    const auto plain = run ("whole.wav again.wav --json");
    EXPECT_EQ (plain.err.find ("input warning"), std::string::npos) << plain.err;
    // With nothing to report the property is absent, not an empty array.
    EXPECT_FALSE (juce::JSON::parse (juce::String (plain.out)).getDynamicObject()->hasProperty ("inputWarnings"));
}

TEST_F (RenderInputTest, HeadersThatDescribeNoRealAudioAreRefusedWithTheFieldAndItsValue)
{
    const auto samples = makeSamples16 (makeLoudProgramme (2, 0.05));
    struct Case
    {
        const char* name;
        juce::MemoryBlock fmt;
        const char* messagePart;
    };
    // The rates 7999 and 768001 lie one step outside the accepted range. 4000000000 is above the
    // signed 32-bit maximum, so it also shows that the rate is read and printed as unsigned.
    const Case cases[] = {
        { "one-hertz.wav", makeFmt (2, 1, 16), "has a sample rate of 1 Hz in its header; only 8000 to 768000 Hz can be rendered." },
        { "below.wav", makeFmt (2, 7999, 16), "sample rate of 7999 Hz" },
        { "above.wav", makeFmt (2, 768001, 16), "sample rate of 768001 Hz" },
        { "four-gigahertz.wav", makeFmt (2, 4000000000u, 16), "sample rate of 4000000000 Hz" },
        { "no-channels.wav", makeFmt (0, 48000, 16), "has 0 channels; only mono and stereo" },
        { "seven-bits.wav", makeFmt (2, 48000, 7), "holds 7-bit integer samples (the bits per sample of its 'fmt ' chunk), which cannot be read" },
        { "twenty-bits.wav", makeFmt (2, 48000, 20), "holds 20-bit integer samples" },
        { "float-16.wav", makeFmt (2, 48000, 16, 3), "holds 16-bit float samples" },
        { "integer-64.wav", makeFmt (1, 48000, 64), "holds 64-bit integer samples" },
        { "huge-frame.wav", makeFmt (2, 48000, 32760), "holds 32760-bit integer samples" },
    };
    for (const auto& testCase : cases)
    {
        writeBytes (testCase.name, makeChunkFile ("RIFF", "WAVE", { { "fmt ", testCase.fmt }, { "data", samples } }));
        // Taken after the input is written, so equality afterwards means the refused run added no
        // output or leftover file and did not change its input.
        const auto before = snapshot (folder);
        const auto result = run (juce::String (testCase.name) + " out.wav");
        EXPECT_EQ (result.code, ExitCode::inputUnsupported) << testCase.name << "\n"
                                                            << result.err;
        expectContains (result.err, testCase.messagePart, testCase.name);
        EXPECT_EQ (snapshot (folder), before) << testCase.name;
    }

    // The ends of the range render; so does AIFF's 80-bit rate, read as whole hertz as JUCE reads it.
    for (const auto rate : { 8000u, 768000u })
    {
        const auto name = "rate-" + juce::String (rate) + ".wav";
        writeBytes (name.toRawUTF8(), makeChunkFile ("RIFF", "WAVE", { { "fmt ", makeFmt (2, rate, 16) }, { "data", samples } }));
        EXPECT_EQ (run (name + " out-" + name).code, ExitCode::success) << name;
    }
}

TEST_F (RenderInputTest, ABlockAlignAtOddsWithTheLayoutIsReadByChannelsAndDepthWithAWarning)
{
    // Some old writers got the block align wrong; libsndfile reads such files with a warning, and so do we.
    const auto samples = makeSamples16 (makeLoudProgramme (2, 0.25));
    writeBytes ("right.wav", makeChunkFile ("RIFF", "WAVE", { { "fmt ", makeFmt (2, 48000, 16) }, { "data", samples } }));
    // The 1 is the default format tag, spelled out only to reach the block align after it. The
    // byte rate keeps its correct value of 192000.
    writeBytes ("odd-align.wav", makeChunkFile ("RIFF", "WAVE", { { "fmt ", makeFmt (2, 48000, 16, 1, 3) }, { "data", samples } }));

    ASSERT_EQ (run ("right.wav right-out.wav --bypass --dither none").code, ExitCode::success);
    const auto result = run ("odd-align.wav odd-out.wav --bypass --dither none --json");
    ASSERT_EQ (result.code, ExitCode::success) << result.err;
    const auto* warning = "its 'fmt ' chunk gives a block align of 3 bytes, where 2 channels of 16 bits take 4; it was read by its channels and bit depth.";
    expectContains (result.err, warning, "summary");
    EXPECT_EQ (juce::JSON::parse (juce::String (result.out))["inputWarnings"][0].toString(), warning);

    juce::MemoryBlock right, odd;
    file ("right-out.wav").loadFileAsData (right);
    file ("odd-out.wav").loadFileAsData (odd);
    // The whole files are compared, so the output headers have to match as well as the samples.
    EXPECT_TRUE (right == odd) << "read by channels and depth, the audio is the same";
}

TEST_F (RenderInputTest, FlacStreaminfoContradictingItsFramesIsRefused)
{
    writeFlac ("mono.flac", makeLoudProgramme (1, 0.5));
    writeFlac ("stereo.flac", makeLoudProgramme (2, 0.5));

    // STREAMINFO's channels - 1 sit in bits 3..1 of byte 20, its bits per sample - 1 across bytes 20 and 21.
    const auto patched = [this] (const char* source, const char* name, const std::function<void (juce::uint8*)>& patch)
    {
        juce::MemoryBlock bytes;
        file (source).loadFileAsData (bytes);
        patch (static_cast<juce::uint8*> (bytes.getData()));
        writeBytes (name, bytes);
    };
    // Mono stores 0 in the channel field; setting bit 1 makes it 1, which reads as 2 channels. The
    // frames are untouched and still say 1.
    patched ("mono.flac", "says-stereo.flac", [] (juce::uint8* bytes) { bytes[20] |= 0x02; });
    patched ("stereo.flac", "says-mono.flac", [] (juce::uint8* bytes) { bytes[20] &= (juce::uint8) ~0x02; });
    patched ("stereo.flac", "says-24-bit.flac", [] (juce::uint8* bytes)
             {
                 // 24 bits are stored as 23, binary 10111: the leading 1 goes into bit 0 of byte
                 // 20 and 0111 into the top half of byte 21. The low half belongs to the total
                 // sample count and is kept.
                 bytes[20] |= 0x01;
                 bytes[21] = (juce::uint8) ((bytes[21] & 0x0f) | 0x70);
             });

    const std::pair<const char*, const char*> cases[] = {
        { "says-stereo.flac", "its frame at sample frame 0 says 1 channels where its STREAMINFO says 2." },
        { "says-mono.flac", "its frame at sample frame 0 says 2 channels where its STREAMINFO says 1." },
        { "says-24-bit.flac", "its frame at sample frame 0 says 16 bits per sample where its STREAMINFO says 24." },
    };
    for (const auto& [input, message] : cases)
    {
        const auto result = run (juce::String (input) + " out.wav");
        EXPECT_EQ (result.code, ExitCode::inputUnsupported) << input << "\n"
                                                            << result.err;
        expectContains (result.err, message, input);
        EXPECT_FALSE (file ("out.wav").exists());
    }
}

TEST_F (RenderInputTest, AFlacPictureTypeOutOfRangeIsCarriedAsOther)
{
    writeFlac ("in.flac", makeLoudProgramme (2, 0.25));
    EmbeddedPicture picture;
    picture.type = 3;
    picture.mimeType = "image/png";
    picture.description = "Sleeve";
    picture.data.append ("\x89PNG", 4);
    ASSERT_FALSE (writeFlacTags (file ("in.flac"), {}, { picture }).has_value());

    // The picture type is the first field of the PICTURE block (type 6): set it past the last type, 20.
    juce::MemoryBlock bytes;
    file ("in.flac").loadFileAsData (bytes);
    auto* data = static_cast<juce::uint8*> (bytes.getData());
    // The first metadata block follows the four-byte "fLaC" marker.
    size_t block = 4;
    // The top bit of a block's first byte flags the last block, so it is masked off to get the
    // type. The next three bytes are a big-endian length without the 4-byte header. The loop has
    // no other end, so it relies on the picture having been written above.
    while ((data[block] & 0x7f) != 6)
        block += 4 + (size_t) ((data[block + 1] << 16) | (data[block + 2] << 8) | data[block + 3]);
    // The type is a big-endian 32-bit field, so changing its top byte turns 3 into 0x7f000003.
    data[block + 4] = 0x7f;
    writeBytes ("odd-picture.flac", bytes);

    const auto result = run ("odd-picture.flac out.flac");
    ASSERT_EQ (result.code, ExitCode::success) << result.err;
    const auto tags = readFileTags (file ("out.flac"), TagFormat::flac);
    ASSERT_EQ (tags.pictures.size(), 1u);
    EXPECT_EQ (tags.pictures[0].type, 0);
    EXPECT_EQ (tags.pictures[0].description, "Sleeve");
}

TEST_F (RenderInputTest, AFlacTagLibFlacWouldNotWriteBackIsLeftOutAndTheRestIsKept)
{
    // Found by fuzzing the tag readers: a comment without "=" read back, then refused by libFLAC on writing, and
    // the render lost its output (exit 8).
    writeFlac ("in.flac", makeLoudProgramme (2, 0.25));
    ASSERT_FALSE (writeFlacTags (file ("in.flac"), { "TITLE=Tide Tables", "ARTIST=Harbour" }, {}).has_value());
    juce::MemoryBlock bytes;
    file ("in.flac").loadFileAsData (bytes);
    const auto* begin = static_cast<const char*> (bytes.getData());
    const auto* found = std::search (begin, begin + bytes.getSize(), "ARTIST=", "ARTIST=" + 7);
    // A failed search gives the end pointer, and the write below would then land outside the
    // block.
    ASSERT_NE (found, begin + bytes.getSize());
    // Index 6 is the "=" of "ARTIST=". Swapping one byte for another leaves the length fields
    // valid, so the missing separator is the only damage.
    bytes[(size_t) (found - begin) + 6] = '#';
    writeBytes ("nameless-comment.flac", bytes);

    const auto result = run ("nameless-comment.flac out.flac");
    ASSERT_EQ (result.code, ExitCode::success) << result.err;
    const auto tags = readFileTags (file ("out.flac"), TagFormat::flac);
    EXPECT_EQ (tags.vorbisComments, juce::StringArray { "TITLE=Tide Tables" });
}

TEST_F (RenderInputTest, AnEmptyTextChunkIsCarriedOver)
{
    // Found by fuzzing the tag copier: an empty ANNO chunk's payload has no data pointer, which reached memcpy.
    juce::MemoryOutputStream comm;
    comm.writeShortBigEndian (1);
    comm.writeIntBigEndian (4800);
    comm.writeShortBigEndian (16);
    // The exponent 0x400e less the bias of 16383 is 15, and the mantissa's top 16 bits, 0xbb80,
    // are 48000, so the value is 48000 / 2^15 * 2^15.
    comm.write ("\x40\x0e\xbb\x80\0\0\0\0\0\0", 10); // 48000 as an 80-bit extended number
    juce::MemoryOutputStream ssnd;
    // SSND opens with two 32-bit fields, offset and block size, both zero here. The 4800 mono
    // frames of 2 bytes follow.
    ssnd.writeInt64 (0);
    ssnd.writeRepeatedByte (0, 4800 * 2);
    writeBytes ("empty-anno.aiff", makeChunkFile ("FORM", "AIFF", { { "NAME", text ("Tide", 4) }, { "ANNO", {} }, { "COMM", comm.getMemoryBlock() }, { "SSND", ssnd.getMemoryBlock() } }));

    const auto result = run ("empty-anno.aiff out.aiff");
    ASSERT_EQ (result.code, ExitCode::success) << result.err;
    const auto tags = readFileTags (file ("out.aiff"), TagFormat::aiff);
    // Both text chunks must survive in order, with the empty one still present as a chunk of size
    // 0.
    ASSERT_EQ (tags.chunks.size(), 2u);
    EXPECT_EQ (tags.chunks[1].id, "ANNO");
    EXPECT_EQ (tags.chunks[1].payload.getSize(), 0u);
}

TEST_F (RenderInputTest, AStateFileIsReadThroughThePluginsGuardedParser)
{
    // JUCE's XML reader never returned from a processing instruction inside an element with text after it.
    const juce::String xml = "<?xml version=\"1.0\"?><PARAMS><?quillmote x?>text<PARAM id=\"drive\" value=\"3\"/></PARAMS>";
    juce::MemoryOutputStream block;
    block.writeInt (0x21324356);
    // The 1 added here and in the write below takes in the text's closing zero, so the length
    // matches the bytes that follow it.
    block.writeInt ((int) xml.getNumBytesAsUTF8() + 1);
    block.write (xml.toRawUTF8(), xml.getNumBytesAsUTF8() + 1);
    writeBytes ("instruction.state", block.getMemoryBlock());

    // A parser caught by this input would show as a test that never ends, not as a failed
    // expectation.
    const auto result = run ("in.wav out.wav --state instruction.state");
    EXPECT_EQ (result.code, ExitCode::stateUnusable) << result.err;
    expectContains (result.err, "was refused: it is not a saved Quillmote state. Nothing of it was applied.", "instruction.state");
    EXPECT_FALSE (file ("out.wav").exists());
}

TEST (WavFileWriter, HeaderFieldsHoldEveryAcceptedLayoutAndNeverWrap)
{
    const auto folder = newScratchFolder ("quillmote-wav-fields");
    ASSERT_TRUE (folder.createDirectory());

    // The widest accepted layout: 768 kHz stereo 64-bit float, 12 288 000 bytes a second.
    const auto widest = folder.getChildFile ("widest.wav");
    {
        // The inner scope destroys the writer, which closes the file before it is read back.
        WavFileWriter writer (widest.createOutputStream().release(), highestSampleRate, 2, 64, 16);
        juce::AudioBuffer<float> audio (2, 16);
        audio.clear();
        ASSERT_TRUE (writer.writeFromAudioSampleBuffer (audio, 0, 16));
    }
    juce::MemoryBlock bytes;
    widest.loadFileAsData (bytes);
    const auto* header = static_cast<const char*> (bytes.getData());
    // The fmt payload starts at byte 20; after the 2-byte tag and channel count come the sample
    // rate at 24 and the byte rate at 28.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (header + 24), 768000u);
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (header + 28), 768000u * 16);

    // A rate no input can have still gives a field, not undefined behaviour.
    const auto absurd = folder.getChildFile ("absurd.wav");
    {
        // The rate still fits 32 bits, but 4000000000 * 16 bytes is 64000000000, so the byte rate
        // field must stop at its maximum.
        WavFileWriter writer (absurd.createOutputStream().release(), 4.0e9, 2, 64, 0);
    }
    juce::MemoryBlock absurdBytes;
    ASSERT_TRUE (absurd.loadFileAsData (absurdBytes));
    ASSERT_GE (absurdBytes.getSize(), 32u);
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (static_cast<const char*> (absurdBytes.getData()) + 28), 0xffffffffu);

    // JUCE's AIFF writer counts the file in a signed 32-bit int: longer AIFF output is refused before writing.
    RenderFormats formats;
    PendingFile pending (folder.getChildFile ("long.aiff"));
    const OutputFormat aiff { formats.findByKind ("aiff"), 16 };
    // 2^29 frames of 4 bytes make 2^31 bytes, one more than a signed 32-bit int can hold. The 2^20
    // frames tried afterwards need only 4 MiB, which shows that the length is what was refused.
    const auto refused = createWriter (pending, aiff, 48000.0, 2, (juce::int64) 1 << 29);
    ASSERT_TRUE (std::holds_alternative<RenderFailure> (refused));
    EXPECT_TRUE (std::get<RenderFailure> (refused).message.contains ("AIFF cannot hold more than 2 GB of audio"));
    EXPECT_TRUE (std::holds_alternative<std::unique_ptr<juce::AudioFormatWriter>> (createWriter (pending, aiff, 48000.0, 2, (juce::int64) 1 << 20)));
    folder.deleteRecursively();
}
