/*
 * Renders the same programme twice through the whole processor, the second time with one sample
 * moved by the smallest possible float step, and limits how far the outputs may drift apart. It
 * does so at a low and a high sample rate, since filter poles move closer to 1 as the rate rises.
 */
#include "Parameters.h"
#include "PluginProcessor.h"
#include "support/ProcessorHarness.h"
#include "support/Programme.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quillmote::test;

TEST (ChainPrecision, NudgingOneInputSampleByOneUnitInTheLastPlaceBarelyMovesTheOutput)
{
    // A filter whose rounding errors recirculate near its poles would turn this nudge into audible low-frequency
    // noise; a sound chain passes it on at about its own size.
    constexpr auto tolerance = 1.0e-5f;

    for (const auto rate : { 48000.0, 192000.0 })
    {
        const auto programme = makeProgramme (rate, 4.0, 31);
        // Each render builds a new processor and works on a copy, so the nudge is the only
        // difference between the two runs.
        const auto render = [&] (const juce::AudioBuffer<float>& input) {
            QuillmoteAudioProcessor processor;
            setParameter (processor, ParameterIds::drive, 3.0f);
            processor.prepareToPlay (rate, 1024);
            auto signal = input;
            processInBlocks (processor, signal, 1024);
            return signal;
        };

        auto nudged = programme;
        // A quarter of the way in, most of the programme remains for an error to build up.
        const auto position = programme.getNumSamples() / 4;
        nudged.setSample (0, position, std::nextafter (programme.getSample (0, position), 2.0f));

        const auto plain = render (programme);
        const auto moved = render (nudged);

        auto largest = 0.0f;
        for (int i = 0; i < programme.getNumSamples(); ++i)
            largest = juce::jmax (largest, std::abs (plain.getSample (0, i) - moved.getSample (0, i)));

        std::cout << rate << " Hz: largest output change " << largest << "\n";
        EXPECT_LE (largest, tolerance) << rate << " Hz";
    }
}
