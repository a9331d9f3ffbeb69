#pragma once

#include "PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <functional>
#include <vector>

namespace quillmote::test
{
/** Sets a parameter to a plain value (dB, 0..1, or 0/1 for bypass) the way a host would. */
inline void setParameter (QuillmoteAudioProcessor& processor, const char* id, float plainValue)
{
    auto* parameter = processor.apvts.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

/** Seeded white noise of the given peak amplitude. */
inline juce::AudioBuffer<float> makeNoise (int numChannels, int numSamples, float amplitude, juce::int64 seed)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    for (int channel = 0; channel < numChannels; ++channel)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (channel, i, amplitude * (2.0f * random.nextFloat() - 1.0f));
    return buffer;
}

/** A sine of the given amplitude and frequency on every channel. */
inline juce::AudioBuffer<float> makeSine (int numChannels, int numSamples, float amplitude, double frequency, double sampleRate)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    for (int channel = 0; channel < numChannels; ++channel)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (channel, i, amplitude * static_cast<float> (std::sin (juce::MathConstants<double>::twoPi * frequency * i / sampleRate)));
    return buffer;
}

/** Hands the signal to the processor in place, in consecutive blocks whose lengths come from nextBlockSize. */
inline void processInBlocks (juce::AudioProcessor& processor, juce::AudioBuffer<float>& signal, const std::function<int()>& nextBlockSize)
{
    juce::MidiBuffer midi;
    for (int start = 0; start < signal.getNumSamples();)
    {
        const auto length = juce::jmin (nextBlockSize(), signal.getNumSamples() - start);
        juce::AudioBuffer<float> block (signal.getArrayOfWritePointers(), signal.getNumChannels(), start, length);
        processor.processBlock (block, midi);
        start += length;
    }
}

/** Hands the signal to the processor in place, in blocks of one fixed length (the last may be shorter). */
inline void processInBlocks (juce::AudioProcessor& processor, juce::AudioBuffer<float>& signal, int blockSize)
{
    processInBlocks (processor, signal, [blockSize] { return blockSize; });
}

/** Largest absolute sample over all channels. */
inline float peakOf (const juce::AudioBuffer<float>& buffer)
{
    auto peak = 0.0f;
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        peak = juce::jmax (peak, buffer.getMagnitude (channel, 0, buffer.getNumSamples()));
    return peak;
}

/** Whether two buffers hold the same samples bit for bit. */
inline bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;

    for (int channel = 0; channel < a.getNumChannels(); ++channel)
        if (std::memcmp (a.getReadPointer (channel), b.getReadPointer (channel), sizeof (float) * static_cast<size_t> (a.getNumSamples())) != 0)
            return false;

    return true;
}

/** Sets the processor to mono in and mono out. */
inline void makeMono (QuillmoteAudioProcessor& processor)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::mono());
    layout.outputBuses.add (juce::AudioChannelSet::mono());
    processor.setBusesLayout (layout);
}
} // namespace quillmote::test
