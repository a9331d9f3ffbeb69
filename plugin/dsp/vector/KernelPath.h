#pragma once

#include <optional>
#include <string>

namespace quillmote
{
/** The ways the oversampled stages can run: the clipper's curve and the colour stage's shaping, either in plain
    scalar code or in the vector kernels of one instruction set (VectorKernels.h). */
enum class KernelPath
{
    /** Plain scalar code, one sample at a time: runs on any CPU and is the reference. */
    scalar,
    /** Several samples at a time with AVX2 and FMA. */
    avx2,
    /** Several samples at a time with AVX-512. */
    avx512,
    /** Several samples at a time with ARM64's Advanced SIMD (NEON). */
    neon,
    /** Several samples at a time with ARM64's Scalable Vector Extension, at whatever width the CPU has. */
    sve
};

/** Every vector path, the fastest first where a CPU runs several. */
inline constexpr KernelPath vectorPathsFastestFirst[] { KernelPath::avx512, KernelPath::avx2, KernelPath::sve, KernelPath::neon };

/** The fastest path this CPU supports. */
KernelPath fastestKernelPath() noexcept;

/** Whether this CPU can run the given path. */
bool supportsKernelPath (KernelPath path) noexcept;

/** The given path where this CPU runs it, else the fastest it does run. */
KernelPath runnableKernelPath (KernelPath path) noexcept;

/** The path's name for reports: "AVX-512", "AVX2", "NEON", "SVE" or "scalar". */
const char* kernelPathName (KernelPath path) noexcept;

/** The path a QUILLMOTE_KERNELS value names ("scalar", "avx2", "avx512", "neon" or "sve", or the report names above),
    in any case; nothing for any other text. */
std::optional<KernelPath> kernelPathNamed (const char* name) noexcept;

/** The path chosen from the environment, and why a request was not honoured where it was not. */
struct KernelChoice
{
    KernelPath path = KernelPath::scalar;
    /** The path asked for, when it is one this build knows. */
    std::optional<KernelPath> requested;
    /** Empty when the request was honoured or there was none; else a sentence for people: what was asked for,
        why it was not honoured, and what runs instead. */
    std::string notHonoured;
};

/** Chooses from the two variables' values (null when unset): QUILLMOTE_KERNELS names a path, and
    QUILLMOTE_FORCE_SCALAR set to anything but 0 is the older way to ask for the scalar one. A path this build has
    no kernels for, or this CPU cannot run, gives the fastest it runs instead; no request gives the fastest. */
KernelChoice chooseKernelPath (const char* kernels, const char* forceScalar);

/** chooseKernelPath on this process's environment, read once, on the first call. */
const KernelChoice& kernelChoiceFromEnvironment();

/** The path kernelChoiceFromEnvironment chose: every processor's default. */
KernelPath kernelPathFromEnvironment();
} // namespace quillmote
