#include "ClipperBlock.h"

#include "CeilingClipper.h"

#include <cmath>

namespace quillmote
{
float clipBlock (KernelPath path, const float* input, const float* meanSquare, float* output, int numSamples, const ClipperDetector& detector, float ceiling, float innerCeiling) noexcept
{
    // The kernels assume both thresholds positive; anything else takes the reference, which answers 0.
    const auto thresholdsPositive = ceiling > 0.0f && innerCeiling > 0.0f;

#if QUILLMOTE_VECTOR_KERNELS
    if (thresholdsPositive && path == KernelPath::avx512)
        return clipBlockAvx512 (input, meanSquare, output, numSamples, detector, ceiling, innerCeiling);

    if (thresholdsPositive && path == KernelPath::avx2)
        return clipBlockAvx2 (input, meanSquare, output, numSamples, detector, ceiling, innerCeiling);
#else
    static_cast<void> (path);
    static_cast<void> (thresholdsPositive);
#endif

    auto peak = 0.0f;
    for (int i = 0; i < numSamples; ++i)
    {
        peak = largerBranchFree (peak, std::abs (input[i]));
        output[i] = clipCurve (input[i], kneeHardness (meanSquare[i], detector.floor, detector.span), ceiling, innerCeiling);
    }
    return peak;
}
} // namespace quillmote
