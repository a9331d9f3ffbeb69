/*
 * Clips a run of samples in the path's vector kernels, or one by one through clipCurve, at
 * hardnesses taken from mean squares the caller has already measured.
 */
#include "ClipperBlock.h"

#include "CeilingClipper.h"
#include "vector/VectorKernels.h"

#include <cmath>

namespace quillmote
{
float clipBlock (KernelPath path, const float* input, const float* meanSquare, float* output, int numSamples, const ClipperDetector& detector, float ceiling, float innerCeiling) noexcept
{
    // The kernels assume both thresholds positive; anything else takes the reference, which answers 0.
    const auto* kernels = vectorKernelsFor (path);
    if (kernels != nullptr && ceiling > 0.0f && innerCeiling > 0.0f)
        return kernels->clipBlock (input, meanSquare, output, numSamples, detector, ceiling, innerCeiling);

    auto peak = 0.0f;
    for (int i = 0; i < numSamples; ++i)
    {
        // The peak must be taken before the write below, which overwrites this input sample when
        // both pointers are the same.
        peak = largerBranchFree (peak, std::abs (input[i]));
        output[i] = clipCurve (input[i], kneeHardness (meanSquare[i], detector.floor, detector.span), ceiling, innerCeiling);
    }
    return peak;
}
} // namespace quillmote
