#pragma once

#include "dsp/BlockSettings.h"
#include "dsp/CeilingClipper.h"
#include "dsp/ClipperBlock.h"
#include "dsp/ColourStage.h"
#include "dsp/DcBlocker.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <memory>

namespace quillmote::test
{
/** The chain written out stage by stage, sample by sample: drive, DC blocker, the colour stage and its trim when it
    is active, clipper with its detector, DC blocker, then at the host rate the 20 Hz high-pass, the guard and the output gain. It runs either
    inside JUCE's 8x oversampler, whose output the plug-in's own oversampler repeats bit for bit, or, for comparison,
    straight at the host rate. */
class ReferenceChain
{
public:
    ReferenceChain (double sampleRate, int maximumBlockSize, bool oversampled)
    {
        auto chainRate = sampleRate;
        if (oversampled)
        {
            oversampler = std::make_unique<juce::dsp::Oversampling<float>> (2, 3, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
            oversampler->initProcessing (static_cast<size_t> (maximumBlockSize));
            chainRate *= 8.0;
        }

        dcInPole = static_cast<float> (std::exp (-31.415926535897931 / chainRate));
        dcOutPole = static_cast<float> (std::exp (-125.66370614359172 / chainRate));
        splitGain = 1.0f - static_cast<float> (std::exp (-(2.0 * juce::MathConstants<double>::pi * 1200.0) / chainRate));
        detector = { static_cast<float> (std::exp (-1.0 / (0.01 * chainRate))), 0.0630957335f, 0.438091457f };

        for (auto& highPass : highPasses)
            highPass.coefficients = juce::dsp::IIR::Coefficients<double>::makeHighPass (sampleRate, 20.0);
    }

    /** Processes a block in place with the given parameter values in dB, and the colour in 0..1. */
    void process (juce::AudioBuffer<float>& buffer, float ceilingDb, float driveDb, float outputDb, float colour = 0.5f)
    {
        const auto settings = BlockSettings::fromParameters (ceilingDb, driveDb, colour, outputDb);
        const ColourSettings colourSettings { splitGain, settings.shaperPreGain, settings.colourAmount, settings.shapesHighBand };
        for (auto* shapers : { &darkShapers, &brightShapers })
            for (auto& shaper : *shapers)
                shaper.amount = juce::jlimit (0.0f, 1.0f, settings.colourAmount);

        juce::ScopedNoDenormals noDenormals;
        const auto ceiling = juce::Decibels::decibelsToGain (ceilingDb);
        const auto drive = juce::Decibels::decibelsToGain (driveDb);
        const auto output = juce::Decibels::decibelsToGain (outputDb);

        juce::dsp::AudioBlock<float> block (buffer);
        auto chainBlock = oversampler != nullptr ? oversampler->processSamplesUp (block) : block;

        for (size_t channel = 0; channel < block.getNumChannels(); ++channel)
        {
            auto* samples = chainBlock.getChannelPointer (channel);
            for (size_t i = 0; i < chainBlock.getNumSamples(); ++i)
            {
                auto v = blockDc (samples[i] * drive, dcInX[channel], dcInY[channel], dcInPole);
                if (settings.colourActive)
                {
                    auto& shaper = settings.shapesHighBand ? brightShapers[channel] : darkShapers[channel];
                    v = colourSample (v, splitState[channel], shaper, colourSettings) * settings.colourTrim;
                }
                const auto meanSquare = updateMeanSquare (v, detectorState[channel], detector.coeff);
                float u = 0.0f;
                clipBlock (kernelPath, &v, &meanSquare, &u, 1, detector, ceiling, innerCeilingRatio * ceiling);
                samples[i] = blockDc (u, dcOutX[channel], dcOutY[channel], dcOutPole);
            }
        }

        if (oversampler != nullptr)
            oversampler->processSamplesDown (block);

        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        {
            auto* samples = buffer.getWritePointer (channel);
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                samples[i] = guardCeiling (static_cast<float> (highPasses[static_cast<size_t> (channel)].processSample (samples[i])), ceiling) * output;
        }
    }

private:
    // The processor's own kernel path, so that the comparison stays bit for bit on every path.
    KernelPath kernelPath = kernelPathFromEnvironment();
    std::unique_ptr<juce::dsp::Oversampling<float>> oversampler;
    std::array<juce::dsp::IIR::Filter<double>, 2> highPasses;
    ClipperDetector detector;
    float dcInPole = 0.0f, dcOutPole = 0.0f;
    float splitGain = 0.0f;
    std::array<float, 2> dcInX {}, dcInY {}, dcOutX {}, dcOutY {}, detectorState {}, splitState {};
    std::array<AdaaShaper, 2> darkShapers, brightShapers;
};
} // namespace quillmote::test
