// The plug-in's signal path, in the order a sample takes it: process() brings a block up to eight times the rate,
// processOversampled() runs drive, the input DC blocker, the colour stage, the colour trim, the clipper and the output
// DC blocker there, process() brings it back to the host rate, and processHostRate() ends with the 20 Hz high-pass,
// the ceiling guard and the output gain.

#include "ClipperChain.h"

#include "CeilingClipper.h"
#include "ClipperBlock.h"
#include "DcBlocker.h"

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

/** The serial stages in front of the clipper for the span's sample i: the input DC blocker's recursion (its driven
    input's change given) unless the colour stage has already been over the span, then the colour trim and the
    clipper's detector. */
template <bool colourShaped>
void feedSample (FeedChannel& channel, size_t spanStart, size_t i, float drivenChange, const FeedSettings& settings) noexcept
{
    auto& sample = channel.samples[spanStart + i];
    auto colourOutput = sample;
    if constexpr (! colourShaped)
        colourOutput = blockDcFromDifference (drivenChange, channel.dcY, settings.dcPole);

    const auto y = colourOutput * settings.colourTrim;
    sample = y;
    channel.meanSquare[i] = updateMeanSquare (y, channel.detectorState, settings.detector.coeff);
}

/** One channel's output DC blocker, after the clipper, with where it works. */
struct DrainChannel : DrainState
{
    float* samples = nullptr;
    /** The largest output magnitude so far, for the reduction meter. */
    float peak = 0.0f;
};

/** The output DC blocker's recursion for one sample, its input's change given. */
void drainSample (DrainChannel& channel, size_t i, float change, float dcPole) noexcept
{
    const auto output = blockDcFromDifference (change, channel.dcY, dcPole);
    channel.samples[i] = output;
    channel.peak = largerBranchFree (channel.peak, std::abs (output));
}

// The serial stages in front of the clipper over one span and the output DC blocker over another, the channels
// advancing together. The blockers' input changes come first, in loops that vectorise; what is left is chains of
// dependent operations that leave the processor waiting on the last result, and in one loop they wait side by side.
template <size_t numChannels, bool colourShaped, size_t spanLength>
void feedAndDrain (std::array<FeedChannel, 2>& feeds, Span feedSpan, std::array<float, spanLength> (&feedChanges)[2], std::array<DrainChannel, 2>& drains,
                   Span drainSpan, std::array<float, spanLength> (&drainChanges)[2], const FeedSettings& settings, float dcOutPole) noexcept
{
    for (size_t c = 0; c < numChannels; ++c)
    {
        if constexpr (! colourShaped)
            scaledDifferences (feeds[c].samples + feedSpan.start, settings.driveGain, feeds[c].dcX, feedChanges[c].data(), feedSpan.length);
        scaledDifferences (drains[c].samples + drainSpan.start, 1.0f, drains[c].dcX, drainChanges[c].data(), drainSpan.length);
    }

    // Local copies, so that the compiler can keep them in registers rather than reload them after every store to
    // the samples.
    auto localFeeds = feeds;
    auto localDrains = drains;
    const auto localSettings = settings;
    const auto feedOne = [&] (size_t i) {
        for (size_t c = 0; c < numChannels; ++c)
            feedSample<colourShaped> (localFeeds[c], feedSpan.start, i, feedChanges[c][i], localSettings);
    };
    const auto drainOne = [&] (size_t i) {
        for (size_t c = 0; c < numChannels; ++c)
            drainSample (localDrains[c], drainSpan.start + i, drainChanges[c][i], dcOutPole);
    };

    const auto together = std::min (feedSpan.length, drainSpan.length);
    for (size_t i = 0; i < together; ++i)
    {
        feedOne (i);
        drainOne (i);
    }
    for (size_t i = together; i < feedSpan.length; ++i)
        feedOne (i);
    for (size_t i = together; i < drainSpan.length; ++i)
        drainOne (i);

    feeds = localFeeds;
    drains = localDrains;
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

    for (auto& channel : channels)
        channel.highPass.coefficients = juce::dsp::IIR::Coefficients<double>::makeHighPass (sampleRate, highPassFrequency);

    for (int slot = 0; slot < 2; ++slot)
    {
        meanSquareScratch[slot].assign (spanLength, 0.0f);
        keptBandScratch[slot].assign (spanLength, 0.0f);
        drivenBandScratch[slot].assign (spanLength + 2, 0.0f);
    }
    shaperScratch.prepare (spanLength);
    highPassScratch.assign (blockSize, 0.0);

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
        channel.highPass.reset();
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

    const auto feedAndDrainSpans = [&] (Span feedSpan, Span drainSpan) {
        withChannelCount (numChannels, [&] (auto count) {
            if (settings.colourActive)
                feedAndDrain<count, true> (feeds, feedSpan, feedDifferences, drains, drainSpan, drainDifferences, feedSettings, dcOutPole);
            else
                feedAndDrain<count, false> (feeds, feedSpan, feedDifferences, drains, drainSpan, drainDifferences, feedSettings, dcOutPole);
        });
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
    const auto numSamples = static_cast<int> (block.getNumSamples());

    for (size_t channel = 0; channel < numChannels; ++channel)
    {
        auto* samples = block.getChannelPointer (channel);

        highPassChannel (channels[channel].highPass, samples, numSamples);

        guardCeiling (samples, numSamples, settings.ceilingGain);
        juce::FloatVectorOperations::multiply (samples, settings.outputGain, numSamples);
    }
}

void ClipperChain::highPassChannel (juce::dsp::IIR::Filter<double>& highPass, float* samples, int numSamples) noexcept
{
    // JUCE's block loop keeps the biquad inline, where a call per sample would not. It runs on doubles, so the
    // channel goes through the scratch a piece at a time; the filter's state carries on from piece to piece.
    const auto pieceLength = static_cast<int> (highPassScratch.size());
    for (int start = 0; start < numSamples; start += pieceLength)
    {
        const auto length = juce::jmin (pieceLength, numSamples - start);
        auto* wide = highPassScratch.data();
        std::copy (samples + start, samples + start + length, wide);

        juce::dsp::AudioBlock<double> block (&wide, 1, static_cast<size_t> (length));
        highPass.process (juce::dsp::ProcessContextReplacing<double> (block));

        std::transform (wide, wide + length, samples + start, [] (double sample) { return static_cast<float> (sample); });
    }
}
} // namespace quillmote
