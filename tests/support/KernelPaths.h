#pragma once

#include "dsp/vector/KernelPath.h"

#include <vector>

namespace quillmote::test
{
/** The vector paths this build has and this CPU can run; the tests of a path it lacks pass without checking
    anything. QUILLMOTE_KERNELS, set to a path's name ("sve"), keeps that one alone, and "scalar" keeps none: an
    emulated CPU that runs several paths then spends its time on the path a run is for, and a run in scalar code
    does not compare the vector paths with scalar once more. */
inline std::vector<KernelPath> vectorPathsOnThisCpu()
{
    const auto& choice = kernelChoiceFromEnvironment();

    std::vector<KernelPath> paths;
    for (const auto path : vectorPathsFastestFirst)
        if (supportsKernelPath (path) && (! choice.requested || choice.path == path))
            paths.push_back (path);
    return paths;
}
} // namespace quillmote::test
