#pragma once

#include <cstddef>

namespace quillmote
{
/** A second-order filter's coefficients as JUCE's IIR filter keeps them, a0 divided out. */
struct HighPassCoefficients
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
};

/** One channel's filter state, in the transposed direct form II JUCE's IIR filter uses. */
struct HighPassState
{
    double v1 = 0.0, v2 = 0.0;
};

/** One sample through the filter, in double precision: the same operations in the same order as JUCE's IIR filter
    of second order, so that the two agree bit for bit. */
inline float highPassSample (float sample, HighPassState& state, const HighPassCoefficients& c) noexcept
{
    const double input = sample;
    const auto output = (input * c.b0) + state.v1;
    state.v1 = (input * c.b1) - (output * c.a1) + state.v2;
    state.v2 = (input * c.b2) - (output * c.a2);
    return static_cast<float> (output);
}

/** The filter over numChannels channels (one or two) in place, the channels advancing together: each channel's
    recursion waits on its own last result, and in one loop the two wait side by side. */
template <size_t numChannels>
void highPassChannels (float* const* channels, HighPassState* states, size_t numSamples, const HighPassCoefficients& coefficients) noexcept
{
    // Local copies stay in registers; the stores to the samples would otherwise force a reload each time.
    const auto c = coefficients;
    HighPassState local[numChannels];
    for (size_t ch = 0; ch < numChannels; ++ch)
        local[ch] = states[ch];

    for (size_t i = 0; i < numSamples; ++i)
        for (size_t ch = 0; ch < numChannels; ++ch)
            channels[ch][i] = highPassSample (channels[ch][i], local[ch], c);

    for (size_t ch = 0; ch < numChannels; ++ch)
        states[ch] = local[ch];
}
} // namespace quillmote
