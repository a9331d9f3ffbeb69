#include "ShaperBlock.h"

namespace quillmote
{
void ShaperScratch::prepare (size_t maximumSamples)
{
    secondIntegrals.assign (maximumSamples + 1, 0.0);
    quotients.assign (maximumSamples + 1, 0.0);
}

namespace
{
using ShaperKernel = int (*) (float*, const float*, const float*, int, AdaaShaper&, float, double*, double*) noexcept;

/** The path's vector kernel, or none for the scalar path and paths this build has no kernel for. */
ShaperKernel shaperKernelFor (KernelPath path) noexcept
{
    switch (path)
    {
#if QUILLMOTE_X86_KERNELS
        case KernelPath::avx512:
            return shapeBandBlockAvx512;
        case KernelPath::avx2:
            return shapeBandBlockAvx2;
#endif
#if QUILLMOTE_NEON_KERNELS
        case KernelPath::neon:
            return shapeBandBlockNeon;
#endif
        default:
            return nullptr;
    }
}
} // namespace

void shapeBandBlock (KernelPath path, float* samples, const float* keptBand, const float* driven, int numSamples, AdaaShaper& shaper, float amount,
                     ShaperScratch& scratch) noexcept
{
    auto shaped = 0;
    const auto kernel = shaperKernelFor (path);
    if (kernel != nullptr && static_cast<size_t> (numSamples) < scratch.quotients.size())
        shaped = kernel (samples, keptBand, driven, numSamples, shaper, amount, scratch.secondIntegrals.data() + 1, scratch.quotients.data() + 1);

    // The rest, or everything on the scalar path, sample by sample.
    for (int i = shaped; i < numSamples; ++i)
        samples[i] = shapeBand ({ samples[i], keptBand[i] }, driven[i], shaper, amount);
}
} // namespace quillmote
