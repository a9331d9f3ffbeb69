#pragma once

// The vector kernels' building blocks over plain arrays, for the tests, at the narrowest kernel's width: AVX2 on
// x86-64, NEON on ARM64. On x86-64 their file alone is compiled for AVX2 and FMA and holds nothing that another
// file could share, so no copy built for AVX2 can stand in for the rest of the test program's code.

namespace quillmote::test
{
/** Whether this build has the lanes and this CPU can run them; every function below needs it. */
bool canRunVectorLanes();

/** The lanes' instruction set, for messages. */
const char* vectorLanesName();

/** ratio^exponent, lane by lane; count is a multiple of 8. */
void ratioPowersInLanes (const float* ratios, float exponent, float* powers, int count);

/** sum^exponent for sums from 1 to 2, lane by lane; count is a multiple of 8. */
void rootPowersInLanes (const float* sums, float exponent, float* roots, int count);

/** The clipper lanes' division by 3; count is a multiple of 8. */
void divideByThreeInLanes (const float* values, float* quotients, int count);
} // namespace quillmote::test
