#pragma once

#include "dsp/CeilingClipper.h"
#include "dsp/ColourStage.h"
#include "KernelPath.h"

#include <cstdint>

namespace quillmote
{
/** The smallest ratio the vector kernels' power takes. Below it, any exponent of 4 or more gives a power under
    2^-28, which vanishes when added to 1; the clipper raises smaller ratios to it without changing a single root. */
inline constexpr float smallestPowerRatio = 0.0078125f; // 2^-7

/** One instruction set's vector kernels, all built from one source (VectorKernels.cpp). */
struct VectorKernels
{
    /** Highway's bit for the instruction set they were built for (HWY_AVX2 and so on), to ask the CPU about. */
    int64_t highwayTarget;

    /** See clipBlock; takes only positive thresholds. */
    float (*clipBlock) (const float* input, const float* meanSquare, float* output, int numSamples, const ClipperDetector& detector, float ceiling,
                        float innerCeiling) noexcept;

    /** See shapeBandBlock: shapes the samples that fill whole vectors and returns how many; secondIntegrals and
        quotients point one slot into the scratch. */
    int (*shapeBandBlock) (float* samples, const float* keptBand, const float* driven, int numSamples, AdaaShaper& shaper, float amount,
                           double* secondIntegrals, double* quotients) noexcept;

    /** The clipper's powers over arrays, for the tests: ratio^exponent for ratios from smallestPowerRatio to 1, and
        sum^exponent for sums from 1 to 2 and small exponents. */
    void (*ratioPowers) (const float* ratios, float exponent, float* powers, int count) noexcept;
    void (*rootPowers) (const float* sums, float exponent, float* roots, int count) noexcept;
};

/** The path's kernels, or nullptr for the scalar path and for paths this build has none for. Whether the CPU can
    run them is supportsKernelPath's question. */
const VectorKernels* vectorKernelsFor (KernelPath path) noexcept;
} // namespace quillmote
