// Built with AVX-512 enabled for this file alone; only called on CPUs that have it.
#include "ClipperBlock.h"
#include "ClipperLanes.h"
#include "ShaperBlock.h"
#include "ShaperLanes.h"
#include "VectorIsa.h"

namespace quillmote
{
float clipBlockAvx512 (const float* input, const float* meanSquare, float* output, int numSamples, const ClipperDetector& detector, float ceiling, float innerCeiling) noexcept
{
    return ClipperLanes<Avx512>::clipBlock (input, meanSquare, output, numSamples, detector, ceiling, innerCeiling);
}

int shapeBandBlockAvx512 (float* samples, const float* keptBand, const float* driven, int numSamples, AdaaShaper& shaper, float amount,
                         double* secondIntegrals, double* quotients) noexcept
{
    return ShaperLanes<Avx512>::shapeBlock (samples, keptBand, driven, numSamples, shaper, amount, secondIntegrals, quotients);
}
} // namespace quillmote
