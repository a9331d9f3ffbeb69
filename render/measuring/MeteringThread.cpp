#include "measuring/MeteringThread.h"

namespace
{
// About 0.7 s at 48 kHz: room for the render thread to run ahead through a slow stretch of the meter.
constexpr int ringFrames = 1 << 15;

// The meter wakes for a quarter of the ring at a time rather than for every block.
constexpr int framesPerWakeUp = ringFrames / 4;
} // namespace

MeteringThread::MeteringThread (int channels, double sampleRate)
    : numChannels (channels)
    , meter (channels, sampleRate)
    , fifo (ringFrames)
    , ring ((size_t) (ringFrames * channels))
    , thread ([this]
              { measureUntilFinished(); })
{
}

MeteringThread::~MeteringThread()
{
    finish();
}

void MeteringThread::addBlock (const juce::AudioBuffer<float>& block, int numSamples)
{
    for (int done = 0; done < numSamples;)
    {
        framesMeasured.waitUntil ([this]
                                  { return fifo.getFreeSpace() > 0; });

        const auto count = juce::jmin (fifo.getFreeSpace(), numSamples - done);
        {
            // The free space may wrap round the end of the ring: two stretches.
            const auto scope = fifo.write (count);
            interleave (block, done, scope.startIndex1, scope.blockSize1);
            interleave (block, done + scope.blockSize1, scope.startIndex2, scope.blockSize2);
        }
        done += count;

        if (fifo.getNumReady() >= framesPerWakeUp)
            framesAdded.ring();
    }
}

void MeteringThread::interleave (const juce::AudioBuffer<float>& block, int firstSample, int firstFrame, int numFrames)
{
    for (int channel = 0; channel < numChannels; ++channel)
    {
        const auto* samples = block.getReadPointer (channel, firstSample);
        auto* frames = ring.data() + firstFrame * numChannels + channel;
        for (int i = 0; i < numFrames; ++i)
            frames[i * numChannels] = samples[i];
    }
}

void MeteringThread::measureUntilFinished()
{
    for (;;)
    {
        // The flag is read before the count, so frames added before finishing are sure to be counted.
        bool lastRound = false;
        framesAdded.waitUntil ([&]
                               {
                                   lastRound = finished;
                                   return lastRound || fifo.getNumReady() >= framesPerWakeUp; });

        const auto ready = fifo.getNumReady();
        if (ready == 0 && lastRound)
            return;

        {
            const auto scope = fifo.read (ready);
            if (scope.blockSize1 > 0)
                meter.addInterleaved (ring.data() + scope.startIndex1 * numChannels, scope.blockSize1);
            if (scope.blockSize2 > 0)
                meter.addInterleaved (ring.data() + scope.startIndex2 * numChannels, scope.blockSize2);
        }
        framesMeasured.ring();
    }
}

void MeteringThread::finish()
{
    if (! thread.joinable())
        return;

    finished = true;
    framesAdded.ring();
    thread.join();
}

LoudnessReading MeteringThread::read()
{
    finish();
    return meter.read();
}
