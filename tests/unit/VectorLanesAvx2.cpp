// Compiled for AVX2 and FMA where the vector kernels are built; see support/VectorLanesAvx2.h.
#include "support/VectorLanesAvx2.h"

#if defined(__AVX2__) && defined(__FMA__)
 #include "dsp/ClipperLanes.h"
 #include "dsp/VectorIsa.h"
 #include "dsp/VectorPower.h"

 #include <cstring>

namespace quillmote::test
{
namespace
{
using Floats = Avx2::Floats;

template <typename Lanes>
void eachVector (const float* input, float* output, int count, Lanes&& lanes)
{
    // Takes 8 floats at a time, the lanes of one AVX2 vector. A remainder is skipped, so a count
    // of 20 fills 16 results and leaves 4 as they were.
    for (int i = 0; i + 8 <= count; i += 8)
    {
        Floats values;
        // The memcpy makes unaligned input and output valid.
        std::memcpy (&values, input + i, sizeof (values));
        const auto results = lanes (values);
        std::memcpy (output + i, &results, sizeof (results));
    }
}
} // namespace

bool canRunAvx2Lanes()
{
    // Both features are checked because the code here is compiled with both enabled; running it on
    // a CPU that lacks either could stop on an illegal instruction.
    return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
}

void ratioPowersAvx2 (const float* ratios, float exponent, float* powers, int count)
{
    // The scalar exponent is added to a zero vector, which puts it in all 8 lanes.
    eachVector (ratios, powers, count, [exponent] (Floats ratio) { return VectorPower<Avx2>::ratioPower (ratio, Floats {} + exponent); });
}

void rootPowersAvx2 (const float* sums, float exponent, float* roots, int count)
{
    eachVector (sums, roots, count, [exponent] (Floats sum) { return VectorPower<Avx2>::rootPower (sum, Floats {} + exponent); });
}

void divideByThreeAvx2 (const float* values, float* quotients, int count)
{
    eachVector (values, quotients, count, [] (Floats value) { return ClipperLanes<Avx2>::divideByThree (value); });
}
} // namespace quillmote::test

#else

namespace quillmote::test
{
// Answers false so that callers skip the empty functions below, which write no results.
bool canRunAvx2Lanes() { return false; }
void ratioPowersAvx2 (const float*, float, float*, int) {}
void rootPowersAvx2 (const float*, float, float*, int) {}
void divideByThreeAvx2 (const float*, float*, int) {}
} // namespace quillmote::test

#endif
