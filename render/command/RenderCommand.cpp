#include "command/RenderCommand.h"

#include "command/BatchRender.h"
#include "demo/DemoProgramme.h"
#include "job/FileRender.h"
#include "Parameters.h"
#include "command/ProgressBar.h"
#include "command/RenderOptions.h"
#include "demo/RenderPicture.h"
#include "dsp/KernelPath.h"

namespace
{
const juce::String demoBaseName = "quillmote-demo";

/** The --save-state destination, checked and pending, or nothing when not asked for. */
std::variant<std::unique_ptr<PendingFile>, RenderFailure> prepareStateDestination (const RenderOptions& options,
                                                                                   const juce::File& workingDirectory,
                                                                                   const std::vector<NamedFile>& protectedFiles)
{
    if (options.saveStateFilePath.isEmpty())
        return std::unique_ptr<PendingFile>();

    const auto destination = workingDirectory.getChildFile (options.saveStateFilePath);
    if (auto failure = checkDestination ({ "--save-state FILE", destination }, protectedFiles, options.force))
        return *failure;

    return std::make_unique<PendingFile> (destination);
}

/** Writes the settings the render used into the pending --save-state file. */
std::optional<RenderFailure> writeState (QuillmoteAudioProcessor& processor, PendingFile* stateFile)
{
    if (stateFile == nullptr)
        return std::nullopt;

    juce::MemoryBlock state;
    processor.getStateInformation (state);
    if (! writeBytes (*stateFile, state))
        return RenderFailure{ ExitCode::writeFailed, "Cannot write the state file " + stateFile->getDestination().getFullPathName() + "." };

    return std::nullopt;
}

RunResult renderFile (const RenderOptions& options, const juce::File& workingDirectory, QuillmoteAudioProcessor& processor, RenderConsole& console)
{
    RenderFormats formats;
    const auto input = workingDirectory.getChildFile (options.inputPath);
    const auto output = workingDirectory.getChildFile (options.outputPath);

    // Every check comes before the first byte is written.
    auto planned = planFileRender (formats, input, output, options);
    if (auto* failure = std::get_if<RenderFailure> (&planned))
        return *failure;
    auto& plan = std::get<FileRenderPlan> (planned);

    if (auto failure = applySettings (processor, options, workingDirectory))
        return *failure;

    auto stateDestination = prepareStateDestination (options, workingDirectory, { { "INPUT", input }, { "OUTPUT", output } });
    if (auto* failure = std::get_if<RenderFailure> (&stateDestination))
        return *failure;
    auto& stateFile = std::get<std::unique_ptr<PendingFile>> (stateDestination);

    PendingFile audioFile (output);
    ProgressBar bar (console.err, showsProgressBar (console, plan.getAudioSeconds()));
    auto result = runFileRender (plan, processor, formats, audioFile, options.blockSize, [&bar] (double done)
                                 { bar.update (done); });
    bar.finish();
    if (std::holds_alternative<RenderFailure> (result))
        return result;

    if (auto failure = writeState (processor, stateFile.get()))
        return *failure;
    if (auto failure = commitAll ({ stateFile.get(), &audioFile }))
        return *failure;

    auto& report = std::get<RenderReport> (result);
    report.heading = "Rendered " + input.getFullPathName() + "\n      to " + output.getFullPathName();
    return result;
}

RunResult renderDemo (const RenderOptions& options, const juce::File& workingDirectory, QuillmoteAudioProcessor& processor)
{
    RenderFormats formats;
    const auto programme = makeDemoProgramme();
    const auto numChannels = programme.getNumChannels();

    // The demo is a 24-bit WAV unless --format asks for another.
    const auto requested = options.format.value_or (FormatChoice{ "wav", 24 });
    auto* demoFormat = formats.findByKind (requested.kind);
    const auto audioDestination = workingDirectory.getChildFile (demoBaseName + demoFormat->getFileExtensions()[0]);
    const auto pictureDestination = workingDirectory.getChildFile (demoBaseName + ".png");

    auto chosen = chooseOutputFormat (formats, requested, audioDestination, *demoFormat, 24);
    if (auto* failure = std::get_if<RenderFailure> (&chosen))
        return *failure;
    auto outputFormat = std::get<OutputFormat> (chosen);
    outputFormat.dither = options.dither; // the default seed serves: the demo's content never changes

    if (auto failure = applySettings (processor, options, workingDirectory))
        return *failure;
    prepareForFile (processor, numChannels, demoSampleRate, options.blockSize);

    const NamedFile namedAudio{ "Demo audio", audioDestination }, namedPicture{ "Demo picture", pictureDestination };
    for (const auto& destination : { namedAudio, namedPicture })
        if (auto failure = checkDestination (destination, {}, options.force))
            return *failure;

    auto stateDestination = prepareStateDestination (options, workingDirectory, { namedAudio, namedPicture });
    if (auto* failure = std::get_if<RenderFailure> (&stateDestination))
        return *failure;
    auto& stateFile = std::get<std::unique_ptr<PendingFile>> (stateDestination);

    juce::AudioBuffer<float> rendered (numChannels, programme.getNumSamples());
    juce::int64 renderedSoFar = 0;
    // Only the demo draws the reduction over time; a file render keeps nothing per block, so its memory stays flat.
    std::vector<float> reductionPerBlock;
    ReductionTracker reduction;
    reduction.start (processor.reductionLevelL, processor.reductionLevelR);
    const BlockSource source = [&programme] (juce::AudioBuffer<float>& block, juce::int64 position, int numSamples)
    {
        for (int channel = 0; channel < block.getNumChannels(); ++channel)
            block.copyFrom (channel, 0, programme, channel, (int) position, numSamples);
        return true;
    };
    const BlockSink keepForPicture = [&] (const juce::AudioBuffer<float>& block, int numSamples)
    {
        for (int channel = 0; channel < block.getNumChannels(); ++channel)
            rendered.copyFrom (channel, (int) renderedSoFar, block, channel, 0, numSamples);
        renderedSoFar += numSamples;
        reductionPerBlock.push_back (reduction.addBlock (processor.reductionLevelL, processor.reductionLevelR));
        return true;
    };

    PendingFile audioFile (audioDestination);
    auto result = renderIntoFile (processor, formats, audioFile, outputFormat, demoSampleRate, numChannels, programme.getNumSamples(), options.blockSize, source, keepForPicture, {});
    if (std::holds_alternative<RenderFailure> (result))
        return result;
    auto& report = std::get<RenderReport> (result);

    PendingFile pictureFile (pictureDestination);
    const auto ceilingDb = processor.apvts.getRawParameterValue (ParameterIds::ceiling)->load();
    const auto picture = drawRenderPicture (programme, rendered, reductionPerBlock, ceilingDb);
    if (! writeBytes (pictureFile, encodePng (picture)))
        return RenderFailure{ ExitCode::writeFailed, "Cannot write the picture " + pictureDestination.getFullPathName() + "." };

    if (auto failure = writeState (processor, stateFile.get()))
        return *failure;
    if (auto failure = commitAll ({ stateFile.get(), &pictureFile, &audioFile }))
        return *failure;

    report.picture = pictureDestination;
    report.heading = "Rendered the demo (drums and bass, 48 kHz)\n  audio:   " + audioDestination.getFullPathName() + "\n  picture: " + pictureDestination.getFullPathName() + " (input and output waveforms, reduction over time)";
    return result;
}
} // namespace

ExitCode runRenderCommand (const juce::StringArray& arguments, const juce::File& workingDirectory, RenderConsole& console)
{
    const auto parsed = parseRenderOptions (arguments);
    if (const auto* failure = std::get_if<RenderFailure> (&parsed))
        return refuse (console, *failure);

    const auto& options = std::get<RenderOptions> (parsed);
    if (options.showHelp)
    {
        console.out << renderHelpText();
        return ExitCode::success;
    }

    if (options.showVersion)
    {
        // The kernels this CPU runs decide the speed, so a user (and a test) can see which they are.
        const auto& kernels = quillmote::kernelChoiceFromEnvironment();
        console.out << "quillmote-render " << JucePlugin_VersionString << ", kernel path: " << quillmote::kernelPathName (kernels.path) << "\n";
        if (! kernels.notHonoured.empty())
            console.out << kernels.notHonoured << "\n";
        return ExitCode::success;
    }

    if (options.batch)
        return runBatch (options, workingDirectory, console);

    QuillmoteAudioProcessor processor;
    if (auto failure = checkParameterRanges (options, processor.apvts))
        return refuse (console, *failure);

    const auto result = options.rendersDemo() ? renderDemo (options, workingDirectory, processor)
                                              : renderFile (options, workingDirectory, processor, console);
    if (const auto* failure = std::get_if<RenderFailure> (&result))
        return refuse (console, *failure);

    // With --json the standard output is for the script; the person still reads the summary.
    const auto& report = std::get<RenderReport> (result);
    printSummary (options.json ? console.err : console.out, report);
    if (options.json)
        console.out << toJsonLine (summaryAsJson (report)) << "\n";
    warnIfClipped (console.err, report);
    return ExitCode::success;
}
