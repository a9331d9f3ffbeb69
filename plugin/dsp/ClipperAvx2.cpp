// Built with AVX2 and FMA enabled for this file alone; only called on CPUs that have it.
#include "ClipperBlock.h"
#include "ClipperLanes.h"
#include "VectorIsa.h"

namespace quillmote
{
void clipBlockAvx2 (const float* input, const float* meanSquare, float* output, int numSamples, const ClipperDetector& detector, float ceiling, float innerCeiling) noexcept
{
    ClipperLanes<Avx2>::clipBlock (input, meanSquare, output, numSamples, detector, ceiling, innerCeiling);
}
} // namespace quillmote
