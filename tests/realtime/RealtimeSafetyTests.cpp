// The audio thread must never allocate, free or lock: every processBlock here runs under a guard that counts
// those calls on its thread (see RealtimeGuard.cpp), across the situations a host can put the processor in.

#include "RealtimeGuard.h"

#include "Parameters.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

using RealtimeGuard::ScopedRealtimeGuard;
using RealtimeGuard::Violations;

namespace RealtimeGuard
{
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Violations; PrintToString then gives readable counts in the failure messages.
void PrintTo (const Violations& violations, std::ostream* out)
{
    *out << violations.allocations << " allocations, " << violations.deallocations << " deallocations, "
         << violations.locks << " locks";
}
} // namespace RealtimeGuard

namespace
{
Violations& operator+= (Violations& total, const Violations& more)
{
    total.allocations += more.allocations;
    total.deallocations += more.deallocations;
    total.locks += more.locks;
    return total;
}

/** Keeps the compiler from removing an allocation the self-check makes on purpose. */
void escape (void* pointer)
{
    // The empty assembly takes the pointer as input and claims to touch memory, so the compiler
    // must assume that the pointed-to object is used and has to keep its allocation.
    asm volatile(""
                 :
                 : "g"(pointer)
                 : "memory");
}

constexpr double sampleRate = 48000.0;
constexpr int preparedBlockSize = 512;

void fillWithNoise (juce::AudioBuffer<float>& buffer, juce::Random& random, float level)
{
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int sample = 0; sample < buffer.getNumSamples(); ++sample)
            buffer.setSample (channel, sample, level * (2.0f * random.nextFloat() - 1.0f));
}

// The guard spans the processBlock call alone, so buffers, noise and parameter changes prepared by
// the caller stay out of the count. The result is copied out before the guard's destructor runs.
Violations processGuarded (QuillmoteAudioProcessor& processor, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    ScopedRealtimeGuard guard;
    processor.processBlock (buffer, midi);
    return guard.result();
}

// The same measurement for the separate entry point a host calls when it does the bypassing
// itself.
Violations processBypassedGuarded (QuillmoteAudioProcessor& processor, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    ScopedRealtimeGuard guard;
    processor.processBlockBypassed (buffer, midi);
    return guard.result();
}

// The parameter takes a normalised 0 to 1 value, hence the conversion first. The tests call this
// between guarded blocks, so whatever the notification allocates or locks is not counted.
void setPlain (QuillmoteAudioProcessor& processor, const char* id, float plainValue)
{
    auto* parameter = processor.apvts.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

// GoogleTest builds a new fixture for each test, so each starts with an unprepared processor, an
// empty MIDI buffer and the same noise sequence from the fixed seed.
class RealtimeSafety : public testing::Test
{
protected:
    // The bus layout is set before the rate and block size are announced, so that prepareToPlay
    // sees the final channel count. It can be called repeatedly on one processor to move it to
    // another configuration.
    void prepare (int numChannels, double rate = sampleRate, int blockSize = preparedBlockSize)
    {
        const auto layout = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        ASSERT_TRUE (processor.setBusesLayout ({ { layout }, { layout } }));
        processor.setRateAndBufferSizeDetails (rate, blockSize);
        processor.prepareToPlay (rate, blockSize);
    }

    QuillmoteAudioProcessor processor;
    juce::MidiBuffer midi;
    juce::Random random{ 1234 };
};
} // namespace

// Shows that the hooks really are in place; without that, a count of zero in the other tests would
// prove nothing.
TEST (RealtimeGuardSelfCheck, countsAllocationsFreesAndLocksOnItsOwnThread)
{
    std::mutex mutex;
    juce::CriticalSection criticalSection;
    Violations counted;
    {
        ScopedRealtimeGuard guard;
        auto* number = new int (3);
        escape (number);
        delete number;
        std::lock_guard<std::mutex> lock (mutex);
        const juce::ScopedLock juceLock (criticalSection);
        // Read while both locks are still held, which is enough because locking is counted and
        // unlocking is not.
        counted = guard.result();
    }

    // Lower bounds, since the libraries may do more than the one allocation, one free and two
    // locks made here.
    EXPECT_GE (counted.allocations, 1);
    EXPECT_GE (counted.deallocations, 1);
    EXPECT_GE (counted.locks, 2);
}

// The other thread is created before the guard is armed and joined after it is gone, because
// starting a thread allocates on this one. The two atomic flags place its allocations inside the
// guarded period.
TEST (RealtimeGuardSelfCheck, ignoresWhatOtherThreadsDo)
{
    std::atomic<bool> go{ false }, done{ false };
    std::thread other ([&]
                       {
                           while (! go.load())
                               std::this_thread::yield();
                           // The temporary unique_ptr lives until the end of the statement, so
                           // each pass makes one allocation and one free.
                           for (int count = 0; count < 10; ++count)
                               escape (std::make_unique<int> (count).get());
                           done = true; });
    Violations counted;
    {
        ScopedRealtimeGuard guard;
        go = true;
        // Spins on the atomic, since waiting on a mutex and condition variable would add a lock to
        // this thread's own count.
        while (! done.load())
            ;
        counted = guard.result();
    }
    other.join();

    EXPECT_FALSE (counted.any()) << testing::PrintToString (counted);
}

// Each of the 32 combinations uses one bit per entry of ids, lowest bit first: combination 5,
// binary 00101, puts ceiling and output at their maximum and drive, color and bypass at their
// minimum. The processor is not prepared again in between, so each combination also covers the
// change from the one before.
TEST_F (RealtimeSafety, everyParameterAtEveryCombinationOfItsExtremes)
{
    prepare (2);
    juce::AudioBuffer<float> buffer (2, preparedBlockSize);

    const char* ids[] = { ParameterIds::ceiling, ParameterIds::drive, ParameterIds::output, ParameterIds::color, ParameterIds::bypass };
    for (int combination = 0; combination < (1 << 5); ++combination)
    {
        for (int index = 0; index < 5; ++index)
            processor.apvts.getParameter (ids[index])->setValueNotifyingHost ((combination >> index) & 1 ? 1.0f : 0.0f);

        // Starts afresh for each combination, so that a failure names the settings that caused it.
        Violations total;
        for (int block = 0; block < 4; ++block)
        {
            fillWithNoise (buffer, random, 4.0f);
            total += processGuarded (processor, buffer, midi);
        }
        EXPECT_FALSE (total.any()) << "parameter combination " << combination << ": " << testing::PrintToString (total);
    }
}

// The pattern repeats every four blocks: parameter on, off, on through processBlock, then off
// through processBlockBypassed. Host bypass is therefore entered with the parameter off and left
// with it on.
TEST_F (RealtimeSafety, bypassTogglingEveryBlockThroughTheParameterAndTheHost)
{
    prepare (2);
    juce::AudioBuffer<float> buffer (2, preparedBlockSize);

    Violations total;
    for (int block = 0; block < 64; ++block)
    {
        setPlain (processor, ParameterIds::bypass, block % 2 == 0 ? 1.0f : 0.0f);
        fillWithNoise (buffer, random, 1.0f);
        total += (block % 4 == 3) ? processBypassedGuarded (processor, buffer, midi) : processGuarded (processor, buffer, midi);
    }
    EXPECT_FALSE (total.any()) << testing::PrintToString (total);
}

TEST_F (RealtimeSafety, monoAndStereoAtEveryRateAndBlockSize)
{
    for (const int numChannels : { 1, 2 })
    {
        for (const double rate : { 22050.0, 44100.0, 96000.0, 384000.0 })
        {
            prepare (numChannels, rate, preparedBlockSize);
            Violations total;
            // The last size is longer than announced, which the processor takes in prepared-size chunks.
            for (const int blockSize : { 1, 7, 64, 333, preparedBlockSize, 3 * preparedBlockSize + 5 })
            {
                // Allocated before the guard is armed, as a new size needs a new buffer. The
                // longest is 3 * 512 + 5 = 1541 samples.
                juce::AudioBuffer<float> buffer (numChannels, blockSize);
                fillWithNoise (buffer, random, 2.0f);
                total += processGuarded (processor, buffer, midi);
            }
            EXPECT_FALSE (total.any()) << numChannels << " channels at " << rate << " Hz: " << testing::PrintToString (total);
        }
    }
}

// Leaves out prepare() on purpose: the processor is used just as its constructor left it, and even
// then the block may not allocate, free or lock.
TEST_F (RealtimeSafety, processingBeforePrepare)
{
    juce::AudioBuffer<float> buffer (2, preparedBlockSize);
    fillWithNoise (buffer, random, 1.0f);

    const auto counted = processGuarded (processor, buffer, midi);
    EXPECT_FALSE (counted.any()) << testing::PrintToString (counted);
}

// Checks only the counts, not the samples that come out. Each special value goes through three
// blocks: scattered in noise, alone, and followed by clean noise.
TEST_F (RealtimeSafety, nonFiniteExtremeAndSubnormalInput)
{
    prepare (2);
    setPlain (processor, ParameterIds::drive, 12.0f);
    juce::AudioBuffer<float> buffer (2, preparedBlockSize);

    const float specials[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::max(), std::numeric_limits<float>::denorm_min(), 1.0e-40f };
    Violations total;
    for (const auto special : specials)
    {
        fillWithNoise (buffer, random, 1.0f);
        // Every third sample is replaced, on alternating channels: sample 0 on the left, 3 on the
        // right, 6 on the left again. Ordinary and special values thus meet within one block.
        for (int sample = 0; sample < preparedBlockSize; sample += 3)
            buffer.setSample (sample % 2, sample, special);
        total += processGuarded (processor, buffer, midi);

        // Then a block made only of it, and the clean blocks after it that the filters' memory still sees.
        for (int channel = 0; channel < 2; ++channel)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (channel), special, preparedBlockSize);
        total += processGuarded (processor, buffer, midi);
        fillWithNoise (buffer, random, 1.0f);
        total += processGuarded (processor, buffer, midi);
    }
    EXPECT_FALSE (total.any()) << testing::PrintToString (total);
}
