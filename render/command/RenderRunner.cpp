#include "command/RenderRunner.h"

#include "job/DeliveryRun.h"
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
    std::vector<RunResult> run (ProgressBar& bar, RenderResults& outcome)
    {
        // The processors are made here, on the thread JUCE's message manager belongs to; a single delivery's
        // search runs its candidates on all of them.
        for (int i = 0; i < juce::jmax (plan.threads, plan.searchThreads); ++i)
            processors.push_back (std::make_unique<QuillmoteAudioProcessor>());

        if (plan.album && ! deliverAlbum (outcome))
        {
            bar.finish();
            return std::move (results);
        }

        runningThreads = plan.threads;
        std::vector<std::thread> threads;
        for (int i = 0; i < plan.threads; ++i)
            threads.emplace_back ([this, processor = processors[(size_t) i].get()]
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
    /** One setting for every file of the album, found over all of them as one programme with every processor;
        false (every file's result the failure) when none is found. */
    bool deliverAlbum (RenderResults& outcome)
    {
        std::vector<DeliveryAudio> audio;
        const RenderJob* first = nullptr;
        for (size_t i = 0; i < plan.renders.size(); ++i)
        {
            const auto* job = std::get_if<RenderJob> (&plan.renders[i].job);
            if (job == nullptr)
                continue;
            first = first != nullptr ? first : job;
            auto loaded = loadDeliveryAudio (*job);
            if (auto* failure = std::get_if<RenderFailure> (&loaded))
                return failAlbum (outcome, { failure->code, plan.renders[i].input.getFileName() + ": " + failure->message });
            audio.push_back (std::move (std::get<DeliveryAudio> (loaded)));
        }
        if (first == nullptr)
            return true;

        std::vector<const DeliveryAudio*> tracks;
        for (const auto& track : audio)
            tracks.push_back (&track);
        std::vector<QuillmoteAudioProcessor*> searchProcessors;
        for (auto& processor : processors)
            searchProcessors.push_back (processor.get());
        auto found = findDeliverySettings (*first->delivery, tracks, first->blockSize, searchProcessors);
        if (auto* failure = std::get_if<RenderFailure> (&found))
            return failAlbum (outcome, *failure);

        albumSettings = std::get<DeliveredSettings> (std::move (found));
        outcome.album = RenderResults::Album { first->delivery->target, albumSettings->chosen.passes, {}, {} };
        return true;
    }

    bool failAlbum (RenderResults& outcome, const RenderFailure& failure)
    {
        outcome.albumFailure = failure;
        for (size_t i = 0; i < plan.renders.size(); ++i)
            if (std::holds_alternative<RenderJob> (plan.renders[i].job))
                results[i] = RenderFailure { failure.code, "Not rendered: the album's setting was not found." };
        return false;
    }

    void runRenders (QuillmoteAudioProcessor& processor)
    {
        for (auto index = nextRender++; index < plan.renders.size(); index = nextRender++)
            if (const auto* job = std::get_if<RenderJob> (&plan.renders[index].job))
                results[index] = runOne (*job, fractionsDone[index], processor);

        if (--runningThreads == 0)
            allDone.signal();
    }

    RunResult runOne (const RenderJob& job, std::atomic<double>& fractionDone, QuillmoteAudioProcessor& processor)
    {
        if (interruptionRequested())
            return RenderFailure{ ExitCode::interrupted, "Interrupted before it started; nothing was written." };

        const ProgressCallback progress = [&fractionDone] (double done)
        { fractionDone = done; };
        if (albumSettings.has_value())
            return renderDelivered (withDeliveredSettings (job, *albumSettings, std::nullopt), *albumSettings, albumSettings->chosen.passes, processor, progress);
        if (job.delivery.has_value())
        {
            // A batch's delivery searches on its own thread's processor, so that every core renders a file; a single
            // delivery searches on them all.
            std::vector<QuillmoteAudioProcessor*> searchProcessors { &processor };
            if (plan.renders.size() == 1)
                for (size_t i = 1; i < processors.size(); ++i)
                    searchProcessors.push_back (processors[i].get());
            return runDeliveryJob (job, searchProcessors, progress);
        }

        auto result = runRenderJob (job, processor, progress);
        if (auto* report = std::get_if<RenderReport> (&result))
            return *report;
        return std::get<RenderFailure> (result);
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
    std::vector<std::unique_ptr<QuillmoteAudioProcessor>> processors;
    std::optional<DeliveredSettings> albumSettings;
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
    outcome.results = runner.run (bar, outcome);
    outcome.seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    outcome.interrupted = interruptionRequested();

    // The album as written: every file's loudness gated as one programme, the highest true peak of any.
    if (outcome.album.has_value())
    {
        std::vector<juce::File> written;
        for (const auto& result : outcome.results)
            if (const auto* report = std::get_if<RenderReport> (&result))
            {
                written.push_back (report->output);
                const auto peak = report->statistics.output.truePeakDb;
                if (peak.has_value())
                    outcome.album->truePeakDb = juce::jmax (outcome.album->truePeakDb.value_or (*peak), *peak);
            }
        outcome.album->loudnessLufs = measureAlbumLoudness (written);
    }
    return outcome;
}
