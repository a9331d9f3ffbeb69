#include "KernelPath.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace quillmote
{
bool supportsKernelPath (KernelPath path) noexcept
{
#if QUILLMOTE_VECTOR_KERNELS
    // Each kernel is compiled for exactly these features (the AVX2 one fuses its multiply-adds).
    switch (path)
    {
        case KernelPath::avx512:
            return __builtin_cpu_supports ("avx512f");
        case KernelPath::avx2:
            return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
        case KernelPath::scalar:
            return true;
    }
    return false;
#else
    return path == KernelPath::scalar;
#endif
}

const char* kernelPathName (KernelPath path) noexcept
{
    return path == KernelPath::avx512 ? "AVX-512" : path == KernelPath::avx2 ? "AVX2" : "scalar";
}

KernelPath fastestKernelPath() noexcept
{
    for (const auto path : { KernelPath::avx512, KernelPath::avx2 })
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
