#pragma once

#include "CeilingClipper.h"

namespace quillmote
{
/** The ways a block of samples can go through the clipping curve. */
enum class ClipPath
{
    /** The plain scalar clipper, one sample at a time: runs on any CPU and is the reference. */
    scalar,
    /** Eight samples at a time with AVX2 and FMA. */
    avx2,
    /** Sixteen samples at a time with AVX-512. */
    avx512
};

/** The fastest path this CPU supports. */
ClipPath fastestClipPath() noexcept;

/** The fastest path, or the scalar one when the environment sets QUILLMOTE_FORCE_SCALAR (to anything but 0). */
ClipPath clipPathFromEnvironment() noexcept;

/** Whether this CPU can run the given path. */
bool supportsClipPath (ClipPath path) noexcept;

/** The clipping curve over a run of samples through the given path, each sample at the knee hardness its
    detector's mean square gives; the output may be the input. Every path gives the scalar clipper's result to
    within the power functions' accuracy. */
void clipBlock (ClipPath path, const float* input, const float* meanSquare, float* output, int numSamples, const ClipperDetector& detector, float ceiling, float innerCeiling) noexcept;

/** The vector kernels, each built for its own instruction set; callers go through clipBlock. */
void clipBlockAvx2 (const float* input, const float* meanSquare, float* output, int numSamples, const ClipperDetector& detector, float ceiling, float innerCeiling) noexcept;
void clipBlockAvx512 (const float* input, const float* meanSquare, float* output, int numSamples, const ClipperDetector& detector, float ceiling, float innerCeiling) noexcept;
} // namespace quillmote
