#include "delivery/Delivery.h"

#include "Parameters.h"
#include "delivery/CandidatePasses.h"
#include "measuring/LoudnessMeter.h"

SourceAudio DeliveryAudio::asSource() const
{
    return { samples.getNumChannels(), sampleRate, samples.getNumSamples(), [this] (juce::AudioBuffer<float>& block, juce::int64 position, int numSamples)
             {
                 for (int channel = 0; channel < block.getNumChannels(); ++channel)
                     block.copyFrom (channel, 0, samples, channel, (int) position, numSamples);
                 return true;
             } };
}

namespace
{
/** A parameter as the search sees it: free or kept at the value the base settings give the processor. */
SearchParameter describe (QuillmoteAudioProcessor& processor, const quillmote::ParameterInfo& info, bool free)
{
    return { free, processor.apvts.getRawParameterValue (info.id)->load(), info.minimum, info.maximum };
}
} // namespace

std::variant<DeliveredSettings, RenderFailure> findDeliverySettings (const DeliveryRequest& request,
                                                                     const std::vector<const DeliveryAudio*>& audio,
                                                                     int blockSize,
                                                                     const std::vector<QuillmoteAudioProcessor*>& processors)
{
    // The values kept, and where the free ones start, are those the base settings give: a state's or the defaults.
    auto& first = *processors.front();
    applySettings (first, request.base);
    SearchProblem problem{ request.target,
                           describe (first, quillmote::driveParameter, request.choosesDrive),
                           describe (first, quillmote::ceilingParameter, request.choosesCeiling),
                           describe (first, quillmote::outputParameter, request.choosesOutput) };
    // Free parameters start from the neutral settings, so that the same file and target give the same answer
    // whatever a state held for them.
    for (auto* parameter : { &problem.drive, &problem.ceiling, &problem.output })
        if (parameter->free)
            parameter->home = 0.0f;

    std::vector<SourceAudio> sources;
    for (const auto* each : audio)
        sources.push_back (each->asSource());
    CandidatePasses passes (std::move (sources), request.base, blockSize, processors);
    const auto outcome = searchSettings (problem, [&passes] (const std::vector<Candidate>& candidates)
                                         { return passes (candidates); });

    if (passes.wasInterrupted())
        return RenderFailure{ ExitCode::interrupted, "Interrupted while finding the settings; nothing was written." };
    if (passes.failed())
        return RenderFailure{ ExitCode::inputUnreadable, "Reading the input failed while finding the settings; nothing was written." };
    if (const auto* unreachable = std::get_if<Unreachable> (&outcome))
        return RenderFailure{ ExitCode::targetUnreachable, unreachable->reason + " Nothing was written." };

    const auto& chosen = std::get<ChosenSettings> (outcome);
    return DeliveredSettings{ CandidatePasses::settingsFor (request.base, { chosen.drive, chosen.ceiling }, chosen.output), chosen };
}

std::optional<float> OutputLimits::findCorrection (const LoudnessReading& written) const
{
    // A hundredth of a dB more than the excess: dither moves the peak again on the next render, a little.
    constexpr double spare = 0.01;
    if (written.truePeakDb.has_value() && *written.truePeakDb > truePeakCapDb)
        return (float) (truePeakCapDb - *written.truePeakDb - spare);
    if (loudnessLufs.has_value() && written.integratedLufs.has_value() && std::abs (*written.integratedLufs - *loudnessLufs) > loudnessTolerance)
    {
        const auto room = written.truePeakDb.has_value() ? truePeakCapDb - *written.truePeakDb : HUGE_VAL;
        return (float) juce::jmin (*loudnessLufs - *written.integratedLufs, room - spare);
    }
    return std::nullopt;
}

ProcessorSettings correctOutputGain (const DeliveredSettings& delivered, float correctionDb)
{
    const auto& chosen = delivered.chosen;
    return CandidatePasses::settingsFor (delivered.settings, { chosen.drive, chosen.ceiling }, chosen.output + correctionDb);
}
