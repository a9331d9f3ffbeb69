#include "output/Dither.h"
#include "support/RenderFixture.h"

#include <cmath>

using namespace quillmote::test;

namespace
{
/** The amplitude of one frequency in a signal, by correlation over a whole number of its periods. */
double amplitudeAt (const juce::AudioBuffer<float>& audio, double frequency)
{
    double re = 0.0, im = 0.0;
    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        const auto phase = juce::MathConstants<double>::twoPi * frequency * i / testFileRate;
        re += audio.getSample (0, i) * std::cos (phase);
        im += audio.getSample (0, i) * std::sin (phase);
    }
    return 2.0 * std::hypot (re, im) / audio.getNumSamples();
}

double toDb (double amplitude)
{
    return 20.0 * std::log10 (amplitude);
}

/** Harmonics 2 to 9 of 1 kHz and the noise between them, in dBFS. */
struct ToneAnalysis
{
    double loudestHarmonicDb = -1000.0;
    double noiseFloorDb = 0.0;
};

ToneAnalysis analyse (const juce::AudioBuffer<float>& audio)
{
    ToneAnalysis analysis;
    double noisePower = 0.0;
    int noiseBins = 0;
    for (int harmonic = 2; harmonic <= 9; ++harmonic)
    {
        analysis.loudestHarmonicDb = juce::jmax (analysis.loudestHarmonicDb, toDb (amplitudeAt (audio, 1000.0 * harmonic)));
        // Bins between the harmonics, where a periodic error puts nothing.
        for (int offset = 100; offset <= 900; offset += 100)
        {
            const auto amplitude = amplitudeAt (audio, 1000.0 * harmonic + offset + 7);
            noisePower += amplitude * amplitude;
            ++noiseBins;
        }
    }
    analysis.noiseFloorDb = 10.0 * std::log10 (noisePower / noiseBins);
    return analysis;
}
} // namespace

TEST_F (RenderCommandTest, DitherLeavesAQuietToneFreeOfHarmonicsWherePlainRoundingDistortsIt)
{
    // One second of a -90 dBFS 1 kHz tone, about one LSB of a 16-bit file, in 32-bit float.
    juce::AudioBuffer<float> tone (1, (int) testFileRate);
    const auto amplitude = juce::Decibels::decibelsToGain (-90.0);
    for (int i = 0; i < tone.getNumSamples(); ++i)
        tone.setSample (0, i, (float) (amplitude * std::sin (juce::MathConstants<double>::twoPi * 1000.0 * i / testFileRate)));
    writeWav (file ("tone.wav"), tone, 32);

    const auto dithered = run ("tone.wav dithered.wav --bypass --format wav:16 --json");
    const auto rounded = run ("tone.wav rounded.wav --bypass --format wav:16 --dither none --json");
    ASSERT_EQ (dithered.code, ExitCode::success) << dithered.err;
    ASSERT_EQ (rounded.code, ExitCode::success) << rounded.err;
    EXPECT_NE (dithered.err.find ("dither             TPDF, 1 LSB at 16 bit"), std::string::npos) << dithered.err;
    EXPECT_NE (rounded.err.find ("dither             none (rounded)"), std::string::npos) << rounded.err;
    EXPECT_EQ (juce::JSON::parse (juce::String (dithered.out))["dither"].toString(), "tpdf");
    EXPECT_EQ (juce::JSON::parse (juce::String (rounded.out))["dither"].toString(), "none");

    const auto withDither = analyse (readAudio (file ("dithered.wav")));
    const auto withRounding = analyse (readAudio (file ("rounded.wav")));
    const auto ditheredTone = toDb (amplitudeAt (readAudio (file ("dithered.wav")), 1000.0));
    std::cout << "dithered: tone " << ditheredTone << " dBFS, loudest harmonic " << withDither.loudestHarmonicDb << " dBFS, noise per bin " << withDither.noiseFloorDb
              << " dBFS; rounded: loudest harmonic " << withRounding.loudestHarmonicDb << " dBFS\n";

    // The tone survives dither, at its level; its harmonics sink into the noise (a bin's noise rarely peaks 10 dB
    // above its mean power), while plain rounding puts them far above that floor.
    EXPECT_NEAR (ditheredTone, -90.0, 1.0);
    EXPECT_LT (withDither.loudestHarmonicDb, withDither.noiseFloorDb + 10.0);
    EXPECT_GT (withRounding.loudestHarmonicDb, withDither.noiseFloorDb + 20.0);
}

TEST (WordLengthReducer, NoiseIsTriangularAndTheSameWhereverItIsComputed)
{
    // TPDF of one LSB: mean 0, variance 1/6, bounded by +-1, and a function of seed, position and channel only.
    double sum = 0.0, squares = 0.0;
    constexpr int count = 200000;
    for (int i = 0; i < count; ++i)
    {
        const auto noise = WordLengthReducer::noiseAt (7, i, i % 2);
        ASSERT_GT (noise, -1.0);
        ASSERT_LT (noise, 1.0);
        sum += noise;
        squares += noise * noise;
    }
    EXPECT_NEAR (sum / count, 0.0, 0.005);
    EXPECT_NEAR (squares / count, 1.0 / 6.0, 0.005);
    EXPECT_NE (WordLengthReducer::noiseAt (7, 10, 0), WordLengthReducer::noiseAt (7, 10, 1));
    EXPECT_NE (WordLengthReducer::noiseAt (7, 10, 0), WordLengthReducer::noiseAt (8, 10, 0));

    // Blocks of any size give the same integers: the batch's block split never shows in the file.
    juce::AudioBuffer<float> audio (2, 1000);
    juce::Random random (3);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < 1000; ++i)
            audio.setSample (channel, i, random.nextFloat() * 2.0f - 1.0f);

    WordLengthReducer whole (16, true, 99), split (16, true, 99);
    const auto** all = whole.reduce (audio, 1000, 0);
    std::vector<int> left (all[0], all[0] + 1000);
    for (int start = 0; start < 1000; start += 300)
    {
        const auto length = juce::jmin (300, 1000 - start);
        juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), 2, start, length);
        const auto** part = split.reduce (block, length, start);
        for (int i = 0; i < length; ++i)
            ASSERT_EQ (part[0][i], left[(size_t) (start + i)]) << "sample " << start + i;
    }

    // Full scale clips rather than wraps; the low 16 bits stay clear.
    juce::AudioBuffer<float> loud (1, 2);
    loud.setSample (0, 0, 1.5f);
    loud.setSample (0, 1, -1.5f);
    WordLengthReducer clipper (16, true, 1);
    const auto** clipped = clipper.reduce (loud, 2, 0);
    EXPECT_EQ (clipped[0][0], 32767 << 16);
    EXPECT_EQ (clipped[0][1], -32768 * 65536);
}
