#include "command/RenderRunner.h"

#include "shared/Interruption.h"

#include <atomic>
#include <thread>

namespace
{
// How often the bar is redrawn while the files render.
constexpr int progressIntervalMs = 100;

/** The plan's renders and the threads that run them. */
class Runner
{
public:
    explicit Runner (const RenderPlan& planToRun)
        : plan (planToRun)
        , results (planToRun.renders.size())
        , fractionsDone (planToRun.renders.size())
    {
        for (auto& fraction : fractionsDone)
            fraction = 0.0;
        for (size_t i = 0; i < plan.renders.size(); ++i)
            if (const auto* failure = std::get_if<RenderFailure> (&plan.renders[i].job))
                results[i] = *failure;
    }

    /** Renders everything, one processor per thread, drawing the bar until the last render is done. */
    std::vector<RunResult> run (ProgressBar& bar)
    {
        // The processors are made here, on the thread JUCE's message manager belongs to.
        std::vector<std::unique_ptr<QuillmoteAudioProcessor>> processors;
        for (int i = 0; i < plan.threads; ++i)
            processors.push_back (std::make_unique<QuillmoteAudioProcessor>());

        runningThreads = (int) processors.size();
        std::vector<std::thread> threads;
        for (auto& processor : processors)
            threads.emplace_back ([this, &processor]
                                  { runRenders (*processor); });

        do
            bar.update (getFractionDone());
        while (! allDone.wait (progressIntervalMs));

        for (auto& thread : threads)
            thread.join();
        bar.update (getFractionDone()); // the last state, 100 % when everything rendered
        bar.finish();
        return std::move (results);
    }

private:
    void runRenders (QuillmoteAudioProcessor& processor)
    {
        for (auto index = nextRender++; index < plan.renders.size(); index = nextRender++)
            if (const auto* job = std::get_if<RenderJob> (&plan.renders[index].job))
                results[index] = runOne (*job, fractionsDone[index], processor);

        if (--runningThreads == 0)
            allDone.signal();
    }

    static RunResult runOne (const RenderJob& job, std::atomic<double>& fractionDone, QuillmoteAudioProcessor& processor)
    {
        if (interruptionRequested())
            return RenderFailure{ ExitCode::interrupted, "Interrupted before it started; nothing was written." };

        return runRenderJob (job, processor, [&fractionDone] (double done)
                             { fractionDone = done; });
    }

    /** The share of the planned audio rendered so far. */
    double getFractionDone() const
    {
        const auto totalSeconds = countPlannedSeconds (plan);
        if (totalSeconds <= 0.0)
            return 0.0;

        double secondsDone = 0.0;
        for (size_t i = 0; i < plan.renders.size(); ++i)
            if (const auto* job = std::get_if<RenderJob> (&plan.renders[i].job))
                secondsDone += fractionsDone[i] * job->audioSeconds;
        return secondsDone / totalSeconds;
    }

    const RenderPlan& plan;
    std::vector<RunResult> results;
    std::vector<std::atomic<double>> fractionsDone;
    std::atomic<size_t> nextRender{ 0 };
    std::atomic<int> runningThreads{ 0 };
    juce::WaitableEvent allDone;
};
} // namespace

double countPlannedSeconds (const RenderPlan& plan)
{
    double seconds = 0.0;
    for (const auto& render : plan.renders)
        if (const auto* job = std::get_if<RenderJob> (&render.job))
            seconds += job->audioSeconds;
    return seconds;
}

RenderResults runRenders (const RenderPlan& plan, ProgressBar& bar)
{
    RenderResults outcome;
    const auto started = juce::Time::getMillisecondCounterHiRes();
    Runner runner (plan);
    outcome.results = runner.run (bar);
    outcome.seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    outcome.interrupted = interruptionRequested();
    return outcome;
}
