#pragma once

#include "vector/FourLanes.h"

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

/** A 2x half-band stage on the way down: two frames of two channels in, one frame out, the delayed branch's output
    waiting one sample as in JUCE's stage. */
template <size_t directSections, size_t delayedSections>
struct HalfBandDecimator
{
    HalfBandLanes<directSections, delayedSections> halfBand;
    /** The branches' previous outputs; lanes 2 and 3 hold the delayed branch's. */
    FourLanes previous {};

    void design (float normalisedTransitionWidth, float stopbandDb) { halfBand.design (normalisedTransitionWidth, stopbandDb); }

    void reset() noexcept
    {
        halfBand.reset();
        previous = FourLanes {};
    }

    /** An even frame in lanes 0 and 1 and the odd frame after it in lanes 2 and 3; returns the frame at half the rate
        in lanes 0 and 1. */
    FourLanes decimate (FourLanes frames) noexcept
    {
        const auto branches = halfBand.filter (frames);
        const auto output = (shuffleLanes<2, 3, 2, 3> (previous, previous) + branches) * broadcastLanes (0.5f);
        previous = branches;
        return output;
    }
};

/** Eight times the rate and back for one or two channels: three 2x stages with the same filters as
    juce::dsp::Oversampling<float> (half-band polyphase IIR, maximum quality) and, for finite input, the same output
    to within float rounding. Both channels and both branches of a stage run in one four-lane vector, and each host
    sample goes through all three stages in one loop, so that their recursions overlap and the frames between the
    stages never leave the registers. No latency is compensated. */
class PolyphaseOversampler
{
public:
    static constexpr size_t factor = 8;

    PolyphaseOversampler();

    /** Sizes the buffer for blocks of up to maximumBlockSize samples at the host rate, and resets. */
    void prepare (size_t maximumBlockSize);

    /** Zeroes every filter state. */
    void reset() noexcept;

    /** Brings the block's channels (the first two) up by eight into the oversampler's buffer and returns it;
        an empty block before prepare. Blocks longer than the prepared size are cut to it. */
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
    HalfBandDecimator<2, 1> down3;
    HalfBandDecimator<2, 2> down2;
    HalfBandDecimator<3, 3> down1;

    // Eight times the rate, a plane per channel.
    std::vector<float> eightTimesRate[2];
    float* eightTimesChannels[2] {};
    size_t maximumBlockSize = 0;
};
} // namespace quillmote
