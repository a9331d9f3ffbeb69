#include "demo/DemoProgramme.h"

#include <cmath>

namespace
{
constexpr double twoPi = juce::MathConstants<double>::twoPi;
constexpr double tempoBeatsPerMinute = 120.0;
constexpr double secondsPerBeat = 60.0 / tempoBeatsPerMinute;

/** A kick: a sine sweeping from 150 Hz down to 50 Hz under a fast decay. */
double kick (double t)
{
    const auto frequencyDecay = std::exp (-t * 30.0);
    const auto phase = twoPi * (50.0 * t + 100.0 * (1.0 - frequencyDecay) / 30.0);
    return std::sin (phase) * std::exp (-t * 7.0);
}

/** A snare: noise and a 190 Hz body, both decaying quickly. */
double snare (double t, double noise)
{
    return (0.6 * noise + 0.4 * std::sin (twoPi * 190.0 * t)) * std::exp (-t * 18.0);
}

/** A closed hat: a short burst of noise. */
double hat (double t, double noise)
{
    return 0.2 * noise * std::exp (-t * 60.0);
}

/** A bass note: a saw made of its first six harmonics, with a short attack. */
double bass (double t, double frequency)
{
    double value = 0.0;
    for (int harmonic = 1; harmonic <= 6; ++harmonic)
        value += std::sin (twoPi * frequency * harmonic * t) / harmonic;
    return 0.3 * value * (1.0 - std::exp (-t * 40.0));
}
} // namespace

juce::AudioBuffer<float> makeDemoProgramme()
{
    const auto numSamples = (int) (demoSampleRate * demoLengthSeconds);
    juce::AudioBuffer<float> programme (2, numSamples);

    // One bass note per beat: A1, A1, C2, G1, repeated.
    const double bassLine[] = { 55.0, 55.0, 65.41, 49.0 };
    juce::Random random (20261213);

    for (int i = 0; i < numSamples; ++i)
    {
        const auto time = i / demoSampleRate;
        const auto beat = (int) (time / secondsPerBeat);
        const auto sinceBeat = time - beat * secondsPerBeat;
        const auto sinceEighth = std::fmod (time, secondsPerBeat / 2.0);
        const auto noiseLeft = random.nextDouble() * 2.0 - 1.0;
        const auto noiseRight = random.nextDouble() * 2.0 - 1.0;

        // Kick on every beat, snare on beats 2 and 4, hats on every eighth.
        const auto drumsCentre = kick (sinceBeat) + (beat % 2 == 1 ? snare (sinceBeat, 0.5 * (noiseLeft + noiseRight)) : 0.0);
        const auto bassNote = bass (sinceBeat, bassLine[beat % 4]);

        programme.setSample (0, i, (float) (drumsCentre + bassNote + hat (sinceEighth, noiseLeft)));
        programme.setSample (1, i, (float) (drumsCentre + bassNote + hat (sinceEighth, noiseRight)));
    }

    return programme;
}
