#include "ClipperBlock.h"

#include "CeilingClipper.h"

#include <cmath>

namespace quillmote
{
namespace
{
using ClipperKernel = float (*) (const float*, const float*, float*, int, const ClipperDetector&, float, float) noexcept;

/** The path's vector kernel, or none for the scalar path and paths this build has no kernel for. */
ClipperKernel clipperKernelFor (KernelPath path) noexcept
{
    switch (path)
    {
#if QUILLMOTE_X86_KERNELS
        case KernelPath::avx512:
            return clipBlockAvx512;
        case KernelPath::avx2:
            return clipBlockAvx2;
#endif
#if QUILLMOTE_NEON_KERNELS
        case KernelPath::neon:
            return clipBlockNeon;
#endif
        default:
            return nullptr;
    }
}
} // namespace

float clipBlock (KernelPath path, const float* input, const float* meanSquare, float* output, int numSamples, const ClipperDetector& detector, float ceiling, float innerCeiling) noexcept
{
    // The kernels assume both thresholds positive; anything else takes the reference, which answers 0.
    const auto kernel = clipperKernelFor (path);
    if (kernel != nullptr && ceiling > 0.0f && innerCeiling > 0.0f)
        return kernel (input, meanSquare, output, numSamples, detector, ceiling, innerCeiling);

    auto peak = 0.0f;
    for (int i = 0; i < numSamples; ++i)
    {
        peak = largerBranchFree (peak, std::abs (input[i]));
        output[i] = clipCurve (input[i], kneeHardness (meanSquare[i], detector.floor, detector.span), ceiling, innerCeiling);
    }
    return peak;
}
} // namespace quillmote
