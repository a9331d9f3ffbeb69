// The plug-in's signal path, in the order a sample takes it: process() brings a block up to eight times the rate,
// processOversampled() runs drive, the input DC blocker, the colour stage, the colour trim, the clipper and the output
// DC blocker there, process() brings it back to the host rate, and processHostRate() ends with the 20 Hz high-pass,
// the ceiling guard and the output gain.

#include "ClipperChain.h"

#include "CeilingClipper.h"
#include "ClipperBlock.h"
#include "DcBlocker.h"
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
    samples is the whole block; the scratch (meanSquare, keptBand, drivenBand) holds the span in hand, from its first
    sample. */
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

/** Drive and the input DC blocker for one sample. */
float driveAndBlockDc (FeedChannel& channel, size_t i, const FeedSettings& settings) noexcept
{
    return blockDc (channel.samples[i] * settings.driveGain, channel.dcX, channel.dcY, settings.dcPole);
}

/** A run of samples within the block. */
struct Span
{
    size_t start = 0;
    size_t length = 0;
};

// With the colour stage active: drive, the input DC blocker and the crossover over a span, sample by sample, the
// channels advancing together; the shaping follows as a pass of its own.
template <size_t numChannels>
void splitChannels (std::array<FeedChannel, 2>& channels, Span span, const FeedSettings& settings) noexcept
{
    auto local = channels;
    for (size_t i = 0; i < span.length; ++i)
    {
        for (size_t c = 0; c < numChannels; ++c)
        {
            auto& channel = local[c];
            const auto bands = splitBands (driveAndBlockDc (channel, span.start + i, settings), channel.splitState, settings.colour);
            channel.samples[span.start + i] = bands.shaped;
            channel.keptBand[i] = bands.kept;
            channel.drivenBand[i] = settings.colour.preGain * bands.shaped;
        }
    }
    channels = local;
}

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
             makeLanes (0.0f, 0.0f, drainL.peak, drainR.peak) };
}

/** The lanes' states back into the channels. With the colour stage active the input DC blocker's state belongs to it
    and stays. */
template <bool colourShaped>
void scatterLanes (const SerialLanes& lanes, std::array<FeedChannel, 2>& feeds, std::array<DrainChannel, 2>& drains) noexcept
{
    for (size_t c = 0; c < 2; ++c)
    {
        const auto lane = static_cast<int> (c);
        if constexpr (! colourShaped)
        {
            feeds[c].dcX = lanes.scaledInput[lane];
            feeds[c].dcY = lanes.dcOutput[lane];
        }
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
             selectLanes (mask, running.peak, kept.peak) };
}

// The serial stages in front of the clipper over one span and the output DC blocker over another, both channels
// together in the lanes. Where one span is longer, its side runs on alone and the other side's lanes keep the state
// they had at the end of their span.
template <bool colourShaped>
void feedAndDrain (const LaneSources& sources, const SerialLaneSettings& settings) noexcept
{
    auto lanes = gatherLanes (sources.feeds, sources.drains);
    const auto together = std::min (sources.feedSpan.length, sources.drainSpan.length);
    runSerialLanes<colourShaped> (lanes, laneBuffers (sources, 0, true, true), together, settings);

    const auto feedsGoOn = sources.feedSpan.length > together;
    const auto kept = lanes;
    runSerialLanes<colourShaped> (lanes, laneBuffers (sources, together, feedsGoOn, ! feedsGoOn),
                                  std::max (sources.feedSpan.length, sources.drainSpan.length) - together, settings);
    lanes = keepLanes (lanes, kept, feedsGoOn ? feedLanes : drainLanes);

    scatterLanes<colourShaped> (lanes, sources.feeds, sources.drains);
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
    const auto feedAndDrainSpans = [&] (Span feedSpan, Span drainSpan) {
        const LaneSources sources { feeds, feedSpan, drains, drainSpan, { idleLaneInput.data(), idleLaneOutput.data() } };
        if (settings.colourActive)
            feedAndDrain<true> (sources, laneSettings);
        else
            feedAndDrain<false> (sources, laneSettings);
    };

    // A span at a time: the colour stage over it, then its serial stages together with the previous span's output
    // DC blocker, then the clipper. Results do not depend on the span length; the scratch holds one span.
    Span clipped;
    for (size_t start = 0; start < numSamples; start += spanLength)
    {
        const Span span { start, juce::jmin (spanLength, numSamples - start) };
        if (settings.colourActive)
        {
            withChannelCount (numChannels, [&] (auto count) { splitChannels<count> (feeds, span, feedSettings); });
            for (size_t slot = 0; slot < numChannels; ++slot)
                shapeColourBand (slot, feeds[slot].samples + span.start, feeds[slot].keptBand, feeds[slot].drivenBand, span.length, settings);
        }
        feedAndDrainSpans (span, clipped);

        const auto length = static_cast<int> (span.length);
        for (size_t slot = 0; slot < numChannels; ++slot)
        {
            auto* samples = feeds[slot].samples + span.start;
            const auto inputPeak = clipBlock (kernelPath, samples, feeds[slot].meanSquare, samples, length, feedSettings.detector,
                                              settings.ceilingGain, settings.innerCeiling);
            peaks.input[slot] = juce::jmax (peaks.input[slot], inputPeak);
        }
        clipped = span;
    }
    feedAndDrainSpans ({}, clipped);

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
