#include "ClipperBlock.h"

#include "CeilingClipper.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace quillmote
{
bool supportsClipPath (ClipPath path) noexcept
{
#if QUILLMOTE_VECTOR_CLIPPER
    // Each kernel is compiled for exactly these features (the AVX2 one fuses its multiply-adds).
    switch (path)
    {
        case ClipPath::avx512:
            return __builtin_cpu_supports ("avx512f");
        case ClipPath::avx2:
            return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
        case ClipPath::scalar:
            return true;
    }
    return false;
#else
    return path == ClipPath::scalar;
#endif
}

ClipPath fastestClipPath() noexcept
{
    for (const auto path : { ClipPath::avx512, ClipPath::avx2 })
        if (supportsClipPath (path))
            return path;

    return ClipPath::scalar;
}

ClipPath clipPathFromEnvironment() noexcept
{
    const auto* forceScalar = std::getenv ("QUILLMOTE_FORCE_SCALAR");
    if (forceScalar != nullptr && *forceScalar != '\0' && std::strcmp (forceScalar, "0") != 0)
        return ClipPath::scalar;

    return fastestClipPath();
}

void clipBlock (ClipPath path, const float* input, const float* meanSquare, float* output, int numSamples, const ClipperDetector& detector, float ceiling, float innerCeiling) noexcept
{
    // The kernels assume both thresholds positive; anything else takes the reference, which answers 0.
    const auto thresholdsPositive = ceiling > 0.0f && innerCeiling > 0.0f;

#if QUILLMOTE_VECTOR_CLIPPER
    if (thresholdsPositive && path == ClipPath::avx512)
        return clipBlockAvx512 (input, meanSquare, output, numSamples, detector, ceiling, innerCeiling);

    if (thresholdsPositive && path == ClipPath::avx2)
        return clipBlockAvx2 (input, meanSquare, output, numSamples, detector, ceiling, innerCeiling);
#else
    static_cast<void> (path);
    static_cast<void> (thresholdsPositive);
#endif

    for (int i = 0; i < numSamples; ++i)
        output[i] = clipCurve (input[i], kneeHardness (meanSquare[i], detector.floor, detector.span), ceiling, innerCeiling);
}
} // namespace quillmote
