#include "command/RenderPlan.h"

#include "demo/DemoProgramme.h"
#include "input/StateFile.h"
#include "output/Dither.h"
#include "Parameters.h"

namespace
{
// What a folder named as INPUT stands for.
const juce::String audioFilePatterns = "*.wav;*.aif;*.aiff;*.flac";

const juce::String demoBaseName = "quillmote-demo";

/** The settings every job of the run shares: the --state block (refused whole when it does not parse), then the
    values given on the command line. */
std::variant<ProcessorSettings, RenderFailure> readSettings (const RenderOptions& options, const juce::File& workingDirectory)
{
    ProcessorSettings settings;
    if (options.stateFilePath.isNotEmpty())
    {
        auto state = readStateFile (workingDirectory.getChildFile (options.stateFilePath));
        if (auto* failure = std::get_if<RenderFailure> (&state))
            return *failure;
        settings.state = std::get<juce::MemoryBlock> (state);
    }

    for (const auto& given : listParameterOptions (options))
        if (given.value.has_value())
            settings.values.push_back ({ given.parameter.id, *given.value });
    if (options.bypass)
        settings.values.push_back ({ ParameterIds::bypass, 1.0f });
    return settings;
}

/** A job with what every job takes from the options; the caller fills in what is its own. */
RenderJob makeJob (const RenderOptions& options, const ProcessorSettings& settings)
{
    RenderJob job;
    job.mayReplace = options.force;
    job.settings = settings;
    job.blockSize = options.blockSize;
    return job;
}

/** A file's job: INPUT open and whole, OUTPUT allowed, OUTPUT's format chosen, the tags read. */
std::variant<RenderJob, RenderFailure> planFileJob (const juce::File& input, const juce::File& output, const RenderOptions& options, const ProcessorSettings& settings)
{
    RenderFormats inputFormats;
    auto opened = inputFormats.openInput (input);
    if (auto* failure = std::get_if<RenderFailure> (&opened))
        return *failure;
    const auto& reader = *std::get<InputFile> (opened).reader;
    auto& formats = getLastingFormats();

    auto job = makeJob (options, settings);
    job.delivery = makeDeliveryRequest (options, settings);
    job.input = input;
    job.output = { "OUTPUT", output };
    if (auto failure = checkDestination (job.output, { { "INPUT", input } }, options.force))
        return *failure;

    auto* inputFormat = formats.findForReader (reader);
    jassert (inputFormat != nullptr);
    auto chosen = chooseOutputFormat (formats, options.format, output, *inputFormat, (int) reader.bitsPerSample);
    if (auto* failure = std::get_if<RenderFailure> (&chosen))
        return *failure;

    job.outputFormat = std::get<OutputFormat> (chosen);
    job.outputFormat.dither = options.dither;
    job.outputFormat.ditherSeed = seedFromContent (input);
    job.audioSeconds = (double) reader.lengthInSamples / reader.sampleRate;

    if (const auto tagFormat = findTagFormat (describeFormat (*inputFormat)); tagFormat.has_value() && ! options.noTags)
        job.tags = readFileTags (input, *tagFormat);
    return job;
}

/** Adds --save-state's destination to a job, once it is known not to lose anything. */
std::optional<RenderFailure> addStateDestination (RenderJob& job, const RenderOptions& options, const juce::File& workingDirectory)
{
    if (options.saveStateFilePath.isEmpty())
        return std::nullopt;

    std::vector<NamedFile> protectedFiles { job.output };
    if (job.rendersDemo())
        protectedFiles.push_back ({ "Demo picture", job.picture });
    else
        protectedFiles.insert (protectedFiles.begin(), { "INPUT", job.input });

    const auto destination = workingDirectory.getChildFile (options.saveStateFilePath);
    if (auto failure = checkDestination ({ "--save-state FILE", destination }, protectedFiles, options.force))
        return *failure;

    job.stateDestination = destination;
    return std::nullopt;
}

/** The demo's job: a 24-bit WAV unless --format asks for another, and a picture, both in the working folder. */
std::variant<RenderJob, RenderFailure> planDemoJob (const RenderOptions& options, const ProcessorSettings& settings, const juce::File& workingDirectory)
{
    auto& formats = getLastingFormats();
    const auto requested = options.format.value_or (FormatChoice{ "wav", 24 });
    auto* demoFormat = formats.findByKind (requested.kind);

    auto job = makeJob (options, settings);
    job.output = { "Demo audio", workingDirectory.getChildFile (demoBaseName + demoFormat->getFileExtensions()[0]) };
    job.picture = workingDirectory.getChildFile (demoBaseName + ".png");
    job.audioSeconds = demoLengthSeconds;

    auto chosen = chooseOutputFormat (formats, requested, job.output.file, *demoFormat, 24);
    if (auto* failure = std::get_if<RenderFailure> (&chosen))
        return *failure;
    job.outputFormat = std::get<OutputFormat> (chosen);
    job.outputFormat.dither = options.dither; // the default seed serves: the demo's content never changes
    return job;
}

/** Every check of the demo's two destinations; neither may be a folder, nor exist without --force. */
std::optional<RenderFailure> checkDemoDestinations (const RenderJob& job)
{
    for (const auto& destination : { job.output, NamedFile{ "Demo picture", job.picture } })
        if (auto failure = checkDestination (destination, {}, job.mayReplace))
            return failure;
    return std::nullopt;
}

/** The one job of a run without --batch, a file or the demo, in the order its checks have always been made. */
std::variant<RenderJob, RenderFailure> planSingleJob (const RenderOptions& options, const juce::File& workingDirectory)
{
    if (auto failure = checkParameterRanges (options))
        return *failure;

    auto planned = options.rendersDemo() ? planDemoJob (options, {}, workingDirectory)
                                         : planFileJob (workingDirectory.getChildFile (options.inputPath), workingDirectory.getChildFile (options.outputPath), options, {});
    if (std::holds_alternative<RenderFailure> (planned))
        return planned;
    auto& job = std::get<RenderJob> (planned);

    auto settings = readSettings (options, workingDirectory);
    if (auto* failure = std::get_if<RenderFailure> (&settings))
        return *failure;
    job.settings = std::get<ProcessorSettings> (std::move (settings));
    job.delivery = makeDeliveryRequest (options, job.settings);

    if (job.rendersDemo())
        if (auto failure = checkDemoDestinations (job))
            return *failure;
    if (auto failure = addStateDestination (job, options, workingDirectory))
        return *failure;
    return planned;
}

/** Named files as they are; named folders as the audio files in them (not hidden, not in subfolders), by name. */
std::vector<juce::File> collectInputs (const juce::StringArray& names, const juce::File& workingDirectory)
{
    std::vector<juce::File> inputs;
    for (const auto& name : names)
    {
        const auto file = workingDirectory.getChildFile (name);
        if (! file.isDirectory())
        {
            inputs.push_back (file);
            continue;
        }

        auto found = file.findChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, false, audioFilePatterns);
        found.sort();
        inputs.insert (inputs.end(), found.begin(), found.end());
    }
    return inputs;
}

/** Where a file of the batch goes: under its own name in the folder; --format changes the kind of file, so the
    extension follows it (song.wav becomes song.flac). */
juce::File findDestination (const juce::File& input, const juce::File& folder, const RenderOptions& options)
{
    const auto destination = folder.getChildFile (input.getFileName());
    if (! options.format.has_value())
        return destination;

    RenderFormats formats;
    auto* wanted = formats.findByKind (options.format->kind);
    return formats.findForFileName (destination) == wanted ? destination : destination.withFileExtension (wanted->getFileExtensions()[0]);
}

/** The folder a batch writes into, made when missing. */
std::optional<RenderFailure> prepareBatchFolder (const juce::File& folder)
{
    if (folder.existsAsFile())
        return RenderFailure{ ExitCode::outputRefused, "--into " + folder.getFullPathName() + " is a file, not a folder." };
    if (! folder.isDirectory() && ! folder.createDirectory())
        return RenderFailure{ ExitCode::writeFailed, "Cannot create the folder " + folder.getFullPathName() + "." };
    return std::nullopt;
}

/** The number of threads: --jobs, else one per core, but never more than there are files. */
int countThreads (const RenderOptions& options, size_t numFiles)
{
    const auto wanted = options.jobs > 0 ? options.jobs : juce::SystemStats::getNumCpus();
    return juce::jlimit (1, (int) juce::jmin (numFiles, (size_t) maximumJobs), wanted);
}

/** Every file of a batch checked before anything renders, so each refusal is known up front; two inputs of one
    name would write the same file, so the later one is refused. */
std::vector<PlannedRender> planBatchRenders (const std::vector<juce::File>& inputs, const juce::File& folder, const RenderOptions& options, const ProcessorSettings& settings)
{
    std::vector<PlannedRender> renders;
    for (const auto& input : inputs)
    {
        const auto output = findDestination (input, folder, options);
        const auto earlier = std::find_if (renders.begin(), renders.end(), [&output] (const PlannedRender& render)
                                           { return render.output == output; });
        if (earlier != renders.end())
            renders.push_back ({ input, output, RenderFailure{ ExitCode::outputRefused, "INPUT " + earlier->input.getFullPathName() + " in this batch has the same name; " + input.getFullPathName() + " is left out." } });
        else
            renders.push_back ({ input, output, planFileJob (input, output, options, settings) });
    }
    return renders;
}

std::variant<RenderPlan, RenderFailure> planBatch (const RenderOptions& options, const juce::File& workingDirectory)
{
    const auto inputs = collectInputs (options.batchInputs, workingDirectory);
    if (inputs.empty())
        return RenderFailure{ ExitCode::inputUnreadable, "No WAV, AIFF or FLAC file in " + options.batchInputs.joinIntoString (" ") + "." };

    // The settings are checked before the folder is made, so a refused batch leaves nothing behind.
    if (auto failure = checkParameterRanges (options))
        return *failure;
    auto settings = readSettings (options, workingDirectory);
    if (auto* failure = std::get_if<RenderFailure> (&settings))
        return *failure;

    RenderPlan plan;
    plan.json = options.json;
    plan.album = options.album;
    plan.threads = countThreads (options, inputs.size());
    plan.batchFolder = workingDirectory.getChildFile (options.intoFolder);
    if (auto failure = prepareBatchFolder (plan.batchFolder))
        return *failure;

    plan.renders = planBatchRenders (inputs, plan.batchFolder, options, std::get<ProcessorSettings> (settings));
    return plan;
}
} // namespace

std::variant<RenderPlan, RenderFailure> planRenders (const RenderOptions& options, const juce::File& workingDirectory)
{
    if (options.batch)
        return planBatch (options, workingDirectory);

    auto job = planSingleJob (options, workingDirectory);
    if (auto* failure = std::get_if<RenderFailure> (&job))
        return *failure;

    RenderPlan plan;
    plan.json = options.json;
    // A delivery's search measures two candidates at once where there are two cores.
    plan.searchThreads = juce::jlimit (1, 2, juce::SystemStats::getNumCpus());
    auto& planned = std::get<RenderJob> (job);
    plan.renders.push_back ({ planned.input, planned.output.file, std::move (planned) });
    return plan;
}
