/*
 * Runs the command-line render: arguments become options, one processor is built and set up, and
 * either an audio file or the built-in demo is pulled through it in blocks. Both routes run their
 * checks, then share one function that connects a block source, the processor and a file writer
 * and returns measurements. Steps that can fail hand back a RenderFailure, which ends the run with
 * a message and an exit code. Output goes into PendingFile objects first and is committed only
 * once everything has been written, so the order of write, close, length check, state and commit
 * matters.
 */
#include "RenderCommand.h"

#include "AudioFiles.h"
#include "DemoProgramme.h"
#include "OfflineRenderer.h"
#include "Parameters.h"
#include "ProgressBar.h"
#include "RenderOptions.h"
#include "RenderPicture.h"
#include "StateFile.h"
#include "dsp/KernelPath.h"

namespace
{
// Shorter files finish before a bar would tell anyone anything.
constexpr double progressBarMinimumSeconds = 10.0;

// Stem of both demo files, which land in the working directory; the audio format's extension or
// ".png" is appended.
const juce::String demoBaseName = "quillmote-demo";

/** What the summary reports besides the measurements. */
struct RenderReport
{
    // Left empty by renderIntoFile; renderFile and renderDemo fill it in after their files are
    // committed.
    juce::String heading;
    juce::String formatLine;
    RenderStatistics statistics;
    // Wall-clock time of the render including closing the audio file, but not the read-back check,
    // the picture or the commit.
    double seconds = 0.0;
    // Length of the audio itself, which divided by seconds gives the realtime factor.
    double audioSeconds = 0.0;
    // Depth of the written file. The code here treats 32 as floating point and anything less as
    // integer.
    int bitsPerSample = 0;
};

// Turns a linear gain into decibels with an explicit plus sign above zero: 2.0 gives "+6.02 dBFS",
// 0.5 gives "-6.02 dBFS", 1.0 gives "0.00 dBFS".
juce::String formatLevel (float gain, const char* unit)
{
    // Zero has no finite decibel value, so it gets a word instead of the floor used below.
    if (gain <= 0.0f)
        return "silent";
    // The default floor of gainToDecibels is -100 dB; the lower one lets very quiet but non-zero
    // peaks show their real level.
    const auto db = juce::Decibels::gainToDecibels (gain, -1000.0f);
    return (db > 0.0f ? "+" : "") + juce::String (db, 2) + " " + unit;
}

// Formats as minutes:seconds with two decimals: 65.25 s gives 1 whole minute and 5.25 left over,
// printed as "1:05.25".
juce::String formatDuration (double seconds)
{
    const auto minutes = (int) (seconds / 60.0);
    const auto rest = seconds - 60.0 * minutes;
    // The zero keeps the seconds two digits wide before the point, so 5.25 is not read as a tenth
    // of a minute.
    return juce::String (minutes) + ":" + (rest < 10.0 ? "0" : "") + juce::String (rest, 2);
}

void printSummary (std::ostream& out, const RenderReport& report)
{
    const auto& statistics = report.statistics;
    // The optional is empty when no reduction was measured, which differs from a measured 0 dB.
    const auto deepest = statistics.deepestReductionDb.has_value()
                             ? juce::String (*statistics.deepestReductionDb, 2) + " dB"
                             : juce::String ("none measured (bypassed or silent)");
    // Guards the division when the clock saw no time pass. 60 s of audio rendered in 1.5 s prints
    // "40.0x realtime".
    const auto speed = report.seconds > 0.0 ? juce::String (report.audioSeconds / report.seconds, 1) + "x realtime"
                                            : juce::String ("too fast to time");

    out << report.heading << "\n"
        << "  format             " << report.formatLine << "\n"
        << "  input peak         " << formatLevel (statistics.inputPeak, "dBFS") << "\n"
        << "  output peak        " << formatLevel (statistics.outputPeak, "dBFS") << "\n"
        << "  deepest reduction  " << deepest << "\n"
        << "  time taken         " << juce::String (report.seconds, 3) << " s (" << speed << ")\n";
}

void warnIfClipped (std::ostream& err, const RenderReport& report)
{
    // Integer files cannot hold more than full scale; the output gain can ask for up to +12 dB above the ceiling.
    if (report.statistics.outputPeak > 1.0f && report.bitsPerSample < 32)
        err << "quillmote-render: note: the output peaks at " << formatLevel (report.statistics.outputPeak, "dBFS")
            << "; the " << report.bitsPerSample << "-bit file clips it at 0 dBFS.\n";
}

// Needs a non-null format pointer. One channel reads "mono" and any other count "stereo".
juce::String describeLayout (const OutputFormat& format, double sampleRate, int numChannels, double seconds)
{
    return describeFormat (*format.format) + ", " + juce::String (format.bitsPerSample) + " bit" + (format.bitsPerSample == 32 ? " float" : "") + ", " + juce::String (sampleRate, 0) + " Hz, " + (numChannels == 1 ? "mono" : "stereo") + ", " + formatDuration (seconds);
}

/** Loads --state (refused whole when it does not parse), then the parameter options on top. */
std::optional<RenderFailure> applySettings (QuillmoteAudioProcessor& processor, const RenderOptions& options, const juce::File& workingDirectory)
{
    if (options.stateFilePath.isNotEmpty())
    {
        // getChildFile resolves a relative path against the given directory and takes an absolute
        // path as it is; the other paths here work the same way.
        auto state = readStateFile (workingDirectory.getChildFile (options.stateFilePath));
        // Returning here leaves the processor untouched, with neither state nor options applied.
        if (auto* failure = std::get_if<RenderFailure> (&state))
            return *failure;

        const auto& block = std::get<juce::MemoryBlock> (state);
        processor.setStateInformation (block.getData(), (int) block.getSize());
    }

    applyParameterOptions (processor, options);
    return std::nullopt;
}

/** The --save-state destination, checked and pending, or nothing when not asked for. */
std::variant<std::unique_ptr<PendingFile>, RenderFailure> prepareStateDestination (const RenderOptions& options,
                                                                                   const juce::File& workingDirectory,
                                                                                   const std::vector<NamedFile>& protectedFiles)
{
    // A null pointer is a success value here: writeState and commitAll both skip it.
    if (options.saveStateFilePath.isEmpty())
        return std::unique_ptr<PendingFile>();

    const auto destination = workingDirectory.getChildFile (options.saveStateFilePath);
    // The caller passes the run's other files, so the state destination is checked against them
    // too.
    if (auto failure = checkDestination ({ "--save-state FILE", destination }, protectedFiles, options.force))
        return *failure;

    return std::make_unique<PendingFile> (destination);
}

/** Writes the settings the render used into the pending --save-state file. */
std::optional<RenderFailure> writeState (QuillmoteAudioProcessor& processor, PendingFile* stateFile)
{
    // Null means --save-state was not given.
    if (stateFile == nullptr)
        return std::nullopt;

    juce::MemoryBlock state;
    processor.getStateInformation (state);
    if (! writeBytes (*stateFile, state))
        return RenderFailure{ ExitCode::writeFailed, "Cannot write the state file " + stateFile->getDestination().getFullPathName() + "." };

    return std::nullopt;
}

/** Checks that a finished audio file reads back whole: a full disk can cut a file short without any write failing. */
std::optional<RenderFailure> checkWrittenLength (RenderFormats& formats, const PendingFile& file, juce::int64 expectedLength)
{
    // Reads the temporary file, since nothing is at the destination yet. The writer must already
    // be closed, or the header may not hold the final length.
    auto reader = formats.openInput (file.getTemporaryFile());
    // Null when the file could not be opened, which counts as incomplete just like a wrong length.
    const auto* opened = std::get_if<std::unique_ptr<juce::AudioFormatReader>> (&reader);
    if (opened != nullptr && (*opened)->lengthInSamples == expectedLength)
        return std::nullopt;

    return RenderFailure{ ExitCode::writeFailed, "Writing " + file.getDestination().getFullPathName() + " did not complete (is the disk full?); nothing was written." };
}

/** Moves every finished file into place, the audio last. */
std::optional<RenderFailure> commitAll (std::initializer_list<PendingFile*> files)
{
    // Stops at the first failure, and files moved before it stay in place. With the audio last in
    // the list, new audio at its destination means the others arrived too.
    for (auto* file : files)
        if (file != nullptr && ! file->commit())
            return RenderFailure{ ExitCode::writeFailed, "Cannot move the finished file into place as " + file->getDestination().getFullPathName() + "." };

    return std::nullopt;
}

using RunResult = std::variant<RenderReport, RenderFailure>;

/** Shared by file and demo renders: runs the audio through the processor into a pending file. */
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
                          RenderConsole& console)
{
    auto writer = createWriter (audioFile, outputFormat, sampleRate, numChannels);
    if (auto* failure = std::get_if<RenderFailure> (&writer))
        return *failure;
    auto& audioWriter = std::get<std::unique_ptr<juce::AudioFormatWriter>> (writer);

    // A failed read and a failed write both come back as empty statistics; this flag tells them
    // apart afterwards.
    bool writeFailed = false;
    // Offers each block to the optional second taker first, then to the writer. Returning false
    // reports the failure to the render.
    const BlockSink sink = [&] (const juce::AudioBuffer<float>& block, int numSamples)
    {
        // An empty std::function tests false, so file renders, which pass none, go straight to the
        // writer.
        if (alsoTake && ! alsoTake (block, numSamples))
            return false;
        writeFailed = ! audioWriter->writeFromAudioSampleBuffer (block, 0, numSamples);
        return ! writeFailed;
    };

    const auto audioSeconds = (double) lengthInSamples / sampleRate;
    // Shown only on a terminal, so redirected error output stays free of it. 480000 samples at 48
    // kHz are exactly 10 s and do get a bar.
    ProgressBar bar (console.err, console.errIsTerminal && audioSeconds >= progressBarMinimumSeconds);

    const auto started = juce::Time::getMillisecondCounterHiRes();
    auto statistics = renderThroughProcessor (processor, numChannels, lengthInSamples, blockSize, source, sink, [&bar] (double done)
                                              { bar.update (done); });
    // Has to follow the last sink call, which uses the writer, and precede checkWrittenLength,
    // which reopens the file.
    audioWriter.reset(); // completes the file's header
    const auto seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    bar.finish();

    const auto destination = audioFile.getDestination().getFullPathName();
    if (! statistics.has_value())
        return RenderFailure{ writeFailed ? ExitCode::writeFailed : ExitCode::inputUnreadable,
                              writeFailed ? "Writing " + destination + " failed; nothing was written."
                                          : "Reading the input failed part-way; nothing was written to " + destination + "." };

    // The input length is the expected one, so a render must deliver exactly as many samples as it
    // takes in.
    if (auto failure = checkWrittenLength (formats, audioFile, lengthInSamples))
        return *failure;

    RenderReport report;
    report.statistics = std::move (*statistics);
    report.seconds = seconds;
    report.audioSeconds = audioSeconds;
    report.bitsPerSample = outputFormat.bitsPerSample;
    report.formatLine = describeLayout (outputFormat, sampleRate, numChannels, audioSeconds);
    return report;
}

RunResult renderFile (const RenderOptions& options, const juce::File& workingDirectory, QuillmoteAudioProcessor& processor, RenderConsole& console)
{
    RenderFormats formats;
    const auto input = workingDirectory.getChildFile (options.inputPath);
    const auto output = workingDirectory.getChildFile (options.outputPath);

    // Every check comes before the first byte is written.
    auto opened = formats.openInput (input);
    if (auto* failure = std::get_if<RenderFailure> (&opened))
        return *failure;
    // A reference into the variant, which keeps owning the reader; it must outlive the source
    // lambda below.
    auto& reader = std::get<std::unique_ptr<juce::AudioFormatReader>> (opened);

    const auto numChannels = (int) reader->numChannels;
    prepareForFile (processor, numChannels, reader->sampleRate, options.blockSize);
    if (auto failure = applySettings (processor, options, workingDirectory))
        return *failure;

    const NamedFile namedInput{ "INPUT", input }, namedOutput{ "OUTPUT", output };
    // Passing the input as a protected file lets the check see when both paths name the same file.
    if (auto failure = checkDestination (namedOutput, { namedInput }, options.force))
        return *failure;

    // The reader came from this same formats object, so its format is expected to be found; the
    // next call dereferences the pointer.
    auto* inputFormat = formats.findForReader (*reader);
    jassert (inputFormat != nullptr);
    auto chosen = chooseOutputFormat (formats, options.format, output, *inputFormat, (int) reader->bitsPerSample);
    if (auto* failure = std::get_if<RenderFailure> (&chosen))
        return *failure;
    const auto outputFormat = std::get<OutputFormat> (chosen);

    auto stateDestination = prepareStateDestination (options, workingDirectory, { namedInput, namedOutput });
    if (auto* failure = std::get_if<RenderFailure> (&stateDestination))
        return *failure;
    // May hold null when no state file was asked for.
    auto& stateFile = std::get<std::unique_ptr<PendingFile>> (stateDestination);

    PendingFile audioFile (output);
    // Reads at the position the render asks for and fills both left and right; a false result ends
    // the render as an input failure.
    const BlockSource source = [&reader] (juce::AudioBuffer<float>& block, juce::int64 position, int numSamples)
    { return reader->read (&block, 0, numSamples, position, true, true); };

    auto result = renderIntoFile (processor, formats, audioFile, outputFormat, reader->sampleRate, numChannels, reader->lengthInSamples, options.blockSize, source, {}, console);
    if (std::holds_alternative<RenderFailure> (result))
        return result;

    // Written after the render but before any commit, so a failure here leaves both destinations
    // as they were.
    if (auto failure = writeState (processor, stateFile.get()))
        return *failure;
    if (auto failure = commitAll ({ stateFile.get(), &audioFile }))
        return *failure;

    // A reference, so the heading lands in the result returned below.
    auto& report = std::get<RenderReport> (result);
    report.heading = "Rendered " + input.getFullPathName() + "\n      to " + output.getFullPathName();
    return result;
}

RunResult renderDemo (const RenderOptions& options, const juce::File& workingDirectory, QuillmoteAudioProcessor& processor, RenderConsole& console)
{
    RenderFormats formats;
    const auto programme = makeDemoProgramme();
    const auto numChannels = programme.getNumChannels();

    // The demo is a 24-bit WAV unless --format asks for another.
    const auto requested = options.format.value_or (FormatChoice{ "wav", 24 });
    // Looked up before the output format is chosen because the file name needs its extension, for
    // example "quillmote-demo.wav".
    auto* demoFormat = formats.findByKind (requested.kind);
    const auto audioDestination = workingDirectory.getChildFile (demoBaseName + demoFormat->getFileExtensions()[0]);
    const auto pictureDestination = workingDirectory.getChildFile (demoBaseName + ".png");

    auto chosen = chooseOutputFormat (formats, requested, audioDestination, *demoFormat, 24);
    if (auto* failure = std::get_if<RenderFailure> (&chosen))
        return *failure;
    const auto outputFormat = std::get<OutputFormat> (chosen);

    prepareForFile (processor, numChannels, demoSampleRate, options.blockSize);
    if (auto failure = applySettings (processor, options, workingDirectory))
        return *failure;

    const NamedFile namedAudio{ "Demo audio", audioDestination }, namedPicture{ "Demo picture", pictureDestination };
    // The protected list is empty because the demo's input exists only in memory.
    for (const auto& destination : { namedAudio, namedPicture })
        if (auto failure = checkDestination (destination, {}, options.force))
            return *failure;

    auto stateDestination = prepareStateDestination (options, workingDirectory, { namedAudio, namedPicture });
    if (auto* failure = std::get_if<RenderFailure> (&stateDestination))
        return *failure;
    auto& stateFile = std::get<std::unique_ptr<PendingFile>> (stateDestination);

    // Holds the whole output for the picture. Its samples start undefined, so it is read only
    // after a successful render has filled it.
    juce::AudioBuffer<float> rendered (numChannels, programme.getNumSamples());
    juce::int64 renderedSoFar = 0;
    // The cast to int is harmless: the programme is itself an AudioBuffer, whose length is an int.
    const BlockSource source = [&programme] (juce::AudioBuffer<float>& block, juce::int64 position, int numSamples)
    {
        for (int channel = 0; channel < block.getNumChannels(); ++channel)
            block.copyFrom (channel, 0, programme, channel, (int) position, numSamples);
        return true;
    };
    // Appends blocks in arrival order: with blocks of 512, the first fills samples 0 to 511 and
    // the second starts at 512. It relies on the total not exceeding the programme's length.
    const BlockSink keepForPicture = [&] (const juce::AudioBuffer<float>& block, int numSamples)
    {
        for (int channel = 0; channel < block.getNumChannels(); ++channel)
            rendered.copyFrom (channel, (int) renderedSoFar, block, channel, 0, numSamples);
        renderedSoFar += numSamples;
        return true;
    };

    PendingFile audioFile (audioDestination);
    auto result = renderIntoFile (processor, formats, audioFile, outputFormat, demoSampleRate, numChannels, programme.getNumSamples(), options.blockSize, source, keepForPicture, console);
    if (std::holds_alternative<RenderFailure> (result))
        return result;
    auto& report = std::get<RenderReport> (result);

    PendingFile pictureFile (pictureDestination);
    // Read from the processor rather than the options, so a ceiling set by the state file is drawn
    // as well.
    const auto ceilingDb = processor.apvts.getRawParameterValue (ParameterIds::ceiling)->load();
    const auto picture = drawRenderPicture (programme, rendered, report.statistics.reductionPerBlock, ceilingDb);
    if (! writeBytes (pictureFile, encodePng (picture)))
        return RenderFailure{ ExitCode::writeFailed, "Cannot write the picture " + pictureDestination.getFullPathName() + "." };

    if (auto failure = writeState (processor, stateFile.get()))
        return *failure;
    if (auto failure = commitAll ({ stateFile.get(), &pictureFile, &audioFile }))
        return *failure;

    // The rate is spelled out in the text, so it must be kept in step with demoSampleRate.
    report.heading = "Rendered the demo (drums and bass, 48 kHz)\n  audio:   " + audioDestination.getFullPathName() + "\n  picture: " + pictureDestination.getFullPathName() + " (input and output waveforms, reduction over time)";
    return result;
}

// Common exit for failures: message to the error stream, code back to the caller.
ExitCode refuse (RenderConsole& console, const RenderFailure& failure)
{
    console.err << "quillmote-render: " << failure.message << "\n";
    return failure.code;
}
} // namespace

ExitCode runRenderCommand (const juce::StringArray& arguments, const juce::File& workingDirectory, RenderConsole& console)
{
    const auto parsed = parseRenderOptions (arguments);
    if (const auto* failure = std::get_if<RenderFailure> (&parsed))
        return refuse (console, *failure);

    // Refers into parsed, which therefore has to live until the end of the run.
    const auto& options = std::get<RenderOptions> (parsed);
    // Help wins over version when both are given, and either returns before a processor is built.
    if (options.showHelp)
    {
        console.out << renderHelpText();
        return ExitCode::success;
    }

    if (options.showVersion)
    {
        // The kernels this CPU runs decide the speed, so a user (and a test) can see which they are.
        console.out << "quillmote-render " << JucePlugin_VersionString << ", kernel path: " << quillmote::kernelPathName (quillmote::kernelPathFromEnvironment()) << "\n";
        return ExitCode::success;
    }

    QuillmoteAudioProcessor processor;
    // Ranges come from the processor's own parameters, so this has to wait for its construction,
    // yet still runs before any file is opened.
    if (auto failure = checkParameterRanges (options, processor.apvts))
        return refuse (console, *failure);

    const auto result = options.rendersDemo() ? renderDemo (options, workingDirectory, processor, console)
                                              : renderFile (options, workingDirectory, processor, console);
    if (const auto* failure = std::get_if<RenderFailure> (&result))
        return refuse (console, *failure);

    const auto& report = std::get<RenderReport> (result);
    // The summary goes to the output stream and the clipping note to the error stream, so they can
    // be captured separately.
    printSummary (console.out, report);
    warnIfClipped (console.err, report);
    return ExitCode::success;
}
