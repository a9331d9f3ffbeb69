#pragma once

#include "dsp/KernelPath.h"

#include <vector>

namespace quillmote::test
{
/** The vector paths this build has and this CPU can run; the tests of a path it lacks pass without checking
    anything. */
inline std::vector<KernelPath> vectorPathsOnThisCpu()
{
    std::vector<KernelPath> paths;
    for (const auto path : { KernelPath::avx2, KernelPath::avx512, KernelPath::neon, KernelPath::sve })
        if (supportsKernelPath (path))
            paths.push_back (path);
    return paths;
}
} // namespace quillmote::test
