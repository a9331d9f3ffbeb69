#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

namespace quillmote::test
{
/** Music-like material: a bass line, a chord with a slow swell and bursts of noise, rising from -30 dBFS to +6 dBFS
    over its length so that the detector sweeps through the whole knee. */
inline juce::AudioBuffer<float> makeProgramme (double sampleRate, double seconds, juce::int64 seed)
{
    const auto numSamples = static_cast<int> (sampleRate * seconds);
    juce::AudioBuffer<float> buffer (2, numSamples);
    juce::Random random (seed);
    constexpr auto twoPi = juce::MathConstants<double>::twoPi;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto t = i / sampleRate;
        const auto level = juce::Decibels::decibelsToGain (-30.0 + 36.0 * t / seconds);
        const auto beat = 0.5 + 0.5 * std::cos (twoPi * 2.0 * t);
        const auto bass = 0.6 * std::sin (twoPi * 55.0 * t + 2.0 * std::sin (twoPi * 0.5 * t));
        const auto chord = 0.25 * (std::sin (twoPi * 220.0 * t) + std::sin (twoPi * 277.2 * t) + std::sin (twoPi * 329.6 * t)) * (0.6 + 0.4 * std::sin (twoPi * 0.3 * t));

        for (int channel = 0; channel < 2; ++channel)
        {
            const auto noise = 0.4 * beat * beat * (2.0 * random.nextDouble() - 1.0);
            const auto spread = channel == 0 ? 1.0 : 0.8;
            buffer.setSample (channel, i, static_cast<float> (level * (bass + spread * chord + noise)));
        }
    }
    return buffer;
}
} // namespace quillmote::test
