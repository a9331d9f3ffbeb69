/*
 * Raises one or two channels to eight times the rate and brings them back, through three half-band
 * stages each way. After prepare has sized the planes, processSamplesUp fills them, the caller
 * works on the returned view in place, and processSamplesDown reads the same planes. Each
 * direction carries its own filter states from block to block, so blocks must arrive in order. In
 * the vectors lanes 0 and 1 are left and right of one frame, lanes 2 and 3 those of the next.
 */
#include "PolyphaseOversampler.h"

namespace quillmote
{
template <size_t directSections, size_t delayedSections>
void HalfBandLanes<directSections, delayedSections>::design (float normalisedTransitionWidth, float stopbandDb)
{
    const auto structure = juce::dsp::FilterDesign<float>::designIIRLowpassHalfBandPolyphaseAllpassMethod (normalisedTransitionWidth, stopbandDb);
    // The delayed branch starts with its plain delay, which the polyphase structure itself provides.
    jassert (structure.directPath.size() == static_cast<int> (directSections) && structure.delayedPath.size() == static_cast<int> (delayedSections) + 1);

    // A section that the path lacks reads as 0. With HalfBandLanes<4, 3> the last round asks for
    // entry 4 of a delayed path of 4 entries; filter leaves those two lanes unchanged in that
    // round.
    const auto coefficient = [] (const auto& path, size_t index) { return index < static_cast<size_t> (path.size()) ? path[static_cast<int> (index)]->coefficients[0] : 0.0f; };
    for (size_t n = 0; n < directSections; ++n)
    {
        const auto direct = coefficient (structure.directPath, n);
        const auto delayed = coefficient (structure.delayedPath, n + 1);
        alpha[n] = makeLanes (direct, direct, delayed, delayed);
    }
}

PolyphaseOversampler::PolyphaseOversampler()
{
    // JUCE's maximum-quality settings: stage 1 (host rate to twice) first.
    up1.design (0.05f, -90.0f);
    // A changed width or attenuation can change the number of sections, which has to match the
    // member's template arguments; the jassert in design tells of a mismatch in debug builds only.
    down1.design (0.06f, -75.0f);
    up2.design (0.10f, -80.0f);
    down2.design (0.12f, -65.0f);
    up3.design (0.10f, -70.0f);
    down3.design (0.12f, -55.0f);
}

void PolyphaseOversampler::prepare (size_t newMaximumBlockSize)
{
    maximumBlockSize = newMaximumBlockSize;
    for (size_t channel = 0; channel < 2; ++channel)
    {
        eightTimesRate[channel].assign (factor * maximumBlockSize, 0.0f);
        // Taken after assign, which may move the storage. A maximum of 512 gives 4096 floats per
        // channel.
        eightTimesChannels[channel] = eightTimesRate[channel].data();
    }
    reset();
}

void PolyphaseOversampler::reset() noexcept
{
    up1.reset();
    up2.reset();
    up3.reset();
    down3.reset();
    down2.reset();
    down1.reset();
}

juce::dsp::AudioBlock<float> PolyphaseOversampler::processSamplesUp (const juce::dsp::AudioBlock<const float>& block) noexcept
{
    const auto numChannels = juce::jmin (block.getNumChannels(), size_t { 2 });
    // A longer block is cut, not split: with 512 prepared, samples from 512 on are not read.
    const auto numSamples = juce::jmin (block.getNumSamples(), maximumBlockSize);
    if (maximumBlockSize == 0 || numChannels == 0)
        return {};

    const float* input[2] { block.getChannelPointer (0), numChannels > 1 ? block.getChannelPointer (1) : nullptr };
    if (numChannels == 2)
        upsample<2> (input, numSamples);
    else
        upsample<1> (input, numSamples);

    // A view of the oversampler's own planes, not a copy: the next call overwrites it and prepare
    // may invalidate it.
    return { eightTimesChannels, numChannels, factor * numSamples };
}

// The audio comes from the internal planes, not from the argument, which only receives the result.
// Pass the same channel count and length as to processSamplesUp, or the planes hold stale or too
// few samples.
void PolyphaseOversampler::processSamplesDown (const juce::dsp::AudioBlock<float>& block) noexcept
{
    const auto numChannels = juce::jmin (block.getNumChannels(), size_t { 2 });
    const auto numSamples = juce::jmin (block.getNumSamples(), maximumBlockSize);
    if (maximumBlockSize == 0 || numChannels == 0)
        return;

    float* output[2] { block.getChannelPointer (0), numChannels > 1 ? block.getChannelPointer (1) : nullptr };
    if (numChannels == 2)
        downsample<2> (output, numSamples);
    else
        downsample<1> (output, numSamples);
}

namespace
{
/** Lanes 0 and 1 (the first frame, or the direct branch) twice. */
FourLanes firstFrameTwice (FourLanes frames) noexcept { return shuffleLanes<0, 1, 0, 1> (frames, frames); }

/** Lanes 2 and 3 (the second frame, or the delayed branch) twice. */
FourLanes secondFrameTwice (FourLanes frames) noexcept { return shuffleLanes<2, 3, 2, 3> (frames, frames); }

/** Lanes 0 and 1 of a, then lanes 0 and 1 of b. */
FourLanes joinFrames (FourLanes a, FourLanes b) noexcept { return shuffleLanes<0, 1, 4, 5> (a, b); }

/** Two up-stage outputs (each the direct branch's frame, then the delayed branch's) as four samples of each
    channel's plane. */
void storePlanes (float* left, float* right, FourLanes first, FourLanes second) noexcept
{
    // With first = L0 R0 L1 R1 and second = L2 R2 L3 R3, the even lanes give L0 to L3 and the odd
    // lanes R0 to R3.
    storeLanes (left, shuffleLanes<0, 2, 4, 6> (first, second));
    storeLanes (right, shuffleLanes<1, 3, 5, 7> (first, second));
}
} // namespace

template <size_t numChannels>
void PolyphaseOversampler::upsample (const float* const* input, size_t numSamples) noexcept
{
    // Local copies, so that the states stay in registers. A missing second channel reads silence, which leaves its
    // states at rest.
    auto stage1 = up1;
    // The copies carry on from the previous block's states and are written back after the loop.
    auto stage2 = up2;
    auto stage3 = up3;
    auto* left = eightTimesChannels[0];
    auto* right = eightTimesChannels[1];

    for (size_t i = 0; i < numSamples; ++i)
    {
        const auto leftIn = input[0][i];
        const auto rightIn = numChannels == 2 ? input[1][i] : 0.0f;
        const auto twice = stage1.filter (makeLanes (leftIn, rightIn, leftIn, rightIn));

        // Both branches get the same frame; the direct branch's output is the earlier frame at the
        // doubled rate and the delayed branch's the later one. The calls must follow time order,
        // since each advances the stage's states.
        const auto fourTimesFirst = stage2.filter (firstFrameTwice (twice));
        const auto fourTimesSecond = stage2.filter (secondFrameTwice (twice));

        const auto eightTimes0 = stage3.filter (firstFrameTwice (fourTimesFirst));
        const auto eightTimes1 = stage3.filter (secondFrameTwice (fourTimesFirst));
        const auto eightTimes2 = stage3.filter (firstFrameTwice (fourTimesSecond));
        const auto eightTimes3 = stage3.filter (secondFrameTwice (fourTimesSecond));

        // Host sample i fills plane positions 8i to 8i + 7, so sample 3 writes 24 to 31. The right
        // plane is written for mono too, which is why prepare sizes both.
        storePlanes (left + 8 * i, right + 8 * i, eightTimes0, eightTimes1);
        storePlanes (left + 8 * i + 4, right + 8 * i + 4, eightTimes2, eightTimes3);
    }

    // Without this the next block would start from old states and click at the boundary.
    up1 = stage1;
    up2 = stage2;
    up3 = stage3;
}

// Undoes the rate change in mirror order, stage 3 first: eight frames become four, two, then one
// per host sample.
template <size_t numChannels>
void PolyphaseOversampler::downsample (float* const* output, size_t numSamples) noexcept
{
    auto stage3 = down3;
    auto stage2 = down2;
    auto stage1 = down1;
    const auto* left = eightTimesChannels[0];
    const auto* right = eightTimesChannels[1];

    for (size_t i = 0; i < numSamples; ++i)
    {
        // Four samples of each plane make two pairs of frames: channel 0 and 1 of one frame, then of the next.
        const auto leftFirst = loadLanes (left + 8 * i);
        const auto rightFirst = loadLanes (right + 8 * i);
        const auto leftSecond = loadLanes (left + 8 * i + 4);
        const auto rightSecond = loadLanes (right + 8 * i + 4);

        // Interleaves the planes back into frames: lanes 0, 4, 1, 5 give L0 R0 L1 R1, and 2, 6, 3,
        // 7 below give L2 R2 L3 R3.
        const auto fourTimes0 = stage3.decimate (shuffleLanes<0, 4, 1, 5> (leftFirst, rightFirst));
        const auto fourTimes1 = stage3.decimate (shuffleLanes<2, 6, 3, 7> (leftFirst, rightFirst));
        const auto fourTimes2 = stage3.decimate (shuffleLanes<0, 4, 1, 5> (leftSecond, rightSecond));
        const auto fourTimes3 = stage3.decimate (shuffleLanes<2, 6, 3, 7> (leftSecond, rightSecond));

        // Only lanes 0 and 1 of a decimated vector hold the result, so two of them join into the
        // next stage's pair of frames.
        const auto twiceFirst = stage2.decimate (joinFrames (fourTimes0, fourTimes1));
        const auto twiceSecond = stage2.decimate (joinFrames (fourTimes2, fourTimes3));

        const auto hostRate = stage1.decimate (joinFrames (twiceFirst, twiceSecond));
        output[0][i] = hostRate[0];
        // For mono output[1] is null, so the write must not even be compiled in.
        if constexpr (numChannels == 2)
            output[1][i] = hostRate[1];
    }

    down3 = stage3;
    down2 = stage2;
    down1 = stage1;
}
} // namespace quillmote
