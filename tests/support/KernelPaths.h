#pragma once

#include "dsp/KernelPath.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace quillmote::test
{
/** The vector paths this build has and this CPU can run; the tests of a path it lacks pass without checking
    anything. QUILLMOTE_TEST_VECTOR_PATH, set to a path's name ("SVE"), keeps that one alone: an emulated CPU
    that runs several paths then spends its time on the path a run is for. */
inline std::vector<KernelPath> vectorPathsOnThisCpu()
{
    const auto* onlyPath = std::getenv ("QUILLMOTE_TEST_VECTOR_PATH");

    std::vector<KernelPath> paths;
    for (const auto path : vectorPathsFastestFirst)
        if (supportsKernelPath (path) && (onlyPath == nullptr || std::strcmp (onlyPath, kernelPathName (path)) == 0))
            paths.push_back (path);
    return paths;
}
} // namespace quillmote::test
