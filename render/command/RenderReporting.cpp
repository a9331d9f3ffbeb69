/*
 * Turns the results of a finished run into console text, optional JSON and the process's exit
 * code. reportResults branches on whether the plan has a batch folder: a single render gets a
 * summary, a batch a table with one row per result. Each result is either a report or a failure,
 * and the code asks which before reading it. Rows pair results with the plan's renders by index,
 * so both lists must be in the same order and of matching length. Nothing here changes the plan or
 * the results.
 */
#include "command/RenderReporting.h"
#include "command/RenderSummary.h"

#include <algorithm>

namespace
{
// Joins id and value pairs with commas, values to two decimals: ids a and b at 1.5 and -3 give "a
// 1.50, b -3.00". Without settings the text is empty.
juce::String describeSettingsLine (const RenderReport& report)
{
    juce::StringArray parts;
    for (const auto& setting : report.settings)
        parts.add (juce::String (setting.id) + " " + juce::String (setting.value, 2));
    return parts.joinIntoString (", ");
}

ExitCode reportSingle (const RenderPlan& plan, const RunResult& result, RenderConsole& console)
{
    if (const auto* failure = std::get_if<RenderFailure> (&result))
        return refuse (console, *failure);

    // Reached only when the result is no failure; std::get would throw on the other alternative.
    const auto& report = std::get<RenderReport> (result);
    // With JSON asked for, the readable text moves to the error stream so that a program can parse
    // standard output as it stands.
    printSummary (plan.json ? console.err : console.out, report);
    if (plan.json)
        console.out << toJsonLine (summaryAsJson (report)) << "\n";
    warnIfClipped (console.err, report);
    return ExitCode::success;
}

void printTable (std::ostream& out, const RenderPlan& plan, const RenderResults& outcome)
{
    const auto& results = outcome.results;
    double audioSeconds = 0.0;
    int rendered = 0;
    // Only finished renders count towards the audio length, so refused files do not inflate the
    // speed shown below.
    for (const auto& result : results)
        if (const auto* report = std::get_if<RenderReport> (&result))
        {
            audioSeconds += report->audioSeconds;
            ++rendered;
        }

    const auto threads = plan.threads;
    const auto seconds = outcome.seconds;
    out << "Rendered " << rendered << " of " << results.size() << " files into " << plan.batchFolder.getFullPathName() << "\n"
        << "  " << threads << (threads == 1 ? " job, " : " jobs, ") << juce::String (seconds, 2) << " s";
    // The guard avoids dividing by zero and leaves out a meaningless speed when nothing was
    // rendered. As an example, 600 s of audio in 20 s prints "30.0x realtime".
    if (seconds > 0.0 && rendered > 0)
        out << " (" << juce::String (audioSeconds / seconds, 1) << "x realtime)";
    out << "\n\n";

    int longestName = 0;
    for (const auto& render : plan.renders)
        longestName = juce::jmax (longestName, render.input.getFileName().length());
    // Two spaces follow the longest name, with a floor of 8 so that the "file" and "album" labels
    // fit: a longest name of 12 characters gives 14, one of 3 gives 8.
    const auto nameWidth = juce::jmax (8, longestName + 2);
    // Padding never truncates, so a text of 15 characters or more would push the rest of its row
    // to the right.
    const auto column = [] (const juce::String& text)
    { return text.paddedRight (' ', 15); };

    out << "  " << juce::String ("file").paddedRight (' ', nameWidth) << column ("loudness in") << column ("loudness out") << column ("true peak out") << "deepest reduction\n";
    for (size_t i = 0; i < results.size(); ++i)
    {
        // The name comes from the plan, which has it for failed files too.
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

    if (const auto& album = outcome.album)
    {
        // The blank column keeps the album's figures under "loudness out" and "true peak out", as
        // no input loudness is given for the album.
        out << "  " << juce::String ("album").paddedRight (' ', nameWidth) << column ("") << column (formatLevel (album->loudnessLufs, "LUFS", 1))
            << column (formatLevel (album->truePeakDb, "dBTP")) << "measured as one programme\n";
        // An album's files share their settings, so the first finished report speaks for all; if
        // none finished, the line is left out.
        for (const auto& result : results)
            if (const auto* report = std::get_if<RenderReport> (&result))
            {
                out << "\n  one setting for every file: " << describeSettingsLine (*report) << "; " << album->passes << " passes over the album to find it\n";
                break;
            }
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
            // The var refers to a shared object, so setting the property through the pointer
            // changes the row itself. This relies on summaryAsJson returning an object.
            row.getDynamicObject()->setProperty ("rendered", true);
            rows.add (row);
            continue;
        }

        const auto& failure = std::get<RenderFailure> (outcome.results[i]);
        // Adding the raw pointer to the array wraps it in a var, which takes over its
        // reference-counted ownership; it must not be deleted here.
        auto* row = new juce::DynamicObject();
        row->setProperty ("input", plan.renders[i].input.getFullPathName());
        row->setProperty ("output", plan.renders[i].output.getFullPathName());
        row->setProperty ("rendered", false);
        row->setProperty ("error", failure.message);
        // The file's own code survives only here, since the batch as a whole exits with a general
        // one.
        row->setProperty ("exitCode", (int) failure.code);
        rows.add (row);
    }
    return rows;
}

ExitCode batchExitCode (const RenderResults& outcome)
{
    // Interruption is tested first, so it wins even when some files also failed.
    if (outcome.interrupted)
        return ExitCode::interrupted;

    const auto allRendered = std::all_of (outcome.results.begin(), outcome.results.end(), [] (const RunResult& result)
                                          { return std::holds_alternative<RenderReport> (result); });
    return allRendered ? ExitCode::success : ExitCode::someFilesFailed;
}

juce::var albumAsJson (const RenderResults::Album& album)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("target", targetAsJson (album.target.loudnessLufs, album.target.truePeakLimitDb));
    object->setProperty ("passes", album.passes);
    auto* reached = new juce::DynamicObject();
    // An unset measurement becomes a void var, written as null, so the key is present either way.
    reached->setProperty ("integratedLufs", album.loudnessLufs.has_value() ? juce::var (*album.loudnessLufs) : juce::var());
    reached->setProperty ("truePeakDbtp", album.truePeakDb.has_value() ? juce::var (*album.truePeakDb) : juce::var());
    object->setProperty ("reached", reached);
    return object;
}

ExitCode reportBatch (const RenderPlan& plan, const RenderResults& outcome, RenderConsole& console)
{
    // An album whose setting could not be found wrote nothing: the reason is the whole report.
    if (outcome.albumFailure.has_value())
        return refuse (console, *outcome.albumFailure);

    // The JSON's shape depends on the album: with one it is an object holding "files" and "album",
    // otherwise the bare array of rows.
    if (plan.json && outcome.album.has_value())
    {
        printTable (console.err, plan, outcome);
        auto* object = new juce::DynamicObject();
        object->setProperty ("files", tableAsJson (plan, outcome));
        object->setProperty ("album", albumAsJson (*outcome.album));
        console.out << toJsonLine (object) << "\n";
        return batchExitCode (outcome);
    }

    printTable (plan.json ? console.err : console.out, plan, outcome);
    for (const auto& result : outcome.results)
        if (const auto* report = std::get_if<RenderReport> (&result))
            warnIfClipped (console.err, *report);
    if (plan.json)
        console.out << toJsonLine (tableAsJson (plan, outcome)) << "\n";
    return batchExitCode (outcome);
}
} // namespace

ExitCode reportResults (const RenderPlan& plan, const RenderResults& outcome, RenderConsole& console)
{
    if (plan.isBatch())
        return reportBatch (plan, outcome, console);

    // A plan for a single run holds exactly one render. The assertion acts only in debug builds,
    // and front() on an empty list is undefined.
    jassert (outcome.results.size() == 1);
    return reportSingle (plan, outcome.results.front(), console);
}
