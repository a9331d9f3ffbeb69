// Compiled for AVX2 and FMA where the x86-64 kernels are built; see support/VectorLanes.h.
#include "support/VectorLanes.h"

#if (defined(__AVX2__) && defined(__FMA__)) || defined(__aarch64__)
 #include "dsp/ClipperLanes.h"
 #include "dsp/VectorIsa.h"
 #include "dsp/VectorPower.h"

 #include <cstring>

namespace quillmote::test
{
namespace
{
 #if defined(__aarch64__)
using Isa = Neon;
 #else
using Isa = Avx2;
 #endif
using Floats = Isa::Floats;
// Taken from the vector type, so the loop below fits whichever instruction set was chosen.
constexpr int width = sizeof (Floats) / sizeof (float);

template <typename Lanes>
void eachVector (const float* input, float* output, int count, Lanes&& lanes)
{
    // Handles whole vectors only and leaves the rest of the output untouched: with 8 lanes and a
    // count of 19, the last 3 values are not written. Callers need a count that is a multiple of
    // the width to get all results.
    for (int i = 0; i + width <= count; i += width)
    {
        Floats values;
        // Copying through memcpy lets input and output start at any address, without vector
        // alignment.
        std::memcpy (&values, input + i, sizeof (values));
        const auto results = lanes (values);
        std::memcpy (output + i, &results, sizeof (results));
    }
}
} // namespace

bool canRunVectorLanes()
{
 #if defined(__aarch64__)
    return true;
 #else
    // Being compiled for AVX2 does not mean that this CPU has it, so callers must ask here before
    // running the functions below.
    return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
 #endif
}

const char* vectorLanesName()
{
 #if defined(__aarch64__)
    return "NEON";
 #else
    return "AVX2";
 #endif
}

void ratioPowersInLanes (const float* ratios, float exponent, float* powers, int count)
{
    // Adding the scalar to a zero vector spreads the exponent over all lanes.
    eachVector (ratios, powers, count, [exponent] (Floats ratio) { return VectorPower<Isa>::ratioPower (ratio, Floats {} + exponent); });
}

void rootPowersInLanes (const float* sums, float exponent, float* roots, int count)
{
    eachVector (sums, roots, count, [exponent] (Floats sum) { return VectorPower<Isa>::rootPower (sum, Floats {} + exponent); });
}

void divideByThreeInLanes (const float* values, float* quotients, int count)
{
    eachVector (values, quotients, count, [] (Floats value) { return ClipperLanes<Isa>::divideByThree (value); });
}
} // namespace quillmote::test

#else

namespace quillmote::test
{
// Builds without a vector path still link: this answers false, and the functions below leave their
// output as it was.
bool canRunVectorLanes() { return false; }
const char* vectorLanesName() { return "no"; }
void ratioPowersInLanes (const float*, float, float*, int) {}
void rootPowersInLanes (const float*, float, float*, int) {}
void divideByThreeInLanes (const float*, float*, int) {}
} // namespace quillmote::test

#endif
