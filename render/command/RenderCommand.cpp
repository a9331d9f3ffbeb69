#include "command/RenderCommand.h"

#include "command/ProgressBar.h"
#include "command/RenderOptions.h"
#include "command/RenderPlan.h"
#include "command/RenderReporting.h"
#include "command/RenderRunner.h"
#include "dsp/vector/KernelPath.h"

namespace
{
void printVersion (std::ostream& out)
{
    // The kernels this CPU runs decide the speed, so a user (and a test) can see which they are.
    const auto& kernels = quillmote::kernelChoiceFromEnvironment();
    out << "quillmote-render " << JucePlugin_VersionString << ", kernel path: " << quillmote::kernelPathName (kernels.path) << "\n";
    if (! kernels.notHonoured.empty())
        out << kernels.notHonoured << "\n";
}

/** The summary is printed last, once every file is complete. When it cannot be (a pipe whose reader ended), the
    files stand: the standard error says so, and a run that succeeded says it by its exit code; a failure keeps its
    own code. */
ExitCode checkSummaryPrinted (RenderConsole& console, ExitCode code)
{
    if (console.out.flush())
        return code;

    console.err << "quillmote-render: the standard output was closed before the summary was printed.\n";
    return code == ExitCode::success ? ExitCode::summaryNotPrinted : code;
}

ExitCode runCommand (const juce::StringArray& arguments, const juce::File& workingDirectory, RenderConsole& console)
{
    // 1. The command line, read once into settings.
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
        printVersion (console.out);
        return ExitCode::success;
    }

    // 2. The settings and the file system give the jobs, every check made before the first byte is written.
    const auto planned = planRenders (options, workingDirectory);
    if (const auto* failure = std::get_if<RenderFailure> (&planned))
        return refuse (console, *failure);
    const auto& plan = std::get<RenderPlan> (planned);

    // 3. Each job runs into a result.
    ProgressBar bar (console.err, showsProgressBar (console, countPlannedSeconds (plan)));
    const auto outcome = runRenders (plan, bar);

    // 4. The results are reported.
    return reportResults (plan, outcome, console);
}
} // namespace

ExitCode runRenderCommand (const juce::StringArray& arguments, const juce::File& workingDirectory, RenderConsole& console)
{
    return checkSummaryPrinted (console, runCommand (arguments, workingDirectory, console));
}
