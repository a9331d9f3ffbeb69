#pragma once

#include "measuring/LoudnessMeter.h"

#include <atomic>
#include <thread>
#include <vector>

/** A LoudnessMeter that measures on a thread of its own. The render thread hands it each block (a copy into a ring
    of interleaved frames, the one thing it waits for when the meter falls behind) and goes on processing; the meter
    sees exactly the samples it would have seen inline, in the same order, so its figures are the same to the bit.
    The ring has a fixed size, so the memory stays the same whatever the file's length. */
class MeteringThread
{
public:
    MeteringThread (int numChannels, double sampleRate);

    /** Stops the thread (after the blocks already handed over) if read() did not. */
    ~MeteringThread();

    /** Copies the first numSamples of every channel into the ring, waiting while the ring is full. */
    void addBlock (const juce::AudioBuffer<float>& block, int numSamples);

    /** Waits until everything handed over is measured, ends the thread and gives the levels. Call once. */
    LoudnessReading read();

private:
    /** A wake-up that costs the other side something only when this side is asleep, so that blocks pass without a
        system call each while both threads keep up. */
    class WakeUp
    {
    public:
        /** Sleeps until the condition holds. */
        template <typename Condition>
        void waitUntil (Condition holds)
        {
            while (! holds())
            {
                asleep = true;
                // Checked again after saying so: a change made before then is seen here, one made after it rings.
                if (! holds())
                    event.wait();
                asleep = false;
            }
        }

        /** Wakes the waiting side, if it sleeps. */
        void ring()
        {
            if (asleep)
                event.signal();
        }

    private:
        std::atomic<bool> asleep{ false };
        juce::WaitableEvent event;
    };

    void interleave (const juce::AudioBuffer<float>& block, int firstSample, int firstFrame, int numFrames);
    void measureUntilFinished();
    void finish();

    const int numChannels;
    LoudnessMeter meter;

    // Single producer (the render thread), single consumer (the metering thread).
    juce::AbstractFifo fifo;
    std::vector<float> ring;
    WakeUp framesAdded, framesMeasured;
    std::atomic<bool> finished{ false };
    std::thread thread;
};
