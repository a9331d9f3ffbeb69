/*
 * Gives kernel templates such as ShaperLanes one set of names for vector types, loads, conversions
 * and mask tests, so that the same template body compiles for AVX2, AVX-512 or NEON. Floats and
 * Bits fill a register, Doubles hold half as many lanes, and HalfFloats match Doubles lane for
 * lane. Work in double precision widens a Floats vector through lowerHalf and upperHalf and
 * returns through join. The unnamed namespace gives every including file its own copies, so code
 * built for one instruction set is not merged into a file built for another.
 */
#pragma once

// The vector types and fused multiply-adds of each instruction set the clipper has kernels for. A file sees the
// sets it is compiled for and no others.

#if defined(__x86_64__) || defined(__i386__)
 #include <immintrin.h>
#elif defined(__aarch64__)
 #include <arm_neon.h>
#endif

namespace quillmote
{
namespace
{
#if defined(__AVX2__) && defined(__FMA__)
/** Eight float lanes in AVX2 registers. */
struct Avx2
{
    using Floats = float __attribute__ ((vector_size (32)));
    using Bits = int __attribute__ ((vector_size (32)));
    using Doubles = double __attribute__ ((vector_size (32)));
    using Bits64 = long long __attribute__ ((vector_size (32)));

    // a * b + c with a single rounding, so results can differ in the last bit from a separate
    // multiply and add.
    static Floats multiplyAdd (Floats a, Floats b, Floats c) noexcept { return _mm256_fmadd_ps (a, b, c); }
    static Doubles multiplyAdd (Doubles a, Doubles b, Doubles c) noexcept { return _mm256_fmadd_pd (a, b, c); }

    using HalfFloats = float __attribute__ ((vector_size (16)));

    // movemask gathers the sign bit of each lane, so eight set lanes give 0xff; the masks have to
    // be comparison results, all ones or all zeros per lane.
    static bool allSet (Bits mask) noexcept { return _mm256_movemask_ps ((__m256) mask) == 0xff; }
    // The parameter type is taken from a comparison of Doubles, so it is whatever integer vector
    // the compiler yields for one. Four lanes give 0xf.
    static bool allSet (decltype (Doubles {} < Doubles {}) mask) noexcept { return _mm256_movemask_pd ((__m256d) mask) == 0xf; }

    // Reads four floats from any address; ShaperLanes relies on that when it loads from one or two
    // samples before the current one. Widening is exact.
    static Doubles loadWidened (const float* source) noexcept { return _mm256_cvtps_pd (_mm_loadu_ps (source)); }
    // Rounds each double to float, the step where precision is given up.
    static HalfFloats narrow (Doubles v) noexcept { return _mm256_cvtpd_ps (v); }

    static Doubles lowerHalf (Floats v) noexcept { return _mm256_cvtps_pd (_mm256_castps256_ps128 (v)); }
    // Lanes 4 to 7; lowerHalf takes lanes 0 to 3.
    static Doubles upperHalf (Floats v) noexcept { return _mm256_cvtps_pd (_mm256_extractf128_ps (v, 1)); }
    // Converts by value, not by bit pattern, and exactly, since a double holds every 32-bit
    // integer.
    static Doubles lowerHalf (Bits v) noexcept { return _mm256_cvtepi32_pd (_mm256_castsi256_si128 ((__m256i) v)); }
    static Doubles upperHalf (Bits v) noexcept { return _mm256_cvtepi32_pd (_mm256_extracti128_si256 ((__m256i) v, 1)); }

    /** Both halves rounded to float, side by side. */
    static Floats join (Doubles lower, Doubles upper) noexcept
    {
        // The cast leaves the upper 128 bits undefined until the insert fills them.
        return _mm256_insertf128_ps (_mm256_castps128_ps256 (_mm256_cvtpd_ps (lower)), _mm256_cvtpd_ps (upper), 1);
    }
};
#endif

#if defined(__AVX512F__)
/** Sixteen float lanes in AVX-512 registers. */
struct Avx512
{
    using Floats = float __attribute__ ((vector_size (64)));
    using Bits = int __attribute__ ((vector_size (64)));
    using Doubles = double __attribute__ ((vector_size (64)));
    using Bits64 = long long __attribute__ ((vector_size (64)));

    static Floats multiplyAdd (Floats a, Floats b, Floats c) noexcept { return _mm512_fmadd_ps (a, b, c); }
    static Doubles multiplyAdd (Doubles a, Doubles b, Doubles c) noexcept { return _mm512_fmadd_pd (a, b, c); }

    using HalfFloats = float __attribute__ ((vector_size (32)));

    // AVX-512 tests yield a bit mask with a bit for each nonzero lane, here sixteen; the mask is
    // tested against itself.
    static bool allSet (Bits mask) noexcept { return _mm512_test_epi32_mask ((__m512i) mask, (__m512i) mask) == 0xffff; }
    // Eight double lanes, hence 0xff.
    static bool allSet (decltype (Doubles {} < Doubles {}) mask) noexcept { return _mm512_test_epi64_mask ((__m512i) mask, (__m512i) mask) == 0xff; }

    static Doubles loadWidened (const float* source) noexcept { return _mm512_cvtps_pd (_mm256_loadu_ps (source)); }
    static HalfFloats narrow (Doubles v) noexcept { return _mm512_cvtpd_ps (v); }

    static Doubles lowerHalf (Floats v) noexcept { return _mm512_cvtps_pd (_mm512_castps512_ps256 (v)); }
    // Goes through a double view because AVX-512F can extract 256 bits only as four 64-bit lanes;
    // the float form needs the DQ extension, which the guard above does not ask for. The casts
    // change no bits.
    static Doubles upperHalf (Floats v) noexcept { return _mm512_cvtps_pd (_mm256_castpd_ps (_mm512_extractf64x4_pd ((__m512d) v, 1))); }
    static Doubles lowerHalf (Bits v) noexcept { return _mm512_cvtepi32_pd (_mm512_castsi512_si256 ((__m512i) v)); }
    static Doubles upperHalf (Bits v) noexcept { return _mm512_cvtepi32_pd (_mm512_extracti64x4_epi64 ((__m512i) v, 1)); }

    /** Both halves rounded to float, side by side. */
    static Floats join (Doubles lower, Doubles upper) noexcept
    {
        const auto lowerFloats = _mm512_castps256_ps512 (_mm512_cvtpd_ps (lower));
        // The insert uses 64-bit lanes for the same reason as the extract in upperHalf, and
        // overwrites the half that the widening cast left undefined.
        return (Floats) _mm512_insertf64x4 ((__m512d) lowerFloats, _mm256_castps_pd (_mm512_cvtpd_ps (upper)), 1);
    }
};
#endif

#if defined(__aarch64__)
/** Four float lanes in Advanced SIMD (NEON) registers, which every ARM64 CPU has. */
struct Neon
{
    using Floats = float __attribute__ ((vector_size (16)));
    using Bits = int __attribute__ ((vector_size (16)));
    using Doubles = double __attribute__ ((vector_size (16)));
    using Bits64 = long long __attribute__ ((vector_size (16)));

    // The NEON intrinsic takes the addend first, so c leads to give a * b + c; passing a, b, c in
    // order would compute a + b * c.
    static Floats multiplyAdd (Floats a, Floats b, Floats c) noexcept { return vfmaq_f32 (c, a, b); }
    static Doubles multiplyAdd (Doubles a, Doubles b, Doubles c) noexcept { return vfmaq_f64 (c, a, b); }

    using HalfFloats = float __attribute__ ((vector_size (8)));

    // A lane of a mask is all ones or all zeros, so its smallest 32-bit piece tells, whatever the lane's width.
    static bool allSet (Bits mask) noexcept { return vminvq_u32 ((uint32x4_t) mask) != 0; }
    // Each double lane is seen as two 32-bit pieces, so one false lane puts zeros among the four
    // and the minimum becomes 0.
    static bool allSet (decltype (Doubles {} < Doubles {}) mask) noexcept { return vminvq_u32 ((uint32x4_t) mask) != 0; }

    // Reads just two floats, the number of double lanes here.
    static Doubles loadWidened (const float* source) noexcept { return vcvt_f64_f32 (vld1_f32 (source)); }
    static HalfFloats narrow (Doubles v) noexcept { return vcvt_f32_f64 (v); }

    static Doubles lowerHalf (Floats v) noexcept { return vcvt_f64_f32 (vget_low_f32 (v)); }
    static Doubles upperHalf (Floats v) noexcept { return vcvt_high_f64_f32 (v); }
    // Widens to 64-bit integers first, because the vector conversion to double takes lanes of that
    // size; both steps are exact.
    static Doubles lowerHalf (Bits v) noexcept { return vcvtq_f64_s64 (vmovl_s32 (vget_low_s32 (v))); }
    static Doubles upperHalf (Bits v) noexcept { return vcvtq_f64_s64 (vmovl_high_s32 (v)); }

    /** Both halves rounded to float, side by side. */
    static Floats join (Doubles lower, Doubles upper) noexcept { return vcvt_high_f32_f64 (vcvt_f32_f64 (lower), upper); }
};
#endif
} // namespace
} // namespace quillmote
