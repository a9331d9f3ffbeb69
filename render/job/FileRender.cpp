/*
 * Renders one audio file into another through the plug-in's processor, in stages that must run in
 * order: planFileRender makes the checks, runFileRender fills a pending file, and commitAll moves
 * finished files into place. The plan carries the open reader from the first stage to the second,
 * and the pending file's temporary file holds the audio until the commit. A failure comes back as
 * a RenderFailure inside the variant or optional a stage returns, so callers must test for it
 * before going on. renderIntoFile is the core that knows nothing of INPUT or tags: it takes its
 * audio from a BlockSource, and runFileRender adds the rest to its report.
 */
#include "job/FileRender.h"

#include "output/Dither.h"
#include "command/Interruption.h"

namespace
{
/** Checks that a finished audio file reads back whole: a full disk can cut a file short without any write failing. */
std::optional<RenderFailure> checkWrittenLength (RenderFormats& formats, const PendingFile& file, juce::int64 expectedLength)
{
    auto reader = formats.openInput (file.getTemporaryFile());
    const auto* opened = std::get_if<InputFile> (&reader);
    // The match must be exact: 48000 samples expected and 47999 read back is a failure. A file
    // that does not open at all is treated like a short one.
    if (opened != nullptr && opened->reader->lengthInSamples == expectedLength)
        return std::nullopt;

    return RenderFailure{ ExitCode::writeFailed, "Writing " + file.getDestination().getFullPathName() + " did not complete (is the disk full?); nothing was written." };
}

/** Puts what the input carries into the finished output. */
std::optional<RenderFailure> writeTags (const FileRenderPlan& plan, QuillmoteAudioProcessor& processor, const PendingFile& audioFile)
{
    // The output's format decides how tags are written, not the input's. A format without a tag
    // format, or a plan without tags, counts as success and leaves the audio untouched.
    const auto outputFormat = findTagFormat (describeFormat (*plan.outputFormat.format));
    if (plan.tags.isEmpty() || ! outputFormat.has_value())
        return std::nullopt;

    // The rate and channel count are read from the input but hold for the output too, since
    // runFileRender renders with the same two. The word length is the output's own.
    const ProcessingNote note { plan.inputFile.reader->sampleRate, plan.outputFormat.bitsPerSample, (int) plan.inputFile.reader->numChannels, describeSettings (processor) };
    if (auto failure = writeFileTags (audioFile.getTemporaryFile(), *outputFormat, plan.tags, note))
        return RenderFailure{ ExitCode::writeFailed, "Writing " + audioFile.getDestination().getFullPathName() + " failed, " + *failure + "; nothing was written." };
    return std::nullopt;
}

/** Why a render stopped before its end. */
RenderFailure describeStop (bool interrupted, bool writeFailed, const juce::File& destination)
{
    const auto name = destination.getFullPathName();
    if (interrupted)
        return { ExitCode::interrupted, "Interrupted; nothing was written to " + name + "." };
    if (writeFailed)
        return { ExitCode::writeFailed, "Writing " + name + " failed; nothing was written." };
    // With neither flag set, the stop is put down to the source. runFileRender looks for this code
    // and tries to replace the message with a more exact one.
    return { ExitCode::inputUnreadable, "Reading the input failed part-way; nothing was written to " + name + "." };
}
} // namespace

RunResult renderIntoFile (QuillmoteAudioProcessor& processor,
                          RenderFormats& formats,
                          PendingFile& audioFile,
                          const OutputFormat& outputFormat,
                          double sampleRate,
                          int numChannels,
                          juce::int64 lengthInSamples,
                          int blockSize,
                          const BlockSource& source,
                          const BlockSink& alsoTake,
                          const ProgressCallback& progress)
{
    auto writer = createWriter (audioFile, outputFormat, sampleRate, numChannels, lengthInSamples);
    if (auto* failure = std::get_if<RenderFailure> (&writer))
        return *failure;
    auto& audioWriter = std::get<std::unique_ptr<juce::AudioFormatWriter>> (writer);

    // Integer files are reduced to their word length here, so that the dither lands on their own LSB; the
    // writer's own float-to-integer rounding would otherwise truncate without dither.
    const auto dithers = outputFormat.isInteger() && outputFormat.dither;
    // One reducer serves the whole file, so it must live outside the sink. For float files it is
    // built but not called.
    WordLengthReducer reducer (outputFormat.bitsPerSample, dithers, outputFormat.ditherSeed);
    juce::int64 written = 0;

    bool writeFailed = false, interrupted = false;
    // The sink runs once per block, so an interruption takes effect at the next block, before that
    // block is written. Its flags live outside it because renderThroughProcessor tells only that
    // it stopped, not why; describeStop reads them afterwards.
    const BlockSink sink = [&] (const juce::AudioBuffer<float>& block, int numSamples)
    {
        interrupted = interruptionRequested();
        // alsoTake may be empty, as it is from runFileRender, and calling an empty std::function
        // throws; hence the test first. It gets the block before the writer does.
        if (interrupted || (alsoTake && ! alsoTake (block, numSamples)))
            return false;
        writeFailed = ! (outputFormat.isInteger() ? audioWriter->write (reducer.reduce (block, numSamples, written), numSamples)
                                                  : audioWriter->writeFromAudioSampleBuffer (block, 0, numSamples));
        // Advanced only after the write, so that the reducer is given the position of the block's
        // first sample: 0, 512, 1024 for blocks of 512.
        written += numSamples;
        return ! writeFailed;
    };

    const auto started = juce::Time::getMillisecondCounterHiRes();
    auto statistics = renderThroughProcessor (processor, numChannels, sampleRate, lengthInSamples, blockSize, source, sink, progress);
    // This must come before checkWrittenLength opens the same file again, and before the clock is
    // read, so that finishing the file counts in the time.
    audioWriter.reset(); // completes the file's header
    const auto seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;

    if (! statistics.has_value())
        return describeStop (interrupted, writeFailed, audioFile.getDestination());

    if (auto failure = checkWrittenLength (formats, audioFile, lengthInSamples))
        return *failure;

    RenderReport report;
    report.output = audioFile.getDestination();
    report.formatName = describeFormat (*outputFormat.format);
    report.bitsPerSample = outputFormat.bitsPerSample;
    // Reports what was done, not what was asked: a float output with dither switched on still says
    // none.
    report.dither = dithers ? RenderReport::Dither::tpdf : RenderReport::Dither::none;
    report.rf64 = writesRf64 (outputFormat, lengthInSamples, numChannels);
    report.sampleRate = sampleRate;
    report.numChannels = numChannels;
    report.statistics = std::move (*statistics);
    report.seconds = seconds;
    report.audioSeconds = (double) lengthInSamples / sampleRate;
    return report;
}

std::variant<FileRenderPlan, RenderFailure> planFileRender (RenderFormats& formats,
                                                            const juce::File& input,
                                                            const juce::File& output,
                                                            const RenderOptions& options)
{
    auto opened = formats.openInput (input);
    if (auto* failure = std::get_if<RenderFailure> (&opened))
        return *failure;
    auto& inputFile = std::get<InputFile> (opened);
    auto& reader = inputFile.reader;

    // INPUT goes along as a file that OUTPUT must not be written over; options.force concerns
    // replacing an existing OUTPUT.
    if (auto failure = checkDestination ({ "OUTPUT", output }, { { "INPUT", input } }, options.force))
        return *failure;

    auto* inputFormat = formats.findForReader (*reader);
    jassert (inputFormat != nullptr);
    auto chosen = chooseOutputFormat (formats, options.format, output, *inputFormat, (int) reader->bitsPerSample);
    if (auto* failure = std::get_if<RenderFailure> (&chosen))
        return *failure;

    auto outputFormat = std::get<OutputFormat> (chosen);
    outputFormat.dither = options.dither;
    // The seed is fixed in the plan and taken from the input, so the render itself makes no choice
    // about its dither.
    outputFormat.ditherSeed = seedFromContent (input);

    FileTags tags;
    // Tags are looked up by the input's format here and by the output's in writeTags. With tags
    // turned off, or a format that has none, they stay empty and writeTags does nothing.
    if (const auto tagFormat = findTagFormat (describeFormat (*inputFormat)); tagFormat.has_value() && ! options.noTags)
        tags = readFileTags (input, *tagFormat);

    // The reader that was checked moves into the plan and is the one the render reads from. The
    // references into opened must not be used after this.
    return FileRenderPlan{ input, output, std::move (inputFile), outputFormat, std::move (tags) };
}

RunResult runFileRender (FileRenderPlan& plan,
                         QuillmoteAudioProcessor& processor,
                         RenderFormats& formats,
                         PendingFile& audioFile,
                         int blockSize,
                         const ProgressCallback& progress)
{
    auto& reader = *plan.inputFile.reader;
    const auto numChannels = (int) reader.numChannels;
    // renderIntoFile expects a prepared processor. The settings are not applied here, so the
    // caller must have loaded them already.
    prepareForFile (processor, numChannels, reader.sampleRate, blockSize);

    // The two true flags ask for the reader's left and right channels. The reader is captured by
    // reference and belongs to the plan, which outlives this call.
    const BlockSource source = [&reader] (juce::AudioBuffer<float>& block, juce::int64 position, int numSamples)
    { return reader.read (&block, 0, numSamples, position, true, true); };

    auto result = renderIntoFile (processor, formats, audioFile, plan.outputFormat, reader.sampleRate, numChannels, reader.lengthInSamples, blockSize, source, {}, progress);
    if (auto* report = std::get_if<RenderReport> (&result))
    {
        report->input = plan.input;
        report->lengthFromFileSize = plan.inputFile.lengthFromFileSize;
        report->inputWarnings = plan.inputFile.warnings;
        // Tags go into the temporary file only after the writer is closed and the length checked.
        // A failure here returns before any commit.
        if (auto failure = writeTags (plan, processor, audioFile))
            return *failure;
    }

    // A damaged file found part-way says what and where, with the code of a file refused up front.
    auto* failure = std::get_if<RenderFailure> (&result);
    // The pointer leads into result, so assigning through it changes what is returned.
    // Interruptions and write failures pass unchanged, as does a read failure for which no damage
    // is found.
    if (failure != nullptr && failure->code == ExitCode::inputUnreadable)
        if (const auto damage = findReadDamage (reader))
            *failure = { ExitCode::inputUnsupported, "INPUT " + plan.input.getFullPathName() + " is damaged: " + *damage + " Nothing was written to " + plan.output.getFullPathName() + "." };
    return result;
}

std::optional<RenderFailure> commitAll (std::initializer_list<PendingFile*> files)
{
    // Null entries are skipped, so a caller can pass files it may not have. The loop ends at the
    // first failure and files already moved stay moved, which is why the audio goes last: it
    // appears only once the others are in place.
    for (auto* file : files)
        if (file != nullptr && ! file->commit())
            return RenderFailure{ ExitCode::writeFailed, "Cannot move the finished file into place as " + file->getDestination().getFullPathName() + "." };

    return std::nullopt;
}
