// Built with AVX2 enabled for this file alone; only called on CPUs that have it.
#include "ClipperBlock.h"
#include "ClipperLanes.h"

#include <immintrin.h>

// glibc's vector power function (libmvec, documented to within 4 ULP), eight lanes in AVX2 registers.
extern "C" __m256 _ZGVdN8vv_powf (__m256 base, __m256 exponent);

namespace quillmote
{
namespace
{
using Floats8 = float __attribute__ ((vector_size (32)));
using Bits8 = int __attribute__ ((vector_size (32)));

Floats8 power8 (Floats8 base, Floats8 exponent) noexcept { return _ZGVdN8vv_powf (base, exponent); }
} // namespace

void clipBlockAvx2 (const float* input, const float* hardness, float* output, int numSamples, float ceiling, float innerCeiling) noexcept
{
    ClipperLanes<Floats8, Bits8, power8>::clipBlock (input, hardness, output, numSamples, ceiling, innerCeiling);
}
} // namespace quillmote
