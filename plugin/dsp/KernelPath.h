#pragma once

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

/** The fastest path, or the scalar one when the environment sets QUILLMOTE_FORCE_SCALAR (to anything but 0). */
KernelPath kernelPathFromEnvironment() noexcept;

/** Whether this CPU can run the given path. */
bool supportsKernelPath (KernelPath path) noexcept;

/** The path's name for reports: "AVX-512", "AVX2", "NEON", "SVE" or "scalar". */
const char* kernelPathName (KernelPath path) noexcept;
} // namespace quillmote
