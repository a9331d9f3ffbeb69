/*
 * Decides which kernel path the audio code runs on, from what the build contains, what the CPU
 * reports and two environment variables. A requested name is parsed to a path, checked for support
 * and swapped for the fastest supported one if it fails. The environment is read once and the
 * result is shared by later callers.
 */
#include "KernelPath.h"

#include "VectorKernels.h"

#include <hwy/targets.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace quillmote
{
bool supportsKernelPath (KernelPath path) noexcept
{
    if (path == KernelPath::scalar)
        return true;

    // The build is asked before the CPU: a path with no compiled kernels is unsupported whatever
    // the processor offers, and the null check guards the read of highwayTarget below.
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

namespace
{
bool equalIgnoringCase (const char* a, const char* b) noexcept
{
    // The casts matter because tolower is undefined for negative values, which a plain char may
    // hold.
    for (; *a != '\0' && *b != '\0'; ++a, ++b)
        if (std::tolower (static_cast<unsigned char> (*a)) != std::tolower (static_cast<unsigned char> (*b)))
            return false;
    // At least one string has ended here, so this is true only if both have: "avx" against "avx2"
    // compares the terminator with '2' and fails.
    return *a == *b;
}
} // namespace

// The name must not be null, as it is read at once; an empty one matches nothing.
std::optional<KernelPath> kernelPathNamed (const char* name) noexcept
{
    struct Name
    {
        const char* text;
        KernelPath path;
    };
    static constexpr Name names[] { { "scalar", KernelPath::scalar }, { "avx2", KernelPath::avx2 },   { "avx512", KernelPath::avx512 },
                                    { "avx-512", KernelPath::avx512 }, { "neon", KernelPath::neon }, { "sve", KernelPath::sve } };
    for (const auto& candidate : names)
        if (equalIgnoringCase (name, candidate.text))
            return candidate.path;

    return std::nullopt;
}

KernelPath fastestKernelPath() noexcept
{
    for (const auto path : vectorPathsFastestFirst)
        if (supportsKernelPath (path))
            return path;

    return KernelPath::scalar;
}

KernelPath runnableKernelPath (KernelPath path) noexcept
{
    return supportsKernelPath (path) ? path : fastestKernelPath();
}

KernelChoice chooseKernelPath (const char* kernels, const char* forceScalar)
{
    KernelChoice choice;
    choice.path = fastestKernelPath();
    // Captures choice by reference, so the message names the path held when it is called;
    // choice.path must be final by then.
    const auto notHonoured = [&] (const std::string& reason) {
        return std::string ("QUILLMOTE_KERNELS=") + kernels + " not honoured: " + reason + "; " + kernelPathName (choice.path) + " runs instead";
    };

    // A non-empty QUILLMOTE_KERNELS wins even if it is unknown: "avx2" with
    // QUILLMOTE_FORCE_SCALAR=1 still requests AVX2. An empty one counts as unset.
    if (kernels != nullptr && *kernels != '\0')
    {
        choice.requested = kernelPathNamed (kernels);
        if (! choice.requested)
        {
            choice.notHonoured = notHonoured ("that names no kernel path (scalar, avx2, avx512, neon or sve)");
            return choice;
        }
    }
    else if (forceScalar != nullptr && *forceScalar != '\0' && std::strcmp (forceScalar, "0") != 0)
    {
        choice.requested = KernelPath::scalar;
    }
    else
    {
        return choice;
    }

    const auto requested = *choice.requested;
    choice.path = runnableKernelPath (requested);
    if (choice.path != requested)
    {
        // Only QUILLMOTE_KERNELS can ask for a vector path.
        const std::string name = kernelPathName (requested);
        choice.notHonoured = notHonoured (vectorKernelsFor (requested) == nullptr ? "this build has no " + name + " kernels" : "this CPU cannot run the " + name + " kernels");
    }
    return choice;
}

const KernelChoice& kernelChoiceFromEnvironment()
{
    // Initialised once even with concurrent first callers; later changes to the environment have
    // no effect.
    static const auto choice = chooseKernelPath (std::getenv ("QUILLMOTE_KERNELS"), std::getenv ("QUILLMOTE_FORCE_SCALAR"));
    return choice;
}

KernelPath kernelPathFromEnvironment()
{
    return kernelChoiceFromEnvironment().path;
}
} // namespace quillmote
