// The clipper's and the colour shaper's vector kernels, compiled once for each instruction set below by Highway's
// foreach_target (this file includes itself through it), and the table the callers reach them by.

// Only instruction sets with fused multiply-adds get kernels (the lane headers skip the rest): on x86-64, AVX2 and
// AVX-512; on ARM64, NEON and SVE. SSSE3 and SSE4 would only cost compile time; the SVE variants for fixed widths
// and SVE2 would run the same code as SVE.
#define HWY_DISABLED_TARGETS (HWY_SSSE3 | HWY_SSE4 | HWY_SVE_256 | HWY_SVE2 | HWY_SVE2_128)

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "dsp/vector/VectorKernels.cpp"
#include <hwy/foreach_target.h> // must come before highway.h

#include "ClipperLanes-inl.h"
#include "ShaperLanes-inl.h"

#include <hwy/highway.h>

#include <cstring>

#if HWY_NATIVE_FMA
HWY_BEFORE_NAMESPACE();
namespace quillmote::HWY_NAMESPACE
{
/** Any count of values through a function of one vector: whole vectors, then the rest in a padded one. */
template <typename Function>
HWY_INLINE void eachVector (const float* input, float* output, int count, Function&& function)
{
    const FloatTag floats;
    const auto width = static_cast<int> (hn::Lanes (floats));
    auto i = 0;
    for (; i + width <= count; i += width)
        hn::StoreU (function (hn::LoadU (floats, input + i)), floats, output + i);

    if (i < count)
    {
        HWY_ALIGN float padded[hn::MaxLanes (floats)];
        hn::Store (hn::Set (floats, 1.0f), floats, padded);
        std::memcpy (padded, input + i, sizeof (float) * static_cast<size_t> (count - i));
        hn::Store (function (hn::Load (floats, padded)), floats, padded);
        std::memcpy (output + i, padded, sizeof (float) * static_cast<size_t> (count - i));
    }
}

void ratioPowers (const float* ratios, float exponent, float* powers, int count) noexcept
{
    eachVector (ratios, powers, count, [exponent] (Floats ratio) { return ratioPower (ratio, hn::Set (FloatTag {}, exponent)); });
}

void rootPowers (const float* sums, float exponent, float* roots, int count) noexcept
{
    eachVector (sums, roots, count, [exponent] (Floats sum) { return rootPower (sum, hn::Set (FloatTag {}, exponent)); });
}

constexpr VectorKernels kernels { HWY_TARGET, clipBlock, shapeBandBlock, ratioPowers, rootPowers };
} // namespace quillmote::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();
#endif

#if HWY_ONCE
namespace quillmote
{
const VectorKernels* vectorKernelsFor ([[maybe_unused]] KernelPath path) noexcept
{
 #if HWY_TARGETS & HWY_AVX3
    if (path == KernelPath::avx512)
        return &N_AVX3::kernels;
 #endif
 #if HWY_TARGETS & HWY_AVX2
    if (path == KernelPath::avx2)
        return &N_AVX2::kernels;
 #endif
 #if HWY_TARGETS & HWY_NEON
    if (path == KernelPath::neon)
        return &N_NEON::kernels;
 #endif
 #if HWY_TARGETS & HWY_SVE
    if (path == KernelPath::sve)
        return &N_SVE::kernels;
 #endif
    return nullptr;
}
} // namespace quillmote
#endif
