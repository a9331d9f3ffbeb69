#include "command/RenderReporting.h"
#include "command/RenderSummary.h"

#include <algorithm>

namespace
{
ExitCode reportSingle (const RenderPlan& plan, const RunResult& result, RenderConsole& console)
{
    if (const auto* failure = std::get_if<RenderFailure> (&result))
        return refuse (console, *failure);

    const auto& report = std::get<RenderReport> (result);
    printSummary (plan.json ? console.err : console.out, report);
    if (plan.json)
        console.out << toJsonLine (summaryAsJson (report)) << "\n";
    warnIfClipped (console.err, report);
    return ExitCode::success;
}

/** Which part of the batch ran: "  shard 1/3: 3 of the batch's 8 files". */
juce::String describeShard (const RenderPlan& plan)
{
    const auto files = plan.renders.size();
    const auto batch = juce::String ((juce::int64) plan.batchFiles) + (plan.batchFiles == 1 ? " file" : " files");
    const auto part = files == 0 ? "none of the batch's " + batch + " falls to it"
                                 : juce::String ((juce::int64) files) + " of the batch's " + batch;
    return "  shard " + plan.shard->describe() + ": " + part;
}

void printTable (std::ostream& out, const RenderPlan& plan, const RenderResults& outcome)
{
    const auto& results = outcome.results;
    double audioSeconds = 0.0;
    int rendered = 0;
    for (const auto& result : results)
        if (const auto* report = std::get_if<RenderReport> (&result))
        {
            audioSeconds += report->audioSeconds;
            ++rendered;
        }

    const auto threads = plan.threads;
    const auto seconds = outcome.seconds;
    out << "Rendered " << rendered << " of " << results.size() << " files into " << plan.batchFolder.getFullPathName() << "\n";
    if (plan.shard.has_value())
        out << describeShard (plan) << "\n";
    out << "  " << threads << (threads == 1 ? " job, " : " jobs, ") << juce::String (seconds, 2) << " s";
    if (seconds > 0.0 && rendered > 0)
        out << " (" << juce::String (audioSeconds / seconds, 1) << "x realtime)";
    out << "\n\n";

    int longestName = 0;
    for (const auto& render : plan.renders)
        longestName = juce::jmax (longestName, render.input.getFileName().length());
    const auto nameWidth = juce::jmax (8, longestName + 2);
    const auto column = [] (const juce::String& text)
    { return text.paddedRight (' ', 15); };

    out << "  " << juce::String ("file").paddedRight (' ', nameWidth) << column ("loudness in") << column ("loudness out") << column ("true peak out") << "deepest reduction\n";
    for (size_t i = 0; i < results.size(); ++i)
    {
        out << "  " << plan.renders[i].input.getFileName().paddedRight (' ', nameWidth);
        const auto* report = std::get_if<RenderReport> (&results[i]);
        if (report == nullptr)
        {
            out << "not rendered: " << std::get<RenderFailure> (results[i]).message << "\n";
            continue;
        }

        const auto& statistics = report->statistics;
        const auto deepest = statistics.deepestReductionDb.has_value() ? juce::String (*statistics.deepestReductionDb, 2) + " dB" : juce::String ("none");
        out << column (formatLevel (statistics.input.integratedLufs, "LUFS", 1))
            << column (formatLevel (statistics.output.integratedLufs, "LUFS", 1))
            << column (formatLevel (statistics.output.truePeakDb, "dBTP"))
            << deepest << "\n";
    }
}

juce::var tableAsJson (const RenderPlan& plan, const RenderResults& outcome)
{
    juce::Array<juce::var> rows;
    for (size_t i = 0; i < outcome.results.size(); ++i)
    {
        if (const auto* report = std::get_if<RenderReport> (&outcome.results[i]))
        {
            auto row = summaryAsJson (*report);
            row.getDynamicObject()->setProperty ("rendered", true);
            rows.add (row);
            continue;
        }

        const auto& failure = std::get<RenderFailure> (outcome.results[i]);
        auto* row = new juce::DynamicObject();
        row->setProperty ("input", plan.renders[i].input.getFullPathName());
        row->setProperty ("output", plan.renders[i].output.getFullPathName());
        row->setProperty ("rendered", false);
        row->setProperty ("error", failure.message);
        row->setProperty ("exitCode", (int) failure.code);
        rows.add (row);
    }
    return rows;
}

/** A shard's rows with the part they are: { shard: { index, count, batchFiles }, files: [...] }. */
juce::var shardAsJson (const RenderPlan& plan, const RenderResults& outcome)
{
    auto* shard = new juce::DynamicObject();
    shard->setProperty ("index", plan.shard->index);
    shard->setProperty ("count", plan.shard->count);
    shard->setProperty ("batchFiles", (juce::int64) plan.batchFiles);

    auto* object = new juce::DynamicObject();
    object->setProperty ("shard", shard);
    object->setProperty ("files", tableAsJson (plan, outcome));
    return object;
}

ExitCode batchExitCode (const RenderResults& outcome)
{
    if (outcome.interrupted)
        return ExitCode::interrupted;

    const auto allRendered = std::all_of (outcome.results.begin(), outcome.results.end(), [] (const RunResult& result)
                                          { return std::holds_alternative<RenderReport> (result); });
    return allRendered ? ExitCode::success : ExitCode::someFilesFailed;
}

ExitCode reportBatch (const RenderPlan& plan, const RenderResults& outcome, RenderConsole& console)
{
    printTable (plan.json ? console.err : console.out, plan, outcome);
    for (const auto& result : outcome.results)
        if (const auto* report = std::get_if<RenderReport> (&result))
            warnIfClipped (console.err, *report);
    if (plan.json)
        console.out << toJsonLine (plan.shard.has_value() ? shardAsJson (plan, outcome) : tableAsJson (plan, outcome)) << "\n";
    return batchExitCode (outcome);
}
} // namespace

ExitCode reportResults (const RenderPlan& plan, const RenderResults& outcome, RenderConsole& console)
{
    if (plan.isBatch())
        return reportBatch (plan, outcome, console);

    jassert (outcome.results.size() == 1);
    return reportSingle (plan, outcome.results.front(), console);
}
