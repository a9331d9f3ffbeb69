#pragma once

// Why not Highway, as the vector kernels use: the oversampler runs at the build's baseline, where Highway 1.0 (Debian
// 12's) has no 128-bit x86 target. Under GCC 12.2 the static target is HWY_SCALAR, one lane, so a four-float tag does
// not compile; forcing HWY_EMU128 compiles and gives the same output bit for bit, but at 439 instructions per host
// sample up and 555 down (callgrind, x86-64) against these lanes' 154 and 155, and 4.3 times the time. Raising the
// baseline to SSSE3 would still cost 159 and 170. On ARM64 (NEON) both forms compile to the same loops, 102-104
// instructions.

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE__) || defined(_M_X64)
 #include <xmmintrin.h>
#endif

// Four floats in one 16-byte register: SSE on x86-64, NEON on ARM, through the compiler's generic vector
// extensions, so that one source serves every target. Compilers without them (MSVC) get the same operations lane by
// lane.
#ifndef QUILLMOTE_GENERIC_VECTORS
 #if defined(__GNUC__) || defined(__clang__)
  #define QUILLMOTE_GENERIC_VECTORS 1
 #else
  #define QUILLMOTE_GENERIC_VECTORS 0
 #endif
#endif

namespace quillmote
{
#if QUILLMOTE_GENERIC_VECTORS
using FourLanes = float __attribute__ ((vector_size (16)));
using FourLaneBits = std::int32_t __attribute__ ((vector_size (16)));

inline FourLanes makeLanes (float a, float b, float c, float d) noexcept { return FourLanes { a, b, c, d }; }

/** Lanes where mask is set from ifSet, the others from otherwise, bit for bit. */
inline FourLanes selectLanes (FourLaneBits mask, FourLanes ifSet, FourLanes otherwise) noexcept
{
    return (FourLanes) (((FourLaneBits) ifSet & mask) | ((FourLaneBits) otherwise & ~mask));
}
#else
struct FourLanes
{
    float lane[4];

    float operator[] (int i) const noexcept { return lane[i]; }
};

struct FourLaneBits
{
    std::int32_t lane[4];
};

inline FourLanes makeLanes (float a, float b, float c, float d) noexcept { return FourLanes { { a, b, c, d } }; }

template <typename Operation>
FourLanes eachLane (FourLanes a, FourLanes b, Operation operation) noexcept
{
    return makeLanes (operation (a.lane[0], b.lane[0]), operation (a.lane[1], b.lane[1]), operation (a.lane[2], b.lane[2]), operation (a.lane[3], b.lane[3]));
}

inline FourLanes operator+ (FourLanes a, FourLanes b) noexcept { return eachLane (a, b, [] (float x, float y) { return x + y; }); }
inline FourLanes operator- (FourLanes a, FourLanes b) noexcept { return eachLane (a, b, [] (float x, float y) { return x - y; }); }
inline FourLanes operator* (FourLanes a, FourLanes b) noexcept { return eachLane (a, b, [] (float x, float y) { return x * y; }); }

inline FourLanes selectLanes (FourLaneBits mask, FourLanes ifSet, FourLanes otherwise) noexcept
{
    auto result = otherwise;
    for (int i = 0; i < 4; ++i)
        if (mask.lane[i] != 0)
            result.lane[i] = ifSet.lane[i];
    return result;
}
#endif

/** Four lanes picked from x (indices 0 to 3) and y (4 to 7). */
template <int a, int b, int c, int d>
FourLanes shuffleLanes (FourLanes x, FourLanes y) noexcept
{
#if defined(__clang__)
    return __builtin_shufflevector (x, y, a, b, c, d);
#elif QUILLMOTE_GENERIC_VECTORS
    return __builtin_shuffle (x, y, FourLaneBits { a, b, c, d });
#else
    const float both[8] { x[0], x[1], x[2], x[3], y[0], y[1], y[2], y[3] };
    return makeLanes (both[a], both[b], both[c], both[d]);
#endif
}

/** Each lane's magnitude: its sign bit cleared, as std::abs does. */
inline FourLanes magnitudeLanes (FourLanes x) noexcept
{
#if QUILLMOTE_GENERIC_VECTORS
    return (FourLanes) ((FourLaneBits) x & FourLaneBits { 0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff });
#else
    return makeLanes (std::abs (x[0]), std::abs (x[1]), std::abs (x[2]), std::abs (x[3]));
#endif
}

/** The larger of a and b in each lane, a where either is NaN, as std::max (a, b) answers; compilers emit one max
    instruction for this form. */
inline FourLanes largerLanes (FourLanes a, FourLanes b) noexcept
{
#if QUILLMOTE_GENERIC_VECTORS && (defined(__SSE__) || defined(_M_X64))
    // GCC 12 writes the selection out as compare, and, and-not, or.
    return _mm_max_ps (b, a);
#elif QUILLMOTE_GENERIC_VECTORS
    return selectLanes ((FourLaneBits) (b > a), b, a);
#else
    return eachLane (a, b, [] (float x, float y) { return y > x ? y : x; });
#endif
}

/** The same value in every lane. */
inline FourLanes broadcastLanes (float value) noexcept { return makeLanes (value, value, value, value); }

/** Four floats from memory, aligned or not. */
inline FourLanes loadLanes (const float* source) noexcept
{
    FourLanes lanes;
    std::memcpy (&lanes, source, sizeof (lanes));
    return lanes;
}

/** Four floats to memory, aligned or not. */
inline void storeLanes (float* destination, FourLanes lanes) noexcept
{
    std::memcpy (destination, &lanes, sizeof (lanes));
}
} // namespace quillmote
