#pragma once

// The colour stage's shaping over a channel's run of samples, several samples to a vector. The anti-aliasing's
// history is a delay line of inputs, not a recursion: each output is a function of this input and the two before
// it, so whole runs can be worked out side by side with exactly the operations, and so exactly the results, of the
// sample-by-sample shaper. Only the kernel files include this, each compiled for its own instruction set.

#include "ColourStage.h"

#include <cstring>

namespace quillmote
{
namespace
{
template <typename Isa>
struct ShaperLanes
{
    using Doubles = typename Isa::Doubles;
    using HalfFloats = typename Isa::HalfFloats;
    static constexpr int width = sizeof (Doubles) / sizeof (double);

    /** See shapeBandBlock: the samples that fill whole vectors, leaving the shaper's history as they leave it.
        Returns how many it took; the caller shapes the rest sample by sample, so that no scalar code is compiled
        here for this instruction set. driven[-2] and driven[-1] hold the shaper's two previous inputs;
        secondIntegrals and quotients have room for numSamples values after one slot for the previous one. */
    static int shapeBlock (float* samples, const float* keptBand, const float* driven, int numSamples, AdaaShaper& shaper, float amount,
                            double* secondIntegrals, double* quotients) noexcept
    {
        const auto vectorEnd = numSamples - numSamples % width;
        const auto polynomialWeight = Doubles {} + static_cast<double> (shaper.amount);

        secondIntegrals[-1] = shaper.prevF2;
        quotients[-1] = shaper.prevD1;

        // Each pass needs the previous sample's result from the one before, so they run one after the other.
        for (int i = 0; i < vectorEnd; i += width)
            store (secondIntegrals + i, shaperCurveSecondIntegral (Isa::loadWidened (driven + i), polynomialWeight));

        for (int i = 0; i < vectorEnd; i += width)
            store (quotients + i, firstQuotient (Isa::loadWidened (driven + i), Isa::loadWidened (driven + i - 1), load (secondIntegrals + i), load (secondIntegrals + i - 1), polynomialWeight));

        for (int i = 0; i < vectorEnd; i += width)
        {
            const auto input = Isa::loadWidened (driven + i);
            const auto previousInput = Isa::loadWidened (driven + i - 1);
            const auto inputTwoBack = Isa::loadWidened (driven + i - 2);
            auto output = outputOfDistantInputs (input, inputTwoBack, load (quotients + i), load (quotients + i - 1));

            const auto apart = magnitudeOf (input - inputTwoBack) >= adaaTolerance;
            if (! Isa::allSet (apart))
                output = apart ? output : outputOfCloseInputs (input, previousInput, inputTwoBack, load (secondIntegrals + i - 1), polynomialWeight);

            mix (samples + i, keptBand + i, driven + i, Isa::narrow (output), amount);
        }

        // The history as the sample-by-sample shaper leaves it; the inputs are floats widened, so exact in float.
        if (vectorEnd > 0)
            shaper = { shaper.amount, driven[vectorEnd - 1], driven[vectorEnd - 2], secondIntegrals[vectorEnd - 1], quotients[vectorEnd - 1] };

        return vectorEnd;
    }

private:
    static Doubles load (const double* source) noexcept
    {
        Doubles values;
        std::memcpy (&values, source, sizeof (values));
        return values;
    }

    static void store (double* destination, Doubles values) noexcept { std::memcpy (destination, &values, sizeof (values)); }

    static HalfFloats loadFloats (const float* source) noexcept
    {
        HalfFloats values;
        std::memcpy (&values, source, sizeof (values));
        return values;
    }

    /** The stage's arithmetic after the shaper, lane by lane; samples hold the band and take the result. */
    static void mix (float* samples, const float* keptBand, const float* driven, HalfFloats shaped, float amount) noexcept
    {
        const auto result = mixShapedBand (shaped, loadFloats (driven), loadFloats (samples), loadFloats (keptBand), amount);
        std::memcpy (samples, &result, sizeof (result));
    }
};
} // namespace
} // namespace quillmote
