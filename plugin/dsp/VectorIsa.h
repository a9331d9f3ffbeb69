#pragma once

// The vector types and fused multiply-adds of each instruction set the clipper has kernels for. A file sees the
// sets it is compiled for and no others.

#include <immintrin.h>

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
    using HalfFloats = float __attribute__ ((vector_size (16)));
    using HalfBits = int __attribute__ ((vector_size (16)));

    static Floats multiplyAdd (Floats a, Floats b, Floats c) noexcept { return _mm256_fmadd_ps (a, b, c); }
    static Doubles multiplyAdd (Doubles a, Doubles b, Doubles c) noexcept { return _mm256_fmadd_pd (a, b, c); }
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
    using HalfFloats = float __attribute__ ((vector_size (32)));
    using HalfBits = int __attribute__ ((vector_size (32)));

    static Floats multiplyAdd (Floats a, Floats b, Floats c) noexcept { return _mm512_fmadd_ps (a, b, c); }
    static Doubles multiplyAdd (Doubles a, Doubles b, Doubles c) noexcept { return _mm512_fmadd_pd (a, b, c); }
};
#endif
} // namespace
} // namespace quillmote
