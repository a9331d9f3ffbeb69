// The loudness meters measure on threads of their own. Their figures must be exactly those of a meter fed inline,
// whatever the block sizes, including blocks larger than the ring. Its suite has the label threads
// (tests/CMakeLists.txt), so tools/sanitize.sh runs it under ThreadSanitizer too.

#include "measuring/LoudnessMeter.h"
#include "measuring/MeteringThread.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

TEST (Concurrency, MeteringThreadReadsExactlyWhatAnInlineMeterReads)
{
    constexpr double sampleRate = 48000.0;
    juce::Random random (7);

    // Odd sizes wrap the ring at odd places; 70000 is more than twice the ring, so the render side waits for room.
    for (const auto blockSize : { 1, 511, 4096, 70000 })
    {
        LoudnessMeter inlineMeter (2, sampleRate);
        MeteringThread threaded (2, sampleRate);
        juce::AudioBuffer<float> block (2, blockSize);
        std::vector<float> frames ((size_t) blockSize * 2);

        for (int filled = 0; filled < (int) (3.0 * sampleRate); filled += blockSize)
        {
            for (int i = 0; i < blockSize; ++i)
                for (int channel = 0; channel < 2; ++channel)
                {
                    const auto sample = (float) (0.8 * std::sin (0.02 * (filled + i) * (channel + 1)) + 0.2 * (random.nextFloat() - 0.5f));
                    block.setSample (channel, i, sample);
                    frames[(size_t) (i * 2 + channel)] = sample;
                }
            inlineMeter.addInterleaved (frames.data(), blockSize);
            threaded.addBlock (block, blockSize);
        }

        const auto expected = inlineMeter.read();
        const auto measured = threaded.read();
        EXPECT_EQ (measured.integratedLufs, expected.integratedLufs) << "blocks of " << blockSize;
        EXPECT_EQ (measured.rangeLu, expected.rangeLu) << "blocks of " << blockSize;
        EXPECT_EQ (measured.truePeakDb, expected.truePeakDb) << "blocks of " << blockSize;
        EXPECT_EQ (measured.samplePeakDb, expected.samplePeakDb) << "blocks of " << blockSize;
        EXPECT_TRUE (expected.integratedLufs.has_value());
    }
}
