#include "command/BatchRender.h"

#include "job/FileRender.h"
#include "command/Interruption.h"
#include "command/ProgressBar.h"

#include <atomic>
#include <thread>

namespace
{
// What a folder named as INPUT stands for.
const juce::String audioFilePatterns = "*.wav;*.aif;*.aiff;*.flac";

// How often the bar is redrawn while the files render.
constexpr int progressIntervalMs = 100;

/** One file of a batch: where it comes from and goes, and how it ended. */
struct BatchItem
{
    juce::File input;
    juce::File output;
    double audioSeconds = 0.0;
    std::optional<RenderReport> report;
    std::optional<RenderFailure> failure;
};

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
juce::File findDestination (const juce::File& input, const juce::File& folder, const RenderOptions& options, RenderFormats& formats)
{
    const auto destination = folder.getChildFile (input.getFileName());
    if (! options.format.has_value())
        return destination;

    auto* wanted = formats.findByKind (options.format->kind);
    return formats.findForFileName (destination) == wanted ? destination : destination.withFileExtension (wanted->getFileExtensions()[0]);
}

/** Checks every file before anything renders, so each refusal is known up front; two inputs of one name would
    write the same file, so the later one is refused. */
std::vector<BatchItem> planItems (const std::vector<juce::File>& inputs, const juce::File& folder, const RenderOptions& options)
{
    RenderFormats formats;
    std::vector<BatchItem> items;
    for (const auto& input : inputs)
    {
        BatchItem item;
        item.input = input;
        item.output = findDestination (input, folder, options, formats);

        for (const auto& earlier : items)
            if (earlier.output == item.output)
                item.failure = RenderFailure{ ExitCode::outputRefused, "INPUT " + earlier.input.getFullPathName() + " in this batch has the same name; " + input.getFullPathName() + " is left out." };

        if (! item.failure.has_value())
        {
            auto planned = planFileRender (formats, item.input, item.output, options);
            if (auto* failure = std::get_if<RenderFailure> (&planned))
                item.failure = *failure;
            else
                item.audioSeconds = std::get<FileRenderPlan> (planned).getAudioSeconds();
        }

        items.push_back (std::move (item));
    }
    return items;
}

/** The files of a batch and the threads that render them, each thread with a processor of its own. */
class BatchRunner
{
public:
    BatchRunner (std::vector<BatchItem>& itemsToRender, const RenderOptions& optionsToUse)
        : items (itemsToRender)
        , options (optionsToUse)
        , fractionsDone (itemsToRender.size())
    {
        for (auto& fraction : fractionsDone)
            fraction = 0.0;
        for (const auto& item : items)
            totalSeconds += item.audioSeconds;
    }

    /** Seconds of audio in the files that passed their checks. */
    double getTotalSeconds() const { return totalSeconds; }

    /** Renders everything on the given processors, one thread each, drawing the bar until the last file is done. */
    void run (std::vector<std::unique_ptr<QuillmoteAudioProcessor>>& processors, ProgressBar& bar)
    {
        runningThreads = (int) processors.size();
        std::vector<std::thread> threads;
        for (auto& processor : processors)
            threads.emplace_back ([this, &processor]
                                  { renderItems (*processor); });

        do
            bar.update (getFractionDone());
        while (! allDone.wait (progressIntervalMs));

        for (auto& thread : threads)
            thread.join();
        bar.finish();
    }

private:
    void renderItems (QuillmoteAudioProcessor& processor)
    {
        RenderFormats formats;
        for (auto index = nextItem++; index < items.size(); index = nextItem++)
            if (! items[index].failure.has_value())
                renderItem (items[index], fractionsDone[index], processor, formats);

        if (--runningThreads == 0)
            allDone.signal();
    }

    void renderItem (BatchItem& item, std::atomic<double>& fractionDone, QuillmoteAudioProcessor& processor, RenderFormats& formats)
    {
        if (interruptionRequested())
        {
            item.failure = RenderFailure{ ExitCode::interrupted, "Interrupted before it started; nothing was written." };
            return;
        }

        // Planned again: the file may have changed since the first look, and the reader is this thread's own.
        auto planned = planFileRender (formats, item.input, item.output, options);
        if (auto* failure = std::get_if<RenderFailure> (&planned))
        {
            item.failure = *failure;
            return;
        }

        PendingFile audioFile (item.output);
        auto result = runFileRender (std::get<FileRenderPlan> (planned), processor, formats, audioFile, options.blockSize, [&fractionDone] (double done)
                                     { fractionDone = done; });
        if (auto* renderFailure = std::get_if<RenderFailure> (&result))
            item.failure = *renderFailure;
        else if (auto commitFailure = commitAll ({ &audioFile }))
            item.failure = *commitFailure;
        else
            item.report = std::get<RenderReport> (std::move (result));
    }

    /** The share of the batch's audio rendered so far. */
    double getFractionDone() const
    {
        if (totalSeconds <= 0.0)
            return 0.0;

        double secondsDone = 0.0;
        for (size_t i = 0; i < items.size(); ++i)
            secondsDone += fractionsDone[i] * items[i].audioSeconds;
        return secondsDone / totalSeconds;
    }

    std::vector<BatchItem>& items;
    const RenderOptions& options;
    std::vector<std::atomic<double>> fractionsDone;
    double totalSeconds = 0.0;
    std::atomic<size_t> nextItem{ 0 };
    std::atomic<int> runningThreads{ 0 };
    juce::WaitableEvent allDone;
};

/** One processor per thread, each with the batch's settings; a --state that does not load refuses the batch. */
std::variant<std::vector<std::unique_ptr<QuillmoteAudioProcessor>>, RenderFailure> makeProcessors (int count, const RenderOptions& options, const juce::File& workingDirectory)
{
    std::vector<std::unique_ptr<QuillmoteAudioProcessor>> processors;
    for (int i = 0; i < count; ++i)
    {
        auto processor = std::make_unique<QuillmoteAudioProcessor>();
        if (auto failure = checkParameterRanges (options, processor->apvts))
            return *failure;
        if (auto failure = applySettings (*processor, options, workingDirectory))
            return *failure;
        processors.push_back (std::move (processor));
    }
    return processors;
}

/** The number of threads: --jobs, else one per core, but never more than there are files. */
int countThreads (const RenderOptions& options, size_t numFiles)
{
    const auto wanted = options.jobs > 0 ? options.jobs : juce::SystemStats::getNumCpus();
    return juce::jlimit (1, (int) juce::jmin (numFiles, (size_t) maximumJobs), wanted);
}

void printTable (std::ostream& out, const juce::File& folder, const std::vector<BatchItem>& items, int threads, double seconds)
{
    double audioSeconds = 0.0;
    int rendered = 0;
    for (const auto& item : items)
        if (item.report.has_value())
        {
            audioSeconds += item.report->audioSeconds;
            ++rendered;
        }

    out << "Rendered " << rendered << " of " << items.size() << " files into " << folder.getFullPathName() << "\n"
        << "  " << threads << (threads == 1 ? " job, " : " jobs, ") << juce::String (seconds, 2) << " s";
    if (seconds > 0.0 && rendered > 0)
        out << " (" << juce::String (audioSeconds / seconds, 1) << "x realtime)";
    out << "\n\n";

    const auto nameWidth = juce::jmax (8, (int) std::max_element (items.begin(), items.end(), [] (const BatchItem& a, const BatchItem& b)
                                                                  { return a.input.getFileName().length() < b.input.getFileName().length(); })
                                                  ->input.getFileName()
                                                  .length() +
                                              2);
    const auto column = [] (const juce::String& text)
    { return text.paddedRight (' ', 15); };

    out << "  " << juce::String ("file").paddedRight (' ', nameWidth) << column ("loudness in") << column ("loudness out") << column ("true peak out") << "deepest reduction\n";
    for (const auto& item : items)
    {
        out << "  " << item.input.getFileName().paddedRight (' ', nameWidth);
        if (! item.report.has_value())
        {
            out << "not rendered: " << item.failure->message << "\n";
            continue;
        }

        const auto& statistics = item.report->statistics;
        const auto deepest = statistics.deepestReductionDb.has_value() ? juce::String (*statistics.deepestReductionDb, 2) + " dB" : juce::String ("none");
        out << column (formatLevel (statistics.input.integratedLufs, "LUFS", 1))
            << column (formatLevel (statistics.output.integratedLufs, "LUFS", 1))
            << column (formatLevel (statistics.output.truePeakDb, "dBTP"))
            << deepest << "\n";
    }
}

juce::var tableAsJson (const std::vector<BatchItem>& items)
{
    juce::Array<juce::var> rows;
    for (const auto& item : items)
    {
        if (item.report.has_value())
        {
            auto row = summaryAsJson (*item.report);
            row.getDynamicObject()->setProperty ("rendered", true);
            rows.add (row);
            continue;
        }

        auto* row = new juce::DynamicObject();
        row->setProperty ("input", item.input.getFullPathName());
        row->setProperty ("output", item.output.getFullPathName());
        row->setProperty ("rendered", false);
        row->setProperty ("error", item.failure->message);
        row->setProperty ("exitCode", (int) item.failure->code);
        rows.add (row);
    }
    return rows;
}

ExitCode batchExitCode (const std::vector<BatchItem>& items)
{
    if (interruptionRequested())
        return ExitCode::interrupted;

    const auto allRendered = std::all_of (items.begin(), items.end(), [] (const BatchItem& item)
                                          { return item.report.has_value(); });
    return allRendered ? ExitCode::success : ExitCode::someFilesFailed;
}
} // namespace

ExitCode runBatch (const RenderOptions& options, const juce::File& workingDirectory, RenderConsole& console)
{
    const auto inputs = collectInputs (options.batchInputs, workingDirectory);
    if (inputs.empty())
        return refuse (console, { ExitCode::inputUnreadable, "No WAV, AIFF or FLAC file in " + options.batchInputs.joinIntoString (" ") + "." });

    // The settings are checked before the folder is made, so a refused batch leaves nothing behind.
    const auto threads = countThreads (options, inputs.size());
    auto processors = makeProcessors (threads, options, workingDirectory);
    if (auto* failure = std::get_if<RenderFailure> (&processors))
        return refuse (console, *failure);

    const auto folder = workingDirectory.getChildFile (options.intoFolder);
    if (folder.existsAsFile())
        return refuse (console, { ExitCode::outputRefused, "--into " + folder.getFullPathName() + " is a file, not a folder." });
    if (! folder.isDirectory() && ! folder.createDirectory())
        return refuse (console, { ExitCode::writeFailed, "Cannot create the folder " + folder.getFullPathName() + "." });

    auto items = planItems (inputs, folder, options);
    BatchRunner runner (items, options);
    ProgressBar bar (console.err, showsProgressBar (console, runner.getTotalSeconds()));
    const auto started = juce::Time::getMillisecondCounterHiRes();
    runner.run (std::get<0> (processors), bar);
    const auto seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;

    printTable (options.json ? console.err : console.out, folder, items, threads, seconds);
    for (const auto& item : items)
        if (item.report.has_value())
            warnIfClipped (console.err, *item.report);
    if (options.json)
        console.out << toJsonLine (tableAsJson (items)) << "\n";
    return batchExitCode (items);
}
