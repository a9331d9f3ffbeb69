/*
 * Measures how much aliasing the clipper leaves around a 7 kHz sine, once through the plug-in's
 * oversampled processor and once through ReferenceChain at the host rate. renderTone produces each
 * signal in 512-sample blocks; spuriousFreeRangeDb then takes the spectrum of its end and compares
 * the tone with the largest component away from its harmonics. One limit has to lie between the
 * two results, so the test shows both that oversampling helps and that the measure can tell the
 * difference.
 */
#include "Parameters.h"
#include "PluginProcessor.h"
#include "support/ProcessorHarness.h"
#include "support/ReferenceChain.h"

#include <gtest/gtest.h>

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <iostream>
#include <vector>

using namespace quillmote::test;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr double toneFrequency = 7000.0;
constexpr int fftOrder = 14;
constexpr int fftSize = 1 << fftOrder;
constexpr float ceilingDb = -6.0f, driveDb = 12.0f;

// How far the largest component that is no harmonic of the tone lies under the tone, in dB (positive).
// Harmonics below Nyquist and DC are excluded together with the leakage skirts of the window.
double spuriousFreeRangeDb (const juce::AudioBuffer<float>& signal)
{
    // The frequency-only transform works in place and needs room for twice fftSize floats, though
    // only the first half carries input.
    std::vector<float> data (2 * fftSize, 0.0f);
    // Taking the last 16384 of the 48000 samples leaves out the first 31616, which include the
    // start-up of the filters. The signal must hold at least fftSize samples.
    std::copy_n (signal.getReadPointer (0, signal.getNumSamples() - fftSize), fftSize, data.begin());
    juce::dsp::WindowingFunction<float> (fftSize, juce::dsp::WindowingFunction<float>::blackmanHarris, false).multiplyWithWindowingTable (data.data(), fftSize);
    juce::dsp::FFT (fftOrder).performFrequencyOnlyForwardTransform (data.data(), true);

    // One bin is 48000 / 16384 = 2.93 Hz wide, so eight bins cover about 23 Hz on each side of a
    // harmonic.
    constexpr int skirt = 8;
    const auto binOf = [] (double frequency) { return static_cast<int> (std::lround (frequency * fftSize / sampleRate)); };
    std::vector<bool> excluded (fftSize / 2 + 1, false);
    // The mask covers 0, 7, 14 and 21 kHz. The fifth harmonic, at 35 kHz, folds to 13 kHz at the
    // host rate and so stays in the search as aliasing.
    for (auto harmonic = 0.0; harmonic <= sampleRate / 2; harmonic += toneFrequency)
        for (int bin = binOf (harmonic) - skirt; bin <= binOf (harmonic) + skirt; ++bin)
            if (bin >= 0 && bin <= fftSize / 2)
                excluded[static_cast<size_t> (bin)] = true;

    auto fundamental = 0.0f, spurious = 0.0f;
    // The tone falls at 2389.33, between two bins, so its level is the highest value found around
    // bin 2389.
    for (int bin = binOf (toneFrequency) - skirt; bin <= binOf (toneFrequency) + skirt; ++bin)
        fundamental = std::max (fundamental, data[static_cast<size_t> (bin)]);
    for (int bin = 0; bin <= fftSize / 2; ++bin)
        if (! excluded[static_cast<size_t> (bin)])
            spurious = std::max (spurious, data[static_cast<size_t> (bin)]);

    std::vector<std::pair<float,int>> top;
    for (int bin = 0; bin <= fftSize / 2; ++bin)
        if (! excluded[static_cast<size_t> (bin)]) top.push_back ({ data[static_cast<size_t> (bin)], bin });
    std::sort (top.rbegin(), top.rend());
    for (int i = 0; i < 8; ++i) std::cout << "  " << top[(size_t) i].second * sampleRate / fftSize << " Hz " << 20.0 * std::log10 (top[(size_t) i].first / fundamental) << " dB\n";
    std::cout << "peak " << signal.getMagnitude (0, 0, signal.getNumSamples()) << "\n";
    return 20.0 * std::log10 (fundamental / spurious);
}

juce::AudioBuffer<float> renderTone (float amplitude, bool oversampled)
{
    constexpr int blockSize = 512;
    auto signal = makeSine (2, 48000, amplitude, toneFrequency, sampleRate);

    if (oversampled)
    {
        QuillmoteAudioProcessor processor;
        setParameter (processor, ParameterIds::ceiling, ceilingDb);
        setParameter (processor, ParameterIds::drive, driveDb);
        processor.prepareToPlay (sampleRate, blockSize);
        processInBlocks (processor, signal, blockSize);
        return signal;
    }

    ReferenceChain hostRateChain (sampleRate, blockSize, false);
    for (int start = 0; start < signal.getNumSamples(); start += blockSize)
    {
        // The block refers to the signal's own memory, so the chain writes its result straight
        // into it; the last block holds 48000 - 93 * 512 = 384 samples.
        juce::AudioBuffer<float> block (signal.getArrayOfWritePointers(), 2, start, juce::jmin (blockSize, signal.getNumSamples() - start));
        hostRateChain.process (block, ceilingDb, driveDb, 0.0f);
    }
    return signal;
}
} // namespace

TEST (Aliasing, LoudHighToneStaysCleanerWithOversamplingThanWithout)
{
    // At full scale the downsampled overshoot reaches the host-rate guard, whose clipping aliases too, so the
    // margin is small there; 18 dB lower the guard stays out and the oversampled clipper shows its own figure.
    struct Case
    {
        float amplitude;
        double requiredRangeDb;
    };
    const Case table[] = { { 1.0f, 17.0 }, { 0.125f, 48.0 } };

    for (const auto& row : table)
    {
        const auto oversampledRange = spuriousFreeRangeDb (renderTone (row.amplitude, true));
        const auto hostRateRange = spuriousFreeRangeDb (renderTone (row.amplitude, false));
        std::cout << "7 kHz tone at " << juce::Decibels::gainToDecibels (row.amplitude) << " dBFS: largest non-harmonic component "
                  << oversampledRange << " dB under the tone oversampled, " << hostRateRange << " dB without oversampling\n";

        EXPECT_GT (oversampledRange, row.requiredRangeDb) << "amplitude " << row.amplitude;
        EXPECT_LT (hostRateRange, row.requiredRangeDb) << "amplitude " << row.amplitude;
    }
}
