/*
 * Shapes a run of samples with the vector kernel for the given path where there is one, then
 * finishes sample by sample from where the kernel stopped, with the shaper's history carried
 * across.
 */
#include "ShaperBlock.h"

#include "vector/VectorKernels.h"

namespace quillmote
{
void ShaperScratch::prepare (size_t maximumSamples)
{
    // The extra slot at the front holds the previous sample's value, which the kernel reaches at
    // index -1.
    secondIntegrals.assign (maximumSamples + 1, 0.0);
    quotients.assign (maximumSamples + 1, 0.0);
}

void shapeBandBlock (KernelPath path, float* samples, const float* keptBand, const float* driven, int numSamples, AdaaShaper& shaper, float amount,
                     ShaperScratch& scratch) noexcept
{
    auto shaped = 0;
    const auto* kernels = vectorKernelsFor (path);
    // Prepared for 512, the vectors hold 513 values, so runs up to 512 pass; longer ones go wholly
    // through the scalar loop.
    if (kernels != nullptr && static_cast<size_t> (numSamples) < scratch.quotients.size())
        shaped = kernels->shapeBandBlock (samples, keptBand, driven, numSamples, shaper, amount, scratch.secondIntegrals.data() + 1, scratch.quotients.data() + 1);

    // The rest, or everything on the scalar path, sample by sample.
    for (int i = shaped; i < numSamples; ++i)
        samples[i] = shapeBand ({ samples[i], keptBand[i] }, driven[i], shaper, amount);
}
} // namespace quillmote
