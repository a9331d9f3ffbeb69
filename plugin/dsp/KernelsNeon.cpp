// Advanced SIMD is part of every ARM64 CPU, so this file is built for the baseline like the rest of the plug-in.
#include "ClipperBlock.h"
#include "ClipperLanes.h"
#include "ShaperBlock.h"
#include "ShaperLanes.h"
#include "VectorIsa.h"

namespace quillmote
{
float clipBlockNeon (const float* input, const float* meanSquare, float* output, int numSamples, const ClipperDetector& detector, float ceiling, float innerCeiling) noexcept
{
    return ClipperLanes<Neon>::clipBlock (input, meanSquare, output, numSamples, detector, ceiling, innerCeiling);
}

int shapeBandBlockNeon (float* samples, const float* keptBand, const float* driven, int numSamples, AdaaShaper& shaper, float amount,
                        double* secondIntegrals, double* quotients) noexcept
{
    return ShaperLanes<Neon>::shapeBlock (samples, keptBand, driven, numSamples, shaper, amount, secondIntegrals, quotients);
}
} // namespace quillmote
