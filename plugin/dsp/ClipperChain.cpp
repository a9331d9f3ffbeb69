// The plug-in's signal path, in the order a sample takes it: process() brings a block up to eight times the rate,
// processOversampled() runs drive, the input DC blocker, the colour stage, the colour trim, the clipper and the output
// DC blocker there, process() brings it back to the host rate, and processHostRate() ends with the 20 Hz high-pass,
// the ceiling guard and the output gain.

#include "ClipperChain.h"

#include "CeilingClipper.h"
#include "ClipperBlock.h"
#include "vector/SerialLanes.h"

#include <algorithm>
#include <cmath>

namespace quillmote
{
namespace
{
/** Corner frequencies of the chain's fixed filters, in Hz: the colour stage's crossover, the input DC blocker in
    front of it, and the output DC blocker after the clipper and the high-pass at the host rate. */
constexpr double crossoverFrequency = 1200.0;
constexpr double inputDcBlockerFrequency = 5.0;
constexpr double outputDcBlockerFrequency = 20.0;
constexpr double highPassFrequency = 20.0;

/** One channel's serial state on the way into the clipper, with where it reads and writes. A pass works on a local
    copy, so that the compiler can keep it in registers rather than reload it after every store to the samples.
    samples is the whole block; the scratch holds a span from its first sample: meanSquare the levels of the span in
    hand, keptBand and drivenBand the colour crossover's bands of the span the shaper takes next. */
struct FeedChannel : FeedState
{
    float* samples = nullptr;
    float* meanSquare = nullptr;
    float* keptBand = nullptr;
    float* drivenBand = nullptr;
};

/** What the stages in front of the clipper need for one block. */
struct FeedSettings
{
    float driveGain;
    float dcPole;
    float colourTrim;
    ColourSettings colour;
    ClipperDetector detector;
};

/** Runs a pass templated on the channel count (one or two) with that count. */
template <typename Pass>
void withChannelCount (size_t numChannels, Pass&& pass) noexcept
{
    if (numChannels == 2)
        pass (std::integral_constant<size_t, 2> {});
    else if (numChannels == 1)
        pass (std::integral_constant<size_t, 1> {});
}

/** A run of samples within the block. */
struct Span
{
    size_t start = 0;
    size_t length = 0;
};

/** One channel's output DC blocker, after the clipper, with where it works. */
struct DrainChannel : DrainState
{
    float* samples = nullptr;
    /** The largest output magnitude so far, for the reduction meter. */
    float peak = 0.0f;
};

/** Zeros to read and a sink to write, for the lanes of a missing channel or of a span that has ended. */
struct IdleLane
{
    const float* zeros = nullptr;
    float* sink = nullptr;
};

/** Everything the serial lanes work on in one pass: each channel's feed over one span and drain over another. A
    channel that is missing has no samples. */
struct LaneSources
{
    std::array<FeedChannel, 2>& feeds;
    Span feedSpan;
    std::array<DrainChannel, 2>& drains;
    Span drainSpan;
    IdleLane idle;
};

/** The lanes' buffers for a run from offset within both spans, each side either running or idle. */
SerialLaneBuffers laneBuffers (const LaneSources& sources, size_t offset, bool feedsRun, bool drainsRun) noexcept
{
    SerialLaneBuffers buffers;
    for (size_t c = 0; c < 2; ++c)
    {
        const auto& feed = sources.feeds[c];
        auto* feedSamples = feed.samples != nullptr && feedsRun ? feed.samples + sources.feedSpan.start + offset : nullptr;
        buffers.input[c] = feedSamples != nullptr ? feedSamples : sources.idle.zeros + offset;
        buffers.output[c] = feedSamples != nullptr ? feedSamples : sources.idle.sink + offset;
        buffers.meanSquare[c] = feedSamples != nullptr ? feed.meanSquare + offset : sources.idle.sink + offset;

        const auto& drain = sources.drains[c];
        auto* drainSamples = drain.samples != nullptr && drainsRun ? drain.samples + sources.drainSpan.start + offset : nullptr;
        buffers.input[2 + c] = drainSamples != nullptr ? drainSamples : sources.idle.zeros + offset;
        buffers.output[2 + c] = drainSamples != nullptr ? drainSamples : sources.idle.sink + offset;
    }
    return buffers;
}

SerialLanes gatherLanes (const std::array<FeedChannel, 2>& feeds, const std::array<DrainChannel, 2>& drains) noexcept
{
    const auto& [feedL, feedR] = feeds;
    const auto& [drainL, drainR] = drains;
    return { makeLanes (feedL.dcX, feedR.dcX, drainL.dcX, drainR.dcX),
             makeLanes (feedL.dcY, feedR.dcY, drainL.dcY, drainR.dcY),
             makeLanes (feedL.detectorState, feedR.detectorState, 0.0f, 0.0f),
             makeLanes (0.0f, 0.0f, drainL.peak, drainR.peak),
             makeLanes (feedL.splitState, feedR.splitState, 0.0f, 0.0f) };
}

/** The lanes' states back into the channels. */
void scatterLanes (const SerialLanes& lanes, std::array<FeedChannel, 2>& feeds, std::array<DrainChannel, 2>& drains) noexcept
{
    for (size_t c = 0; c < 2; ++c)
    {
        const auto lane = static_cast<int> (c);
        feeds[c].dcX = lanes.scaledInput[lane];
        feeds[c].dcY = lanes.dcOutput[lane];
        feeds[c].splitState = lanes.lowBand[lane];
        feeds[c].detectorState = lanes.meanSquare[lane];
        drains[c].dcX = lanes.scaledInput[2 + lane];
        drains[c].dcY = lanes.dcOutput[2 + lane];
        drains[c].peak = lanes.peak[2 + lane];
    }
}

/** Lanes from running where mask is set, from kept elsewhere. */
SerialLanes keepLanes (const SerialLanes& running, const SerialLanes& kept, FourLaneBits mask) noexcept
{
    return { selectLanes (mask, running.scaledInput, kept.scaledInput),
             selectLanes (mask, running.dcOutput, kept.dcOutput),
             selectLanes (mask, running.meanSquare, kept.meanSquare),
             selectLanes (mask, running.peak, kept.peak),
             selectLanes (mask, running.lowBand, kept.lowBand) };
}

// The serial stages in front of the clipper over one span and the output DC blocker over another, both channels
// together in the lanes, with the colour stage idle. Where one span is longer, its side runs on alone and the other
// side's lanes keep the state they had at the end of their span.
void feedAndDrain (const LaneSources& sources, const SerialLaneSettings& settings) noexcept
{
    auto lanes = gatherLanes (sources.feeds, sources.drains);
    const auto together = std::min (sources.feedSpan.length, sources.drainSpan.length);
    runSerialLanes (lanes, laneBuffers (sources, 0, true, true), together, settings);

    const auto feedsGoOn = sources.feedSpan.length > together;
    const auto kept = lanes;
    runSerialLanes (lanes, laneBuffers (sources, together, feedsGoOn, ! feedsGoOn),
                    std::max (sources.feedSpan.length, sources.drainSpan.length) - together, settings);
    lanes = keepLanes (lanes, kept, feedsGoOn ? feedLanes : drainLanes);

    scatterLanes (lanes, sources.feeds, sources.drains);
}

/** What the lanes work on in one pass with the colour stage active: the feeds' front (drive, input DC blocker and
    crossover) over the next span, the feeds' back (colour trim and detector) over this span, whose colour output the
    shaper has made in between, and the drains over the last span. */
struct ColourLaneSources
{
    std::array<FeedChannel, 2>& feeds;
    Span frontSpan;
    Span backSpan;
    std::array<DrainChannel, 2>& drains;
    Span drainSpan;
    IdleLane idle;
};

/** Which of the three parts run in a stretch of a colour pass. */
struct ColourLaneParts
{
    bool front = false;
    bool back = false;
    bool drain = false;
};

/** The lanes' buffers for a stretch of a colour pass from offset within each span, its parts running or idle. */
ColourLaneBuffers colourLaneBuffers (const ColourLaneSources& sources, size_t offset, ColourLaneParts parts) noexcept
{
    const auto zeros = sources.idle.zeros + offset;
    const auto sink = sources.idle.sink + offset;
    ColourLaneBuffers buffers;
    for (size_t c = 0; c < 2; ++c)
    {
        const auto& feed = sources.feeds[c];
        const auto present = feed.samples != nullptr;
        const auto front = present && parts.front;
        auto* frontSamples = front ? feed.samples + sources.frontSpan.start + offset : nullptr;
        buffers.lanes.input[c] = front ? frontSamples : zeros;
        buffers.shaped[c] = front ? frontSamples : sink;
        buffers.kept[c] = front ? feed.keptBand + offset : sink;
        buffers.driven[c] = front ? feed.drivenBand + offset : sink;

        const auto back = present && parts.back;
        auto* backSamples = back ? feed.samples + sources.backSpan.start + offset : nullptr;
        buffers.coloured[c] = back ? backSamples : zeros;
        buffers.lanes.output[c] = back ? backSamples : sink;
        buffers.lanes.meanSquare[c] = back ? feed.meanSquare + offset : sink;

        const auto& drain = sources.drains[c];
        const auto drains = drain.samples != nullptr && parts.drain;
        auto* drainSamples = drains ? drain.samples + sources.drainSpan.start + offset : nullptr;
        buffers.lanes.input[2 + c] = drains ? drainSamples : zeros;
        buffers.lanes.output[2 + c] = drains ? drainSamples : sink;
    }
    return buffers;
}

/** Lanes from running where a part ran, from kept where it stood idle. */
SerialLanes keepColourLanes (const SerialLanes& running, const SerialLanes& kept, ColourLaneParts parts) noexcept
{
    const auto mask = [] (bool feedLanesRan, bool drainLanesRan) {
        return FourLaneBits { feedLanesRan ? -1 : 0, feedLanesRan ? -1 : 0, drainLanesRan ? -1 : 0, drainLanesRan ? -1 : 0 };
    };
    const auto blockers = mask (parts.front, parts.drain);
    return { selectLanes (blockers, running.scaledInput, kept.scaledInput),
             selectLanes (blockers, running.dcOutput, kept.dcOutput),
             selectLanes (mask (parts.back, false), running.meanSquare, kept.meanSquare),
             selectLanes (mask (false, parts.drain), running.peak, kept.peak),
             selectLanes (mask (parts.front, false), running.lowBand, kept.lowBand) };
}

// One pass of the lanes with the colour stage active (see ColourLaneSources). The three spans can differ in length:
// the pass goes in stretches between their ends, and a part whose span has ended keeps the state it had there.
template <bool shapesHighBand>
void colourLanesPass (const ColourLaneSources& sources, const SerialLaneSettings& settings, const CrossoverLaneSettings& crossover) noexcept
{
    auto lanes = gatherLanes (sources.feeds, sources.drains);
    std::array<size_t, 3> ends { sources.frontSpan.length, sources.backSpan.length, sources.drainSpan.length };
    std::sort (ends.begin(), ends.end());

    size_t from = 0;
    for (const auto end : ends)
    {
        if (end == from)
            continue;

        const ColourLaneParts parts { sources.frontSpan.length > from, sources.backSpan.length > from, sources.drainSpan.length > from };
        const auto kept = lanes;
        runColourLanes<shapesHighBand> (lanes, colourLaneBuffers (sources, from, parts), end - from, settings, crossover);
        lanes = keepColourLanes (lanes, kept, parts);
        from = end;
    }

    scatterLanes (lanes, sources.feeds, sources.drains);
}

/** The lanes' fixed values: drive, pole and trim on the feeds, the output DC blocker's pole on the drains. */
SerialLaneSettings serialLaneSettings (const FeedSettings& feed, float dcOutPole) noexcept
{
    return { makeLanes (feed.driveGain, feed.driveGain, 1.0f, 1.0f),
             makeLanes (feed.dcPole, feed.dcPole, dcOutPole, dcOutPole),
             makeLanes (feed.colourTrim, feed.colourTrim, 1.0f, 1.0f),
             broadcastLanes (feed.detector.coeff),
             broadcastLanes (1.0f - feed.detector.coeff) };
}

// Pole of a one-pole filter with the given corner frequency at the given rate.
float onePole (double frequency, double sampleRate) noexcept
{
    return static_cast<float> (std::exp (-(2.0 * juce::MathConstants<double>::pi * frequency) / sampleRate));
}

} // namespace

void ClipperChain::prepare (double sampleRate, int maximumBlockSize)
{
    // A caller that announces no block size still gets a usable oversampler.
    const auto blockSize = static_cast<size_t> (juce::jmax (1, maximumBlockSize));
    oversampler.prepare (blockSize);

    const auto oversampledRate = static_cast<double> (PolyphaseOversampler::factor) * sampleRate;
    splitCoeff = onePole (crossoverFrequency, oversampledRate);
    dcInPole = onePole (inputDcBlockerFrequency, oversampledRate);
    dcOutPole = onePole (outputDcBlockerFrequency, oversampledRate);
    detector = { static_cast<float> (std::exp (-1.0 / (detectorTimeConstant * oversampledRate))), detectorFloorMeanSquare, detectorSpanMeanSquare };

    highPassDesign = juce::dsp::IIR::Coefficients<double>::makeHighPass (sampleRate, highPassFrequency);

    for (int slot = 0; slot < 2; ++slot)
    {
        meanSquareScratch[slot].assign (spanLength, 0.0f);
        keptBandScratch[slot].assign (spanLength, 0.0f);
        drivenBandScratch[slot].assign (spanLength + 2, 0.0f);
    }
    shaperScratch.prepare (spanLength);

    reset();
}

void ClipperChain::reset() noexcept
{
    oversampler.reset();

    for (auto& channel : channels)
    {
        channel.feed = {};
        channel.drain = {};
        resetHistory (channel.darkShaper);
        resetHistory (channel.brightShaper);
        channel.highPass = {};
    }
}

void ClipperChain::useKernelPath (KernelPath path) noexcept
{
    kernelPath = runnableKernelPath (path);
}

ClipperPeaks ClipperChain::process (const juce::dsp::AudioBlock<float>& block, const BlockSettings& settings) noexcept
{
    for (auto& channel : channels)
        channel.darkShaper.amount = channel.brightShaper.amount = juce::jlimit (0.0f, 1.0f, settings.colourAmount);

    auto oversampled = oversampler.processSamplesUp (block);
    const auto peaks = processOversampled (oversampled, settings);
    oversampler.processSamplesDown (block);

    processHostRate (block, settings);
    return peaks;
}

ClipperPeaks ClipperChain::processOversampled (juce::dsp::AudioBlock<float>& block, const BlockSettings& settings) noexcept
{
    const auto numChannels = juce::jmin (block.getNumChannels(), size_t { 2 });
    const auto numSamples = block.getNumSamples();

    // Before the first prepare there is no room for the detector's levels, and the oversampled stages stay out.
    ClipperPeaks peaks;
    if (meanSquareScratch[0].size() < spanLength)
        return peaks;

    const FeedSettings feedSettings { settings.driveGain,
                                      dcInPole,
                                      settings.colourTrim,
                                      { 1.0f - splitCoeff, settings.shaperPreGain, settings.colourAmount, settings.shapesHighBand },
                                      detector };
    std::array<FeedChannel, 2> feeds;
    std::array<DrainChannel, 2> drains;

    for (size_t slot = 0; slot < numChannels; ++slot)
    {
        // The shaper's two previous inputs go in front of the driven band: its shaping pass reads them there.
        auto& drivenBand = drivenBandScratch[slot];
        feeds[slot].samples = block.getChannelPointer (slot);
        feeds[slot].meanSquare = meanSquareScratch[slot].data();
        feeds[slot].keptBand = keptBandScratch[slot].data();
        feeds[slot].drivenBand = drivenBand.data() + 2;
        static_cast<FeedState&> (feeds[slot]) = channels[slot].feed;
        drains[slot].samples = feeds[slot].samples;
        static_cast<DrainState&> (drains[slot]) = channels[slot].drain;
    }

    const auto laneSettings = serialLaneSettings (feedSettings, dcOutPole);
    const IdleLane idle { idleLaneInput.data(), idleLaneOutput.data() };
    const auto clipSpan = [&] (Span span) {
        const auto length = static_cast<int> (span.length);
        for (size_t slot = 0; slot < numChannels; ++slot)
        {
            auto* samples = feeds[slot].samples + span.start;
            const auto inputPeak = clipBlock (kernelPath, samples, feeds[slot].meanSquare, samples, length, feedSettings.detector,
                                              settings.ceilingGain, settings.innerCeiling);
            peaks.input[slot] = juce::jmax (peaks.input[slot], inputPeak);
        }
    };
    const auto spanFrom = [numSamples] (size_t start) { return start < numSamples ? Span { start, juce::jmin (spanLength, numSamples - start) } : Span {}; };

    // A span at a time: its serial stages together with the previous span's output DC blocker, then the clipper.
    // Results do not depend on the span length; the scratch holds one span.
    Span clipped;
    if (! settings.colourActive)
    {
        for (size_t start = 0; start < numSamples; start += spanLength)
        {
            const auto span = spanFrom (start);
            feedAndDrain ({ feeds, span, drains, clipped, idle }, laneSettings);
            clipSpan (span);
            clipped = span;
        }
        feedAndDrain ({ feeds, {}, drains, clipped, idle }, laneSettings);
    }
    else
    {
        // The colour stage's shaping sits between its crossover and the trim and runs a whole span in vectors, so the
        // lanes run the crossover one span ahead: each pass splits the next span while it trims and measures the one
        // just shaped and blocks DC on the one just clipped.
        const CrossoverLaneSettings crossover { broadcastLanes (feedSettings.colour.splitGain), broadcastLanes (feedSettings.colour.preGain) };
        const auto colourLanes = [&] (const ColourLaneSources& sources) {
            if (settings.shapesHighBand)
                colourLanesPass<true> (sources, laneSettings, crossover);
            else
                colourLanesPass<false> (sources, laneSettings, crossover);
        };
        colourLanes ({ feeds, spanFrom (0), {}, drains, {}, idle });
        for (size_t start = 0; start < numSamples; start += spanLength)
        {
            const auto span = spanFrom (start);
            for (size_t slot = 0; slot < numChannels; ++slot)
                shapeColourBand (slot, feeds[slot].samples + span.start, feeds[slot].keptBand, feeds[slot].drivenBand, span.length, settings);
            colourLanes ({ feeds, spanFrom (start + spanLength), span, drains, clipped, idle });
            clipSpan (span);
            clipped = span;
        }
        colourLanes ({ feeds, {}, {}, drains, clipped, idle });
    }

    for (size_t slot = 0; slot < numChannels; ++slot)
    {
        channels[slot].feed = feeds[slot];
        channels[slot].drain = drains[slot];
        peaks.output[slot] = drains[slot].peak;
    }

    return peaks;
}

void ClipperChain::shapeColourBand (size_t slot, float* samples, const float* keptBand, float* drivenBand, size_t numSamples,
                                    const BlockSettings& settings) noexcept
{
    auto& shaper = settings.shapesHighBand ? channels[slot].brightShaper : channels[slot].darkShaper;

    // The shaper's inputs are driven bands widened from float, so its history holds floats exactly.
    drivenBand[-2] = static_cast<float> (shaper.prevIn2);
    drivenBand[-1] = static_cast<float> (shaper.prevIn1);
    shapeBandBlock (kernelPath, samples, keptBand, drivenBand, static_cast<int> (numSamples), shaper, settings.colourAmount, shaperScratch);
}

void ClipperChain::processHostRate (const juce::dsp::AudioBlock<float>& block, const BlockSettings& settings) noexcept
{
    const auto numChannels = juce::jmin (block.getNumChannels(), size_t { 2 });
    const auto numSamples = block.getNumSamples();

    float* samples[2] {};
    HighPassState states[2];
    for (size_t channel = 0; channel < numChannels; ++channel)
    {
        samples[channel] = block.getChannelPointer (channel);
        states[channel] = channels[channel].highPass;
    }
    const auto* design = highPassDesign->getRawCoefficients();
    const HighPassCoefficients coefficients { design[0], design[1], design[2], design[3], design[4] };
    withChannelCount (numChannels, [&] (auto count) { highPassChannels<count> (samples, states, numSamples, coefficients); });

    for (size_t channel = 0; channel < numChannels; ++channel)
    {
        channels[channel].highPass = states[channel];
        guardCeiling (samples[channel], static_cast<int> (numSamples), settings.ceilingGain);
        juce::FloatVectorOperations::multiply (samples[channel], settings.outputGain, static_cast<int> (numSamples));
    }
}
} // namespace quillmote
