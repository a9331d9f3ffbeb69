#include "PolyphaseOversampler.h"

namespace quillmote
{
template <size_t directSections, size_t delayedSections>
void HalfBandLanes<directSections, delayedSections>::design (float normalisedTransitionWidth, float stopbandDb)
{
    const auto structure = juce::dsp::FilterDesign<float>::designIIRLowpassHalfBandPolyphaseAllpassMethod (normalisedTransitionWidth, stopbandDb);
    // The delayed branch starts with its plain delay, which the polyphase structure itself provides.
    jassert (structure.directPath.size() == static_cast<int> (directSections) && structure.delayedPath.size() == static_cast<int> (delayedSections) + 1);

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
    down1.design (0.06f, -75.0f);
    up2.design (0.10f, -80.0f);
    down2.design (0.12f, -65.0f);
    up3.design (0.10f, -70.0f);
    down3.design (0.12f, -55.0f);
}

void PolyphaseOversampler::prepare (size_t newMaximumBlockSize)
{
    maximumBlockSize = newMaximumBlockSize;
    twiceRate.assign (2 * 2 * maximumBlockSize, 0.0f);
    fourTimesRate.assign (2 * 4 * maximumBlockSize, 0.0f);
    for (size_t channel = 0; channel < 2; ++channel)
    {
        eightTimesRate[channel].assign (factor * maximumBlockSize, 0.0f);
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
    downDelays = {};
}

juce::dsp::AudioBlock<float> PolyphaseOversampler::processSamplesUp (const juce::dsp::AudioBlock<const float>& block) noexcept
{
    const auto numChannels = juce::jmin (block.getNumChannels(), size_t { 2 });
    const auto numSamples = juce::jmin (block.getNumSamples(), maximumBlockSize);
    if (maximumBlockSize == 0 || numChannels == 0)
        return {};

    const float* input[2] { block.getChannelPointer (0), numChannels > 1 ? block.getChannelPointer (1) : nullptr };
    if (numChannels == 2)
        upsample<2> (input, numSamples);
    else
        upsample<1> (input, numSamples);

    return { eightTimesChannels, numChannels, factor * numSamples };
}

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
/** Frame i of interleaved two-channel samples twice, for both branches of a stage. */
FourLanes frameForBothBranches (const float* frames, size_t i) noexcept
{
    return makeLanes (frames[2 * i], frames[2 * i + 1], frames[2 * i], frames[2 * i + 1]);
}

/** A down stage's output from its branches' outputs: the direct branch plus the delayed branch's previous output,
    halved, per channel; then the delayed branch's output waits for the next sample. */
void combineBranches (FourLanes branches, std::array<float, 2>& delays, float& left, float& right) noexcept
{
    left = (delays[0] + branches[0]) * 0.5f;
    right = (delays[1] + branches[1]) * 0.5f;
    delays = { branches[2], branches[3] };
}
} // namespace

template <size_t numChannels>
void PolyphaseOversampler::upsample (const float* const* input, size_t numSamples) noexcept
{
    // Local copies, so that the states stay in registers. A missing second channel reads silence, which leaves its
    // states at rest.
    auto stage1 = up1;
    auto* twice = twiceRate.data();
    for (size_t i = 0; i < numSamples; ++i)
    {
        const auto left = input[0][i];
        const auto right = numChannels == 2 ? input[1][i] : 0.0f;
        storeLanes (twice + 4 * i, stage1.filter (makeLanes (left, right, left, right)));
    }
    up1 = stage1;

    auto stage2 = up2;
    auto* fourTimes = fourTimesRate.data();
    for (size_t i = 0; i < 2 * numSamples; ++i)
        storeLanes (fourTimes + 4 * i, stage2.filter (frameForBothBranches (twice, i)));
    up2 = stage2;

    auto stage3 = up3;
    auto* left = eightTimesChannels[0];
    auto* right = eightTimesChannels[1];
    for (size_t i = 0; i < 4 * numSamples; ++i)
    {
        const auto branches = stage3.filter (frameForBothBranches (fourTimes, i));
        left[2 * i] = branches[0];
        right[2 * i] = branches[1];
        left[2 * i + 1] = branches[2];
        right[2 * i + 1] = branches[3];
    }
    up3 = stage3;
}

template <size_t numChannels>
void PolyphaseOversampler::downsample (float* const* output, size_t numSamples) noexcept
{
    auto stage3 = down3;
    auto delays3 = downDelays[2];
    const auto* left = eightTimesChannels[0];
    const auto* right = eightTimesChannels[1];
    auto* fourTimes = fourTimesRate.data();
    for (size_t i = 0; i < 4 * numSamples; ++i)
    {
        const auto branches = stage3.filter (makeLanes (left[2 * i], right[2 * i], left[2 * i + 1], right[2 * i + 1]));
        combineBranches (branches, delays3, fourTimes[2 * i], fourTimes[2 * i + 1]);
    }
    down3 = stage3;
    downDelays[2] = delays3;

    auto stage2 = down2;
    auto delays2 = downDelays[1];
    auto* twice = twiceRate.data();
    for (size_t i = 0; i < 2 * numSamples; ++i)
        combineBranches (stage2.filter (loadLanes (fourTimes + 4 * i)), delays2, twice[2 * i], twice[2 * i + 1]);
    down2 = stage2;
    downDelays[1] = delays2;

    auto stage1 = down1;
    auto delays1 = downDelays[0];
    for (size_t i = 0; i < numSamples; ++i)
    {
        float leftOut, rightOut;
        combineBranches (stage1.filter (loadLanes (twice + 4 * i)), delays1, leftOut, rightOut);
        output[0][i] = leftOut;
        if constexpr (numChannels == 2)
            output[1][i] = rightOut;
    }
    down1 = stage1;
    downDelays[0] = delays1;
}
} // namespace quillmote
