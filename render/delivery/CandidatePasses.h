#pragma once

#include "delivery/TargetSearch.h"
#include "job/OfflineRenderer.h"

#include <vector>

/** The search's passes through the real processor: each candidate over the whole audio, measured at the output.
    Over one source, a candidate's loudness is the source's; over several (an album), the loudness of all of them as
    one programme and the highest true peak of any. The processors are the caller's (made on JUCE's message thread);
    with two, two passes run at once, each on a processor of its own, and give what they give one after another. */
class CandidatePasses
{
public:
    CandidatePasses (std::vector<SourceAudio> sources, ProcessorSettings baseSettings, int blockSize, std::vector<QuillmoteAudioProcessor*> processors);

    /** Measures each candidate in turn, two at a time where there are two processors. Empty results where a read
        failed or Ctrl-C stopped the pass: failed() says so. */
    std::vector<Measurement> operator() (const std::vector<Candidate>& candidates);

    /** True once a pass could not read its audio or was interrupted. */
    bool failed() const { return readFailed || interrupted; }
    bool wasInterrupted() const { return interrupted; }

    /** The settings for a candidate: the base (state and kept values), then the candidate's drive and ceiling, the
        output at the gain given. */
    static ProcessorSettings settingsFor (const ProcessorSettings& base, const Candidate& candidate, float outputDb);

private:
    struct Pass;
    void runPass (Pass& pass, QuillmoteAudioProcessor& processor);

    std::vector<SourceAudio> sources;
    ProcessorSettings base;
    int blockSize;
    std::vector<QuillmoteAudioProcessor*> processors;
    std::atomic<bool> readFailed{ false }, interrupted{ false };
};
