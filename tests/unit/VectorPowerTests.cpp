// The vector kernels' own power functions against double precision, on every vector path this CPU runs.
#include "dsp/vector/VectorKernels.h"
#include "support/KernelPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <vector>

using namespace quillmote;
using namespace quillmote::test;

namespace
{
/** Distance from the exact power in units in the last place of the float nearest to it. */
double ulpError (float value, double exact)
{
    const auto ulp = std::ldexp (1.0, std::ilogb (static_cast<float> (exact)) - 23);
    return std::abs (static_cast<double> (value) - exact) / ulp;
}

/** Every stride-th float from lowest to highest (consecutive bit patterns are consecutive floats). */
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

using PowerFunction = void (*) (const float*, float, float*, int) noexcept;

/** The largest error of a power function over the bases for one exponent. */
double largestUlpError (PowerFunction power, const std::vector<float>& bases, float exponent)
{
    std::vector<float> results (bases.size());
    power (bases.data(), exponent, results.data(), static_cast<int> (bases.size()));

    auto largest = 0.0;
    for (size_t i = 0; i < bases.size(); ++i)
        largest = std::max (largest, ulpError (results[i], std::pow (static_cast<double> (bases[i]), static_cast<double> (exponent))));
    return largest;
}
} // namespace

TEST (VectorPower, EachPowerIsWithinOneUnitInTheLastPlaceOverTheClippersRange)
{
    struct Case
    {
        const char* name;
        PowerFunction VectorKernels::*power;
        std::vector<float> bases;
        std::vector<float> exponents;
    };

    // The clipper's exponents run from 11.6 to 17.3; the ranges checked here are wider. Every float from 1 to 2
    // is a sum; every 13th float from 2^-7 to 1 is a ratio.
    const Case cases[] = {
        { "ratioPower", &VectorKernels::ratioPowers, floatsBetween (smallestPowerRatio, 1.0f, 13), { 4.0f, 11.6f, 13.7333f, 15.5f, 17.3f, 18.0f } },
        { "rootPower", &VectorKernels::rootPowers, floatsBetween (1.0f, 2.0f, 1), { 1.0f / 11.6f, 1.0f / 13.7333f, 1.0f / 16.0f, 1.0f / 17.3f, 0.125f, 1.0e-3f } },
    };

    for (const auto path : vectorPathsOnThisCpu())
    {
        for (const auto& powerCase : cases)
        {
            for (const auto exponent : powerCase.exponents)
            {
                const auto largest = largestUlpError (vectorKernelsFor (path)->*powerCase.power, powerCase.bases, exponent);
                std::cout << kernelPathName (path) << " " << powerCase.name << ", exponent " << exponent << ": largest error " << largest << " ULP\n";
                EXPECT_LE (largest, 1.0) << kernelPathName (path) << " " << powerCase.name << " exponent " << exponent;
            }
        }
    }
}

TEST (VectorPower, PowersOfOneAreExactlyOne)
{
    // The clipper's unity gain at small levels rests on these; 19 ones fill a vector and leave a tail on any path.
    const std::vector<float> ones (19, 1.0f);
    for (const auto path : vectorPathsOnThisCpu())
    {
        for (const auto exponent : { 4.0f, 11.6f, 17.3f })
        {
            std::vector<float> ratioResults (ones.size()), rootResults (ones.size());
            vectorKernelsFor (path)->ratioPowers (ones.data(), exponent, ratioResults.data(), static_cast<int> (ones.size()));
            vectorKernelsFor (path)->rootPowers (ones.data(), 1.0f / exponent, rootResults.data(), static_cast<int> (ones.size()));
            EXPECT_EQ (ratioResults, ones) << kernelPathName (path) << " " << exponent;
            EXPECT_EQ (rootResults, ones) << kernelPathName (path) << " " << exponent;
        }
    }
}
