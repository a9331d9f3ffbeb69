#pragma once

// The vector kernels' building blocks at the AVX2 width, over plain arrays, for the tests. Their file alone is
// compiled for AVX2 and FMA and holds nothing that another file could share, so no copy built for AVX2 can stand
// in for the rest of the test program's code.

namespace quillmote::test
{
/** Whether this build has the AVX2 lanes and this CPU can run them; every function below needs it. */
bool canRunAvx2Lanes();

/** ratio^exponent, lane by lane; count is a multiple of 8. */
void ratioPowersAvx2 (const float* ratios, float exponent, float* powers, int count);

/** sum^exponent for sums from 1 to 2, lane by lane; count is a multiple of 8. */
void rootPowersAvx2 (const float* sums, float exponent, float* roots, int count);

/** The clipper lanes' division by 3; count is a multiple of 8. */
void divideByThreeAvx2 (const float* values, float* quotients, int count);
} // namespace quillmote::test
