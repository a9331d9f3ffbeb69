#pragma once

#include "CeilingClipper.h"
#include "vector/KernelPath.h"

namespace quillmote
{
/** The clipping curve over a run of samples through the given path, each sample at the knee hardness its
    detector's mean square gives; the output may be the input. Every path gives the scalar clipper's result to
    within the power functions' accuracy. Returns the largest magnitude among the input samples. */
float clipBlock (KernelPath path, const float* input, const float* meanSquare, float* output, int numSamples, const ClipperDetector& detector, float ceiling, float innerCeiling) noexcept;

} // namespace quillmote
