// Built with AVX-512 enabled for this file alone; only called on CPUs that have it.
#include "ClipperBlock.h"
#include "ClipperLanes.h"

#include <immintrin.h>

// glibc's vector power function (libmvec, documented to within 4 ULP), sixteen lanes in AVX-512 registers.
extern "C" __m512 _ZGVeN16vv_powf (__m512 base, __m512 exponent);

namespace quillmote
{
namespace
{
using Floats16 = float __attribute__ ((vector_size (64)));
using Bits16 = int __attribute__ ((vector_size (64)));

Floats16 power16 (Floats16 base, Floats16 exponent) noexcept { return _ZGVeN16vv_powf (base, exponent); }
} // namespace

void clipBlockAvx512 (const float* input, const float* hardness, float* output, int numSamples, float ceiling, float innerCeiling) noexcept
{
    ClipperLanes<Floats16, Bits16, power16>::clipBlock (input, hardness, output, numSamples, ceiling, innerCeiling);
}
} // namespace quillmote
