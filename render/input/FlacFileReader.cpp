/*
 * Reads FLAC through libFLAC's stream decoder and keeps one decoded frame at a time. The free
 * functions are the decoder's callbacks: they get the reader back from the client pointer, feed it
 * bytes and pass on metadata, frames and errors. readSamples copies from the kept frame, decoding
 * on when a request continues it and seeking otherwise. The first damage found is remembered and
 * makes every later read fail. When the audio has been read through in order, reaching its end
 * also triggers the MD5 check.
 */
#include "input/FlacFileReader.h"

#include <algorithm>
#include <limits>

namespace
{
FlacFileReader& readerOf (void* client)
{
    return *static_cast<FlacFileReader*> (client);
}

// On entry *bytes is the room in the buffer, on return the number of bytes delivered. A negative
// result from the stream is an error and aborts decoding, while 0 means the end.
FLAC__StreamDecoderReadStatus readBytes (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* client)
{
    auto& input = readerOf (client).getInput();
    const auto wanted = (int) juce::jmin (*bytes, (size_t) std::numeric_limits<int>::max());
    const auto got = input.read (buffer, wanted);
    *bytes = (size_t) juce::jmax (0, got);
    if (got < 0)
        return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    return got == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__StreamDecoderSeekStatus seekTo (const FLAC__StreamDecoder*, FLAC__uint64 offset, void* client)
{
    return readerOf (client).getInput().setPosition ((juce::int64) offset) ? FLAC__STREAM_DECODER_SEEK_STATUS_OK : FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
}

FLAC__StreamDecoderTellStatus tell (const FLAC__StreamDecoder*, FLAC__uint64* offset, void* client)
{
    *offset = (FLAC__uint64) readerOf (client).getInput().getPosition();
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

FLAC__StreamDecoderLengthStatus lengthOf (const FLAC__StreamDecoder*, FLAC__uint64* length, void* client)
{
    *length = (FLAC__uint64) readerOf (client).getInput().getTotalLength();
    return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
}

FLAC__bool isAtEnd (const FLAC__StreamDecoder*, void* client)
{
    return readerOf (client).getInput().isExhausted();
}

FLAC__StreamDecoderWriteStatus writeFrame (const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const buffer[], void* client)
{
    const auto& header = frame->header;
    auto& reader = readerOf (client);
    // The layout must be checked first: takeFrame reads one sample array for each channel of the
    // STREAMINFO, and a frame with fewer channels would not have them.
    if (! reader.takeFrameLayout ((juce::int64) header.number.sample_number, (int) header.channels, (int) header.bits_per_sample, header.sample_rate))
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    reader.takeFrame ((juce::int64) header.number.sample_number, (int) header.blocksize, buffer);
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void takeMetadata (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* client)
{
    if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO)
        return;
    const auto& info = metadata->data.stream_info;
    readerOf (client).takeStreamInfo ((juce::int64) info.total_samples, info.md5sum, (int) info.channels, (int) info.bits_per_sample, info.sample_rate);
}

void takeError (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* client)
{
    readerOf (client).takeError (FLAC__StreamDecoderErrorStatusString[status]);
}
} // namespace

// The base class owns the stream. A constructor cannot return an error, so a failed start leaves
// sampleRate at 0.
FlacFileReader::FlacFileReader (juce::InputStream* stream)
    : juce::AudioFormatReader (stream, "FLAC file")
{
    decoder = FLAC__stream_decoder_new();
    if (decoder == nullptr || ! startDecoding() || ! FLAC__stream_decoder_process_until_end_of_metadata (decoder))
        sampleRate = 0.0;
    else if (lengthInSamples == 0)
        countLength();
}

// Decodes the whole stream once to learn its length, for a STREAMINFO that gives 0 samples. Damage
// met on the way stays recorded, so the caller can refuse the file before reading from it.
void FlacFileReader::countLength()
{
    // While this is set, takeFrame notes only where each frame lies and copies no samples.
    counting = true;
    FLAC__stream_decoder_process_until_end_of_stream (decoder);
    counting = false;
    // The end of the last frame is the length: a last frame of 1000 samples starting at 8192 gives
    // 9192.
    lengthInSamples = frameStart + frameLength;
    // Must be set before the restart, which delivers the STREAMINFO again; takeStreamInfo would
    // otherwise put the length back to 0.
    lengthCounted = true;

    // From the start again, the MD5 check included.
    FLAC__stream_decoder_finish (decoder);
    frameStart = 0;
    frameLength = 0;
    if (! startDecoding() || ! FLAC__stream_decoder_process_until_end_of_metadata (decoder))
        sampleRate = 0.0;
}

FlacFileReader::~FlacFileReader()
{
    // The decoder goes first, while the input stream its callbacks use still exists; the base
    // class releases that afterwards.
    if (decoder != nullptr)
        FLAC__stream_decoder_delete (decoder);
}

// Needs a decoder that is new or finished, since libFLAC takes settings only before
// initialisation. finish() puts them back to their defaults, so MD5 checking is switched on at
// every start.
bool FlacFileReader::startDecoding()
{
    input->setPosition (0);
    FLAC__stream_decoder_set_md5_checking (decoder, true);
    // The :: picks the free callback; a plain takeError would name the member function here.
    return FLAC__stream_decoder_init_stream (decoder, readBytes, seekTo, tell, lengthOf, isAtEnd, writeFrame, takeMetadata, ::takeError, this) == FLAC__STREAM_DECODER_INIT_STATUS_OK;
}

// Runs at every start of decoding, not just the first, and so also empties the kept frame.
void FlacFileReader::takeStreamInfo (juce::int64 totalSamples, const unsigned char* md5, int channels, int bits, unsigned int rate)
{
    if (! lengthCounted)
        lengthInSamples = totalSamples;
    numChannels = (unsigned int) channels;
    bitsPerSample = (unsigned int) bits;
    sampleRate = rate;
    // Sixteen zero bytes mean that the encoder stored no sum, and checkSumAtEnd then makes no
    // comparison.
    hasChecksum = std::any_of (md5, md5 + 16, [] (unsigned char byte)
                               { return byte != 0; });
    frame.assign ((size_t) channels, {});
}

bool FlacFileReader::takeFrameLayout (juce::int64 firstSample, int channels, int bits, unsigned int rate)
{
    // A frame may restate the stream's layout; one that contradicts its STREAMINFO would be read as something it is not.
    const auto describe = [] (int frameValue, juce::int64 streamValue, const char* what)
    { return juce::String (frameValue) + " " + what + " where its STREAMINFO says " + juce::String (streamValue); };
    // Only the first contradiction is named, in the order channels, bits, rate, for example "1
    // channels where its STREAMINFO says 2". A rate of 0 is not compared.
    juce::String contradiction;
    if (channels != (int) numChannels)
        contradiction = describe (channels, numChannels, "channels");
    else if (bits != (int) bitsPerSample)
        contradiction = describe (bits, bitsPerSample, "bits per sample");
    else if (rate != 0 && (double) rate != sampleRate)
        contradiction = describe ((int) rate, (juce::int64) sampleRate, "Hz");
    if (contradiction.isEmpty())
        return true;

    markDamaged ("its frame at sample frame " + juce::String (firstSample) + " says " + contradiction + ".");
    return false;
}

void FlacFileReader::takeFrame (juce::int64 firstSample, int numFrames, const int* const* samples)
{
    frameStart = firstSample;
    frameLength = numFrames;
    if (counting)
        return;

    // JUCE expects integer samples at the top of 32 bits: at 16 bits the shift is 16, so a sample
    // of 1 becomes 65536. The shift is done unsigned because samples may be negative.
    const auto shift = 32 - (int) bitsPerSample;
    for (size_t channel = 0; channel < frame.size(); ++channel)
    {
        frame[channel].resize ((size_t) numFrames);
        for (int i = 0; i < numFrames; ++i)
            frame[channel][(size_t) i] = (int) ((juce::uint32) samples[channel][i] << shift);
    }
}

juce::String FlacFileReader::describePosition (juce::int64 sample) const
{
    // The byte position is a hint for the message and is left out when the decoder cannot give
    // one.
    FLAC__uint64 byte = 0;
    const auto hasByte = decoder != nullptr && FLAC__stream_decoder_get_decode_position (decoder, &byte);
    return "at " + juce::String ((double) sample / sampleRate, 3) + " s (sample frame " + juce::String (sample)
           + (hasByte ? ", near byte " + juce::String ((juce::int64) byte) : juce::String()) + ")";
}

// libFLAC's constant name is turned into words: the part after the prefix, LOST_SYNC, becomes
// "lost sync".
void FlacFileReader::takeError (const char* status)
{
    // The samples delivered so far are sound; the damage starts after them.
    markDamaged ("FLAC decoding failed " + describePosition (frameStart + frameLength) + ": " + juce::String (status).fromFirstOccurrenceOf ("FLAC__STREAM_DECODER_ERROR_STATUS_", false, false).toLowerCase().replaceCharacter ('_', ' ') + ".");
}

void FlacFileReader::markDamaged (const juce::String& reason)
{
    // The first reason is kept, because later failures are often its consequences. Callers may
    // therefore add a general message after a specific one without replacing it.
    if (! damage.has_value())
        damage = reason;
}

// Decodes the frame after the kept one, which arrives through writeFrame during the call. Each way
// of returning false leaves a reason in damage.
bool FlacFileReader::decodeMore()
{
    const auto before = frameStart + frameLength;
    const auto decoded = FLAC__stream_decoder_process_single (decoder);
    // The error callback can record damage even when the decoder itself reports success.
    if (damage.has_value())
        return false;

    // The last test catches a step that brought no new samples; without it the loop in readSamples
    // could ask for ever.
    if (! decoded || FLAC__stream_decoder_get_state (decoder) == FLAC__STREAM_DECODER_END_OF_STREAM || frameStart + frameLength == before)
    {
        markDamaged ("the stream ends " + describePosition (before) + ", before the " + juce::String ((double) lengthInSamples / sampleRate, 3) + " s its STREAMINFO claims; the file was cut short.");
        return false;
    }
    return true;
}

void FlacFileReader::checkSumAtEnd()
{
    // The sum covers the whole audio, so it means nothing after a seek, and one check per reader
    // is enough.
    if (checksumChecked || ! decodedInOrder)
        return;
    checksumChecked = true;

    // finish() compares the MD5 sum of everything decoded with the STREAMINFO's; frames after the last sample
    // would be damage too.
    if (! FLAC__stream_decoder_process_until_end_of_stream (decoder) || damage.has_value())
        return markDamaged (damage.value_or ("the stream does not end after its last frame."));

    // finish() returns false when the sums differ, so its result has to be taken here, before
    // decoding starts again.
    const auto sumMatches = FLAC__stream_decoder_finish (decoder);
    if (hasChecksum && ! sumMatches)
        markDamaged ("the decoded audio does not match the MD5 sum in its STREAMINFO.");

    // Ready again, should anyone read once more.
    decodedInOrder = false;
    frameLength = 0;
    if (startDecoding())
        FLAC__stream_decoder_process_until_end_of_metadata (decoder);
}

bool FlacFileReader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer, juce::int64 startSampleInFile, int numSamples)
{
    // Silences whatever lies past the end of the audio and shortens numSamples to match, so the
    // loop below asks only for samples the file should have.
    clearSamplesBeyondAvailableLength (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples, lengthInSamples);
    if (damage.has_value())
        return false;

    auto position = startSampleInFile;
    auto offset = startOffsetInDestBuffer;
    auto remaining = numSamples;
    while (remaining > 0)
    {
        // After a decode or a seek the loop comes back to this test, so samples are copied only
        // from a frame that holds the position.
        if (position < frameStart || position >= frameStart + frameLength)
        {
            // Sequential reading lands exactly on the end of the kept frame and needs no seek,
            // which would also cost the MD5 check.
            const auto continues = position == frameStart + frameLength;
            if (continues ? ! decodeMore() : ! FLAC__stream_decoder_seek_absolute (decoder, (FLAC__uint64) position))
            {
                markDamaged ("FLAC decoding failed " + describePosition (position) + ".");
                return false;
            }
            // A seek skips audio, so the sum of the whole can no longer be checked.
            decodedInOrder = decodedInOrder && continues;
            continue;
        }

        const auto inFrame = (int) (position - frameStart);
        // With a frame covering 4096 to 8191, a request for 1000 samples at 8000 takes 8192 - 8000
        // = 192 now and the other 808 from the next frame.
        const auto count = juce::jmin (remaining, frameLength - inFrame);
        for (int channel = 0; channel < numDestChannels; ++channel)
        {
            if (destChannels[channel] == nullptr)
                continue;
            // Destination channels the file does not have are filled with silence; null ones were
            // skipped above.
            if (channel < (int) frame.size())
                std::copy_n (frame[(size_t) channel].data() + inFrame, count, destChannels[channel] + offset);
            else
                std::fill_n (destChannels[channel] + offset, count, 0);
        }
        position += count;
        offset += count;
        remaining -= count;
    }

    // The check runs within the read that reaches the end, so that call can return false although
    // its samples have been copied.
    if (position == lengthInSamples)
        checkSumAtEnd();
    return ! damage.has_value();
}
