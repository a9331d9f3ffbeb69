/*
 * Measures how loud candidate settings make the audio by running it through the real processor
 * without writing a file. A call builds the full list of candidate and source pairs first, then
 * the calling thread and helper threads draw pairs from a shared counter, each thread with its own
 * processor. Once all have joined, the meters are combined into one measurement per candidate. Two
 * atomic flags, for a failed read and an interruption, stop all threads.
 */
#include "delivery/CandidatePasses.h"

#include "Parameters.h"
#include "measuring/LoudnessMeter.h"
#include "shared/Interruption.h"

#include <atomic>
#include <memory>
#include <thread>

/** One candidate over one source, with the meter that measured it. */
struct CandidatePasses::Pass
{
    Candidate candidate;
    const SourceAudio* source = nullptr;
    // Null until runPass creates it, so it may be read only after every pass has run.
    std::unique_ptr<LoudnessMeter> meter;
};

CandidatePasses::CandidatePasses (std::vector<SourceAudio> sourcesToRead, ProcessorSettings baseSettings, int blockSizeToUse, std::vector<QuillmoteAudioProcessor*> processorsToUse)
    : sources (std::move (sourcesToRead))
    , base (std::move (baseSettings))
    , blockSize (blockSizeToUse)
    , processors (std::move (processorsToUse))
{
    // The first processor is used unconditionally by the calling thread.
    jassert (! processors.empty());
}

ProcessorSettings CandidatePasses::settingsFor (const ProcessorSettings& baseSettings, const Candidate& candidate, float outputDb)
{
    // Works on a copy and appends, so entries the base already has for these parameters stay
    // earlier in the list.
    auto settings = baseSettings;
    settings.values.push_back ({ ParameterIds::drive, candidate.drive });
    settings.values.push_back ({ ParameterIds::ceiling, candidate.ceiling });
    settings.values.push_back ({ ParameterIds::output, outputDb });
    return settings;
}

void CandidatePasses::runPass (Pass& pass, QuillmoteAudioProcessor& processor)
{
    const auto& source = *pass.source;
    // Candidates are measured with the output gain at 0 dB, whatever the base holds for it.
    applySettings (processor, settingsFor (base, pass.candidate, 0.0f));
    prepareForFile (processor, source.numChannels, source.sampleRate, blockSize);
    pass.meter = std::make_unique<LoudnessMeter> (source.numChannels, source.sampleRate, LoudnessMeter::Scope::loudnessAndTruePeak);

    // No input meter, no writing: the pass measures the output and nothing else.
    juce::AudioBuffer<float> block (source.numChannels, blockSize);
    std::vector<float> frames ((size_t) (blockSize * source.numChannels));
    juce::MidiBuffer noMidi;
    for (juce::int64 position = 0; position < source.lengthInSamples; position += blockSize)
    {
        // Checked before each block, so a long source can be abandoned midway.
        if (interruptionRequested())
        {
            interrupted = true;
            return;
        }
        // The last block may be short: 1100 samples in blocks of 512 run as 512, 512 and 76.
        const auto numSamples = (int) juce::jmin ((juce::int64) blockSize, source.lengthInSamples - position);
        block.setSize (source.numChannels, numSamples, false, false, true);
        if (! source.read (block, position, numSamples))
        {
            readFailed = true;
            return;
        }
        processor.processBlock (block, noMidi);

        for (int channel = 0; channel < source.numChannels; ++channel)
        {
            const auto* samples = block.getReadPointer (channel);
            // Interleaves the channels: in stereo, sample 3 of channel 1 lands at index 3 * 2 + 1
            // = 7.
            for (int i = 0; i < numSamples; ++i)
                frames[(size_t) (i * source.numChannels + channel)] = samples[i];
        }
        pass.meter->addInterleaved (frames.data(), numSamples);
    }
}

// The failure flags are not cleared here, so after a failure later calls run no passes and return
// empty measurements.
std::vector<Measurement> CandidatePasses::operator() (const std::vector<Candidate>& candidates)
{
    // Every candidate over every source, as passes the processors take in turn.
    std::vector<Pass> passes;
    for (const auto& candidate : candidates)
        for (const auto& source : sources)
            passes.push_back ({ candidate, &source, nullptr });

    std::atomic<size_t> next{ 0 };
    const auto work = [&] (QuillmoteAudioProcessor& processor)
    {
        // The atomic increment gives each index to one thread only, so no two threads touch the
        // same pass.
        for (auto index = next++; index < passes.size() && ! failed(); index = next++)
            runPass (passes[index], processor);
    };
    std::vector<std::thread> threads;
    // Starts at 1 because the calling thread works with the first processor, and never makes more
    // threads than there are passes to share.
    for (size_t i = 1; i < processors.size() && i < passes.size(); ++i)
        threads.emplace_back ([&work, processor = processors[i]]
                              { work (*processor); });
    work (*processors.front());
    for (auto& thread : threads)
        thread.join();

    std::vector<Measurement> measured (candidates.size());
    // Must come before the meters are read, as passes that never started have none.
    if (failed())
        return measured;

    // The meters are read in the candidates' and the sources' order, whichever thread ran them.
    for (size_t c = 0; c < candidates.size(); ++c)
    {
        std::vector<const LoudnessMeter*> meters;
        std::optional<double> truePeak;
        for (size_t s = 0; s < sources.size(); ++s)
        {
            // Matches the order the passes were built in: with 3 sources, candidate 1 and source 2
            // are pass 1 * 3 + 2 = 5.
            const auto& meter = *passes[c * sources.size() + s].meter;
            meters.push_back (&meter);
            // Sources without a peak are skipped; peaks of -1.2 and -0.8 give -0.8, and if no
            // source has one the result stays empty.
            if (const auto peak = meter.read().truePeakDb)
                truePeak = juce::jmax (truePeak.value_or (*peak), *peak);
        }
        measured[c] = { LoudnessMeter::readCombinedLoudness (meters), truePeak };
    }
    return measured;
}
