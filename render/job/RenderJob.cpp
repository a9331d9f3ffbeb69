#include "job/RenderJob.h"

#include "shared/Interruption.h"
#include "demo/DemoProgramme.h"
#include "demo/RenderPicture.h"
#include "output/Dither.h"
#include "Parameters.h"

namespace
{
/** The job's audio, open for reading: a file's reader, or the generated demo programme. */
struct OpenSource
{
    SourceAudio audio;
    /** A file's reader and what opening it found; empty for the demo. */
    InputFile file;
    /** The demo's programme; empty for a file. */
    juce::AudioBuffer<float> programme;
};

std::variant<std::unique_ptr<OpenSource>, RenderFailure> openSource (const RenderJob& job, RenderFormats& formats)
{
    auto source = std::make_unique<OpenSource>();
    if (job.rendersDemo())
    {
        source->programme = makeDemoProgramme();
        const auto& programme = source->programme;
        source->audio = { programme.getNumChannels(), demoSampleRate, programme.getNumSamples(), [&programme] (juce::AudioBuffer<float>& block, juce::int64 position, int numSamples)
                          {
                              for (int channel = 0; channel < block.getNumChannels(); ++channel)
                                  block.copyFrom (channel, 0, programme, channel, (int) position, numSamples);
                              return true;
                          } };
        return source;
    }

    // Opened again, even though the plan looked at it: the file may have changed since, and this reader is the job's own.
    auto opened = formats.openInput (job.input);
    if (auto* failure = std::get_if<RenderFailure> (&opened))
        return *failure;
    source->file = std::move (std::get<InputFile> (opened));
    auto* reader = source->file.reader.get();
    source->audio = { (int) reader->numChannels, reader->sampleRate, reader->lengthInSamples, [reader] (juce::AudioBuffer<float>& block, juce::int64 position, int numSamples)
                      { return reader->read (&block, 0, numSamples, position, true, true); } };
    return source;
}

/** The demo's picture: the rendered audio and each block's reduction, kept as the blocks pass. */
class PictureKeeper
{
public:
    explicit PictureKeeper (const SourceAudio& source)
        : rendered (source.numChannels, (int) source.lengthInSamples)
    {
    }

    void add (const juce::AudioBuffer<float>& block, int numSamples, const quillmote::BlockLevels& levels)
    {
        for (int channel = 0; channel < block.getNumChannels(); ++channel)
            rendered.copyFrom (channel, (int) renderedSoFar, block, channel, 0, numSamples);
        renderedSoFar += numSamples;
        reductionPerBlock.push_back (findBlockReduction (levels).value_or (0.0f));
    }

    juce::MemoryBlock encode (const juce::AudioBuffer<float>& programme, float ceilingDb) const
    {
        return encodePng (drawRenderPicture (programme, rendered, reductionPerBlock, ceilingDb));
    }

private:
    juce::AudioBuffer<float> rendered;
    juce::int64 renderedSoFar = 0;
    std::vector<float> reductionPerBlock;
};

/** Why a render stopped before its end. */
RenderFailure describeStop (bool interrupted, bool writeFailed, const juce::File& destination)
{
    const auto name = destination.getFullPathName();
    if (interrupted)
        return { ExitCode::interrupted, "Interrupted; nothing was written to " + name + "." };
    if (writeFailed)
        return { ExitCode::writeFailed, "Writing " + name + " failed; nothing was written." };
    return { ExitCode::inputUnreadable, "Reading the input failed part-way; nothing was written to " + name + "." };
}

/** One job on its way: the open source, the pending files and the processor, from the first block to the commit. */
class JobRun
{
public:
    JobRun (const RenderJob& jobToRun, QuillmoteAudioProcessor& processorToUse, OpenSource& openSource)
        : job (jobToRun)
        , processor (processorToUse)
        , source (openSource)
        , audioFile (job.output.file)
    {
        if (job.stateDestination != juce::File())
            stateFile = std::make_unique<PendingFile> (job.stateDestination);
        if (job.rendersDemo())
            picture = std::make_unique<PictureKeeper> (source.audio);
    }

    JobResult run (const ProgressCallback& progress)
    {
        applySettings (processor, job.settings);
        prepareForFile (processor, source.audio.numChannels, source.audio.sampleRate, job.blockSize);

        auto result = renderAudio (progress);
        auto* report = std::get_if<RenderReport> (&result);
        if (report == nullptr)
            return explainFailure (std::get<RenderFailure> (result));
        // A delivery that missed is not written; the pending files go with this run.
        if (job.limits.has_value() && job.limits->findCorrection (report->statistics.output).has_value())
            return MissedLimits { report->statistics.output };
        report->settings = readSettings();

        for (auto step : { &JobRun::writeTags, &JobRun::writePicture, &JobRun::writeState, &JobRun::commit })
            if (auto failure = (this->*step)())
                return *failure;

        describe (*report);
        return *report;
    }

private:
    RunResult renderAudio (const ProgressCallback& progress)
    {
        const auto& audio = source.audio;
        auto created = createWriter (audioFile, job.outputFormat, audio.sampleRate, audio.numChannels, audio.lengthInSamples);
        if (auto* failure = std::get_if<RenderFailure> (&created))
            return *failure;
        auto& writer = std::get<std::unique_ptr<juce::AudioFormatWriter>> (created);

        // Integer files are reduced to their word length here, so that the dither lands on their own LSB; the
        // writer's own float-to-integer rounding would otherwise truncate without dither.
        const auto& format = job.outputFormat;
        const auto dithers = format.isInteger() && format.dither;
        WordLengthReducer reducer (format.bitsPerSample, dithers, format.ditherSeed);
        juce::int64 written = 0;

        bool writeFailed = false, interrupted = false;
        const BlockSink sink = [&] (juce::AudioBuffer<float>& block, int numSamples)
        {
            interrupted = interruptionRequested();
            if (interrupted)
                return false;
            if (picture != nullptr)
                picture->add (block, numSamples, processor.getLastBlockLevels());
            if (format.isInteger())
            {
                writeFailed = ! writer->write (reducer.reduce (block, numSamples, written), numSamples);
                reducer.copyReducedInto (block, numSamples);
            }
            else
                writeFailed = ! writer->writeFromAudioSampleBuffer (block, 0, numSamples);
            written += numSamples;
            return ! writeFailed;
        };

        const auto started = juce::Time::getMillisecondCounterHiRes();
        auto statistics = renderThroughProcessor (processor, audio, job.blockSize, sink, progress);
        writer.reset(); // completes the file's header
        const auto seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;

        if (! statistics.has_value())
            return describeStop (interrupted, writeFailed, job.output.file);
        if (auto failure = checkWrittenLength())
            return *failure;

        RenderReport report;
        report.output = job.output.file;
        report.formatName = describeFormat (*format.format);
        report.bitsPerSample = format.bitsPerSample;
        report.dither = dithers ? RenderReport::Dither::tpdf : RenderReport::Dither::none;
        report.rf64 = writesRf64 (format, audio.lengthInSamples, audio.numChannels);
        report.sampleRate = audio.sampleRate;
        report.numChannels = audio.numChannels;
        report.statistics = std::move (*statistics);
        report.seconds = seconds;
        report.audioSeconds = audio.getSeconds();
        return report;
    }

    /** The four parameter values the processor rendered with, as a host would read them. */
    std::vector<RenderReport::Setting> readSettings() const
    {
        std::vector<RenderReport::Setting> settings;
        for (const auto* id : { ParameterIds::ceiling, ParameterIds::drive, ParameterIds::color, ParameterIds::output })
            settings.push_back ({ id, processor.apvts.getRawParameterValue (id)->load() });
        return settings;
    }

    /** Checks that the finished audio file reads back whole: a full disk can cut a file short without any write failing. */
    std::optional<RenderFailure> checkWrittenLength()
    {
        RenderFormats formats;
        auto reader = formats.openInput (audioFile.getTemporaryFile());
        const auto* opened = std::get_if<InputFile> (&reader);
        if (opened != nullptr && opened->reader->lengthInSamples == source.audio.lengthInSamples)
            return std::nullopt;

        return RenderFailure{ ExitCode::writeFailed, "Writing " + job.output.file.getFullPathName() + " did not complete (is the disk full?); nothing was written." };
    }

    /** A damaged file found part-way says what and where, with the code of a file refused up front. */
    RenderFailure explainFailure (const RenderFailure& failure) const
    {
        if (failure.code != ExitCode::inputUnreadable || source.file.reader == nullptr)
            return failure;
        if (const auto damage = findReadDamage (*source.file.reader))
            return { ExitCode::inputUnsupported, "INPUT " + job.input.getFullPathName() + " is damaged: " + *damage + " Nothing was written to " + job.output.file.getFullPathName() + "." };
        return failure;
    }

    /** Puts what the input carries into the finished output. */
    std::optional<RenderFailure> writeTags()
    {
        const auto tagFormat = findTagFormat (describeFormat (*job.outputFormat.format));
        if (job.tags.isEmpty() || ! tagFormat.has_value())
            return std::nullopt;

        const ProcessingNote note { source.audio.sampleRate, job.outputFormat.bitsPerSample, source.audio.numChannels, describeSettings (processor) };
        if (auto failure = writeFileTags (audioFile.getTemporaryFile(), *tagFormat, job.tags, note))
            return RenderFailure{ ExitCode::writeFailed, "Writing " + job.output.file.getFullPathName() + " failed, " + *failure + "; nothing was written." };
        return std::nullopt;
    }

    std::optional<RenderFailure> writePicture()
    {
        if (picture == nullptr)
            return std::nullopt;

        pictureFile = std::make_unique<PendingFile> (job.picture);
        const auto ceilingDb = processor.apvts.getRawParameterValue (ParameterIds::ceiling)->load();
        if (! writeBytes (*pictureFile, picture->encode (source.programme, ceilingDb)))
            return RenderFailure{ ExitCode::writeFailed, "Cannot write the picture " + job.picture.getFullPathName() + "." };
        return std::nullopt;
    }

    /** Writes the settings the render used into the pending --save-state file. */
    std::optional<RenderFailure> writeState()
    {
        if (stateFile == nullptr)
            return std::nullopt;

        juce::MemoryBlock state;
        processor.getStateInformation (state);
        if (! writeBytes (*stateFile, state))
            return RenderFailure{ ExitCode::writeFailed, "Cannot write the state file " + stateFile->getDestination().getFullPathName() + "." };
        return std::nullopt;
    }

    /** Moves every finished file into place, the audio last. */
    std::optional<RenderFailure> commit()
    {
        for (auto* file : { stateFile.get(), pictureFile.get(), &audioFile })
            if (file != nullptr && ! file->commit())
                return RenderFailure{ ExitCode::writeFailed, "Cannot move the finished file into place as " + file->getDestination().getFullPathName() + "." };
        return std::nullopt;
    }

    void describe (RenderReport& report) const
    {
        if (job.rendersDemo())
        {
            report.picture = job.picture;
            report.heading = "Rendered the demo (drums and bass, 48 kHz)\n  audio:   " + job.output.file.getFullPathName() + "\n  picture: " + job.picture.getFullPathName() + " (input and output waveforms, reduction over time)";
            return;
        }

        report.input = job.input;
        report.lengthFromFileSize = source.file.lengthFromFileSize;
        report.inputWarnings = source.file.warnings;
        report.heading = "Rendered " + job.input.getFullPathName() + "\n      to " + job.output.file.getFullPathName();
    }

    const RenderJob& job;
    QuillmoteAudioProcessor& processor;
    OpenSource& source;
    PendingFile audioFile;
    std::unique_ptr<PendingFile> stateFile, pictureFile;
    std::unique_ptr<PictureKeeper> picture;
};

/** Files the output must never be written over, whatever --force says. */
std::vector<NamedFile> listProtectedFiles (const RenderJob& job)
{
    if (job.rendersDemo())
        return {};
    return { { "INPUT", job.input } };
}
} // namespace

JobResult runRenderJob (const RenderJob& job, QuillmoteAudioProcessor& processor, const ProgressCallback& progress)
{
    RenderFormats formats;
    auto opened = openSource (job, formats);
    if (auto* failure = std::get_if<RenderFailure> (&opened))
        return *failure;

    // Checked again for the same reason: something may have appeared under the output's name since the plan.
    if (auto failure = checkDestination (job.output, listProtectedFiles (job), job.mayReplace))
        return *failure;

    JobRun run (job, processor, *std::get<std::unique_ptr<OpenSource>> (opened));
    return run.run (progress);
}
