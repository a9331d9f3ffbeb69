// Built with AVX2 and FMA enabled for this file alone; only called on CPUs that have it.
#include "ClipperBlock.h"
#include "ClipperLanes.h"
#include "ShaperBlock.h"
#include "ShaperLanes.h"
#include "VectorIsa.h"

namespace quillmote
{
float clipBlockAvx2 (const float* input, const float* meanSquare, float* output, int numSamples, const ClipperDetector& detector, float ceiling, float innerCeiling) noexcept
{
    return ClipperLanes<Avx2>::clipBlock (input, meanSquare, output, numSamples, detector, ceiling, innerCeiling);
}

int shapeBandBlockAvx2 (float* samples, const float* keptBand, const float* driven, int numSamples, AdaaShaper& shaper, float amount,
                         double* secondIntegrals, double* quotients) noexcept
{
    return ShaperLanes<Avx2>::shapeBlock (samples, keptBand, driven, numSamples, shaper, amount, secondIntegrals, quotients);
}
} // namespace quillmote
