#include "KernelPath.h"

#include "VectorKernels.h"

#include <hwy/targets.h>

#include <cstdlib>
#include <cstring>

namespace quillmote
{
bool supportsKernelPath (KernelPath path) noexcept
{
    if (path == KernelPath::scalar)
        return true;

    const auto* kernels = vectorKernelsFor (path);
    if (kernels == nullptr)
        return false;

    // Every ARM64 CPU has Advanced SIMD. Highway's NEON target also asks for the AES instructions, which the
    // kernels never use, so the CPU is not asked.
    if (path == KernelPath::neon)
        return true;

    return (hwy::SupportedTargets() & kernels->highwayTarget) != 0;
}

const char* kernelPathName (KernelPath path) noexcept
{
    switch (path)
    {
        case KernelPath::avx512:
            return "AVX-512";
        case KernelPath::avx2:
            return "AVX2";
        case KernelPath::neon:
            return "NEON";
        case KernelPath::sve:
            return "SVE";
        case KernelPath::scalar:
            break;
    }
    return "scalar";
}

KernelPath fastestKernelPath() noexcept
{
    for (const auto path : vectorPathsFastestFirst)
        if (supportsKernelPath (path))
            return path;

    return KernelPath::scalar;
}

KernelPath kernelPathFromEnvironment() noexcept
{
    const auto* forceScalar = std::getenv ("QUILLMOTE_FORCE_SCALAR");
    if (forceScalar != nullptr && *forceScalar != '\0' && std::strcmp (forceScalar, "0") != 0)
        return KernelPath::scalar;

    return fastestKernelPath();
}
} // namespace quillmote
