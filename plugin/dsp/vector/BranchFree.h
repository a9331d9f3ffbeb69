#pragma once

#include <algorithm>

#if defined(__SSE__) || defined(_M_X64)
 #include <xmmintrin.h>
#endif

namespace quillmote
{
/** std::clamp, NaN passing through included, without a branch: compilers branch on clamp, and noisy material
    makes the branch a poor bet. */
inline float clampBranchFree (float value, float lowest, float highest) noexcept
{
#if defined(__SSE__) || defined(_M_X64)
    // minss and maxss answer their second operand when either is NaN.
    return _mm_cvtss_f32 (_mm_min_ss (_mm_set_ss (highest), _mm_max_ss (_mm_set_ss (lowest), _mm_set_ss (value))));
#else
    return std::clamp (value, lowest, highest);
#endif
}

/** The larger of two floats without a branch (compilers emit one max instruction for this form, maxss on x86);
    for NaN as std::max (a, b) would answer. */
inline float largerBranchFree (float a, float b) noexcept
{
    return b > a ? b : a;
}
} // namespace quillmote
