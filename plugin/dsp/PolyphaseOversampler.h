#pragma once

#include "FourLanes.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <vector>

namespace quillmote
{
/** One 2x half-band stage for two channels: the polyphase IIR low-pass of JUCE's oversampler (two branches of
    cascaded first-order allpass sections), with lanes 0 and 1 running the direct branch of channels 0 and 1 and
    lanes 2 and 3 their delayed branch. The delayed branch has at most one section fewer; its lanes skip that one. */
template <size_t directSections, size_t delayedSections>
struct HalfBandLanes
{
    static_assert (delayedSections <= directSections && directSections <= delayedSections + 1);

    std::array<FourLanes, directSections> alpha {};
    std::array<FourLanes, directSections> state {};

    /** Takes the coefficients from JUCE's own design, so that the response is that of its oversampler. */
    void design (float normalisedTransitionWidth, float stopbandDb);

    void reset() noexcept { state = {}; }

    /** One input per lane through both branches; returns the branches' outputs. */
    FourLanes filter (FourLanes input) noexcept
    {
        for (size_t n = 0; n < delayedSections; ++n)
            input = section (n, input);

        if constexpr (directSections > delayedSections)
            input = selectLanes (FourLaneBits { -1, -1, 0, 0 }, section (delayedSections, input), input);

        return input;
    }

private:
    FourLanes section (size_t n, FourLanes input) noexcept
    {
        // The expressions of JUCE's stage, term for term: a compiler that fuses multiply-adds fuses both alike.
        const auto output = alpha[n] * input + state[n];
        state[n] = input - alpha[n] * output;
        return output;
    }
};

/** Eight times the rate and back for one or two channels: three 2x stages with the same filters as
    juce::dsp::Oversampling<float> (half-band polyphase IIR, maximum quality) and, for finite input, the same output
    to within float rounding. Both channels and both branches of a stage run in one four-lane vector, and the stages
    between the host rate and the top rate keep the channels interleaved in frames. No latency is compensated. */
class PolyphaseOversampler
{
public:
    static constexpr size_t factor = 8;

    PolyphaseOversampler();

    /** Sizes the buffers for blocks of up to maximumBlockSize samples at the host rate, and resets. */
    void prepare (size_t maximumBlockSize);

    /** Zeroes every filter state. */
    void reset() noexcept;

    /** Brings the block's channels (the first two) up by eight into the oversampler's buffer and returns it;
        an empty block before prepare. */
    juce::dsp::AudioBlock<float> processSamplesUp (const juce::dsp::AudioBlock<const float>& block) noexcept;

    /** Brings the buffer that processSamplesUp returned back down into the block's channels (the first two). */
    void processSamplesDown (const juce::dsp::AudioBlock<float>& block) noexcept;

private:
    template <size_t numChannels>
    void upsample (const float* const* input, size_t numSamples) noexcept;
    template <size_t numChannels>
    void downsample (float* const* output, size_t numSamples) noexcept;

    // Coefficient counts of JUCE's designs for these widths and attenuations; design() checks them.
    HalfBandLanes<4, 3> up1;
    HalfBandLanes<3, 2> up2;
    HalfBandLanes<2, 2> up3;
    HalfBandLanes<2, 1> down3;
    HalfBandLanes<2, 2> down2;
    HalfBandLanes<3, 3> down1;
    // Each down stage's delayed branch, one sample late: channel 0 and 1.
    std::array<std::array<float, 2>, 3> downDelays {};

    // Two and four times the rate: frames of two channels, channel 0 first. Eight times: a plane per channel.
    std::vector<float> twiceRate;
    std::vector<float> fourTimesRate;
    std::vector<float> eightTimesRate[2];
    float* eightTimesChannels[2] {};
    size_t maximumBlockSize = 0;
};
} // namespace quillmote
