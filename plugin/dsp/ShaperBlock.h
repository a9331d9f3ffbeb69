#pragma once

#include "ClipperBlock.h"
#include "ColourStage.h"

#include <vector>

namespace quillmote
{
/** Room for the shaper's values over one channel's oversampled run: the second antiderivative and the first
    quotient at every sample, each after a slot for the previous sample's. Sized by prepare, shared by the channels. */
struct ShaperScratch
{
    std::vector<double> secondIntegrals;
    std::vector<double> quotients;

    void prepare (size_t maximumSamples);
};

/** The colour stage after its crossover over one channel's run, through the given path: samples hold the band to
    shape and take the stage's output, keptBand holds the other band, and driven the band times the pre-gain, with
    the shaper's two previous inputs at driven[-2] and driven[-1]. The shaper's history advances as sample by
    sample, and every path gives exactly the sample-by-sample result. */
void shapeBandBlock (KernelPath path, float* samples, const float* keptBand, const float* driven, int numSamples, AdaaShaper& shaper, float amount,
                     ShaperScratch& scratch) noexcept;

} // namespace quillmote
