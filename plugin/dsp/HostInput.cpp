/*
 * Bounds a buffer sample by sample, keeping no state.
 */
#include "HostInput.h"

#include <algorithm>
#include <cmath>

namespace quillmote
{
void sanitiseInput (float* samples, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        const auto sample = samples[i];
        // Clamping alone would let NaN through and turn infinities into peaks at the limit.
        samples[i] = std::isfinite (sample) ? std::clamp (sample, -maxInputMagnitude, maxInputMagnitude) : 0.0f;
    }
}
} // namespace quillmote
