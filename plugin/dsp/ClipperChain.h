#pragma once

#include "BlockSettings.h"
#include "ColourStage.h"
#include "HighPass.h"
#include "PolyphaseOversampler.h"
#include "ShaperBlock.h"
#include "vector/KernelPath.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <vector>

namespace quillmote
{
/** One channel's state in front of the clipper: the input DC blocker's previous input and output, the colour
    crossover's low band and the level detector's mean square. */
struct FeedState
{
    float dcX = 0.0f;
    float dcY = 0.0f;
    float splitState = 0.0f;
    float detectorState = 0.0f;
};

/** One channel's output DC blocker after the clipper: its previous input and output. */
struct DrainState
{
    float dcX = 0.0f;
    float dcY = 0.0f;
};

/** Everything one channel carries from sample to sample and block to block. */
struct ChannelState
{
    FeedState feed;
    DrainState drain;
    AdaaShaper darkShaper;
    AdaaShaper brightShaper;
    // The 20 Hz high-pass keeps its state in double precision: its poles sit so close to 1 that single-precision
    // rounding would come back as low-frequency noise, up to about -50 dBFS at 192 kHz.
    HighPassState highPass;
};

/** Largest clipper input and output over a block, per channel, for the reduction meters. */
struct ClipperPeaks
{
    std::array<float, 2> input {};
    std::array<float, 2> output {};
};

/** The whole signal path of the plug-in, without host, parameters or editor: eight times oversampling around drive,
    input DC blocker, colour stage, colour trim, clipper and output DC blocker, then at the host rate the 20 Hz
    high-pass, ceiling guard and output gain. It owns every filter state and all scratch; nothing here allocates
    after prepare. Channel n keeps its state in channels[n]; at most two channels. */
class ClipperChain
{
public:
    /** Sizes everything for blocks of up to maximumBlockSize samples, sets the coefficients for the rate and
        resets. */
    void prepare (double sampleRate, int maximumBlockSize);

    /** Zeroes every filter, detector and shaper state, as after prepare. */
    void reset() noexcept;

    /** Processes a block of at most the prepared size in place, its samples finite and within
        +/- maxInputMagnitude (see sanitiseInput). Before the first prepare only the stages at the host rate act. */
    ClipperPeaks process (const juce::dsp::AudioBlock<float>& block, const BlockSettings& settings) noexcept;

    /** Chooses how the clipper and the colour shaper run from now on; call it outside process. Paths the CPU lacks
        fall back to the fastest it runs. The default is the path QUILLMOTE_KERNELS asks for, else the fastest
        (kernelChoiceFromEnvironment). */
    void useKernelPath (KernelPath path) noexcept;

    /** How the clipper and the colour shaper run. */
    KernelPath getKernelPath() const noexcept { return kernelPath; }

private:
    ClipperPeaks processOversampled (juce::dsp::AudioBlock<float>& block, const BlockSettings& settings) noexcept;
    void shapeColourBand (size_t slot, float* samples, const float* keptBand, float* drivenBand, size_t numSamples, const BlockSettings& settings) noexcept;
    void processHostRate (const juce::dsp::AudioBlock<float>& block, const BlockSettings& settings) noexcept;

    PolyphaseOversampler oversampler;
    std::array<ChannelState, 2> channels;
    // The 20 Hz high-pass as JUCE designs it; until the first prepare it passes the signal through.
    juce::dsp::IIR::Coefficients<double>::Ptr highPassDesign = new juce::dsp::IIR::Coefficients<double> (1.0, 0.0, 0.0, 1.0, 0.0, 0.0);
    float splitCoeff = 0.0f;
    float dcInPole = 0.0f;
    float dcOutPole = 0.0f;
    ClipperDetector detector;

    // The colour stage's shaping and the clipper run over a span of each oversampled channel at a time: the serial
    // stages before them leave the span's bands and each sample's detector level here. Sized by prepare.
    KernelPath kernelPath = kernelPathFromEnvironment();
    std::vector<float> meanSquareScratch[2];
    std::vector<float> keptBandScratch[2];
    std::vector<float> drivenBandScratch[2]; // two slots for the shaper's previous inputs, then the span
    ShaperScratch shaperScratch;
    // The oversampled stages go a span at a time. The lanes of a missing channel, or of a span that has ended, read
    // the zeros and write to the sink.
    static constexpr size_t spanLength = 256;
    std::array<float, spanLength> idleLaneInput {};
    std::array<float, spanLength> idleLaneOutput {};
};
} // namespace quillmote
