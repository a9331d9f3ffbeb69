#include "KernelPath.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace quillmote
{
bool supportsKernelPath (KernelPath path) noexcept
{
    switch (path)
    {
#if QUILLMOTE_X86_KERNELS
        // Each kernel is compiled for exactly these features (the AVX2 one fuses its multiply-adds).
        case KernelPath::avx512:
            return __builtin_cpu_supports ("avx512f");
        case KernelPath::avx2:
            return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
#endif
#if QUILLMOTE_NEON_KERNELS
        // Every ARM64 CPU has Advanced SIMD.
        case KernelPath::neon:
            return true;
#endif
        case KernelPath::scalar:
            return true;
        default:
            return false;
    }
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
        case KernelPath::scalar:
            break;
    }
    return "scalar";
}

KernelPath fastestKernelPath() noexcept
{
    for (const auto path : { KernelPath::avx512, KernelPath::avx2, KernelPath::neon })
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
