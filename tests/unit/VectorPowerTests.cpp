// The vector kernels' own power functions against double precision. This file is compiled for AVX2 and FMA
// (the narrower kernel's set); the AVX-512 kernel runs the same code on wider vectors.
#if defined(__AVX2__) && defined(__FMA__)

#include "dsp/ClipperLanes.h"
#include "dsp/VectorIsa.h"
#include "dsp/VectorPower.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <vector>

using namespace quillmote;

namespace
{
using Power = VectorPower<Avx2>;
using Floats = Avx2::Floats;

/** Distance from the exact power in units in the last place of the float nearest to it. */
double ulpError (float value, double exact)
{
    const auto ulp = std::ldexp (1.0, std::ilogb (static_cast<float> (exact)) - 23);
    return std::abs (static_cast<double> (value) - exact) / ulp;
}

/** Every stride-th float from lowest to highest: consecutive bit patterns are consecutive floats. */
std::vector<float> floatsBetween (float lowest, float highest, uint32_t stride)
{
    uint32_t bits, last;
    std::memcpy (&bits, &lowest, sizeof (bits));
    std::memcpy (&last, &highest, sizeof (last));

    std::vector<float> values;
    for (; bits <= last; bits += stride)
    {
        float value;
        std::memcpy (&value, &bits, sizeof (value));
        values.push_back (value);
    }
    values.push_back (highest);
    return values;
}

using VectorFunction = Floats (*) (Floats, Floats);

/** The largest error of a power function over the bases, eight lanes at a time, for one exponent. */
double largestUlpError (VectorFunction power, const std::vector<float>& bases, float exponent)
{
    auto largest = 0.0;
    for (size_t i = 0; i + 8 <= bases.size(); i += 8)
    {
        Floats base;
        std::memcpy (&base, bases.data() + i, sizeof (base));
        const auto result = power (base, Floats {} + exponent);

        for (int lane = 0; lane < 8; ++lane)
            largest = std::max (largest, ulpError (result[lane], std::pow (static_cast<double> (base[lane]), static_cast<double> (exponent))));
    }
    return largest;
}

bool cpuHasAvx2AndFma()
{
    return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
}
} // namespace

TEST (VectorPower, EachPowerIsWithinOneUnitInTheLastPlaceOverTheClippersRange)
{
    if (! cpuHasAvx2AndFma())
        GTEST_SKIP() << "this CPU has no AVX2 with FMA";

    struct Case
    {
        const char* name;
        VectorFunction power;
        std::vector<float> bases;
        std::vector<float> exponents;
    };

    // The clipper's exponents run from 11.6 to 17.3; the ranges checked here are wider. Every float from 1 to 2
    // is a sum; every 13th float from 2^-7 to 1 is a ratio.
    const Case cases[] = {
        { "ratioPower", Power::ratioPower, floatsBetween (Power::smallestRatio, 1.0f, 13), { 4.0f, 11.6f, 13.7333f, 15.5f, 17.3f, 18.0f } },
        { "rootPower", Power::rootPower, floatsBetween (1.0f, 2.0f, 1), { 1.0f / 11.6f, 1.0f / 13.7333f, 1.0f / 16.0f, 1.0f / 17.3f, 0.125f, 1.0e-3f } },
    };

    for (const auto& powerCase : cases)
    {
        for (const auto exponent : powerCase.exponents)
        {
            const auto largest = largestUlpError (powerCase.power, powerCase.bases, exponent);
            std::cout << powerCase.name << ", exponent " << exponent << ": largest error " << largest << " ULP\n";
            EXPECT_LE (largest, 1.0) << powerCase.name << " exponent " << exponent;
        }
    }
}

TEST (VectorPower, PowersOfOneAreExactlyOne)
{
    if (! cpuHasAvx2AndFma())
        GTEST_SKIP() << "this CPU has no AVX2 with FMA";

    // The clipper's unity gain at small levels rests on these.
    for (const auto exponent : { 4.0f, 11.6f, 17.3f })
    {
        const auto ratioResult = Power::ratioPower (Floats {} + 1.0f, Floats {} + exponent);
        const auto rootResult = Power::rootPower (Floats {} + 1.0f, Floats {} + 1.0f / exponent);
        for (int lane = 0; lane < 8; ++lane)
        {
            EXPECT_EQ (ratioResult[lane], 1.0f) << exponent;
            EXPECT_EQ (rootResult[lane], 1.0f) << exponent;
        }
    }
}

TEST (ClipperLanes, DivisionByThreeRoundsAsTheDivisionDoes)
{
    if (! cpuHasAvx2AndFma())
        GTEST_SKIP() << "this CPU has no AVX2 with FMA";

    // The knee's exponents divide values from about 29 to 46 by 3; every float from 16 to 64 is checked.
    const auto values = floatsBetween (16.0f, 64.0f, 1);
    for (size_t i = 0; i + 8 <= values.size(); i += 8)
    {
        Floats x;
        std::memcpy (&x, values.data() + i, sizeof (x));
        const auto quotient = ClipperLanes<Avx2>::divideByThree (x);
        for (int lane = 0; lane < 8; ++lane)
            ASSERT_EQ (quotient[lane], x[lane] / 3.0f) << x[lane];
    }
}

#endif
