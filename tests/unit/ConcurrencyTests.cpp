// A host runs audio on one thread while its message thread saves, restores, automates and opens the editor.
// In the normal suite this is a smoke test; tools/sanitize.sh also runs it under ThreadSanitizer, which fails on
// any data race between the two threads.

#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
constexpr double hostRate = 48000.0;
constexpr int hostBlockSize = 256;

/** Processes noise block after block on its own thread until stopped, like a host's audio thread. */
class AudioThread
{
public:
    explicit AudioThread (QuillmoteAudioProcessor& processorToRun)
        : processor (processorToRun)
        , buffer (2, hostBlockSize)
    {
        thread = std::thread ([this]
                              { run(); });
    }

    ~AudioThread() { stop(); }

    void stop()
    {
        keepRunning = false;
        if (thread.joinable())
            thread.join();
    }

    std::atomic<int> blocksProcessed{ 0 };
    std::atomic<bool> sawNonFiniteOutput{ false };

private:
    void run()
    {
        juce::Random random (99);
        juce::MidiBuffer midi;
        while (keepRunning.load())
        {
            for (int channel = 0; channel < 2; ++channel)
                for (int sample = 0; sample < hostBlockSize; ++sample)
                    buffer.setSample (channel, sample, 2.0f * random.nextFloat() - 1.0f);

            processor.processBlock (buffer, midi);

            for (int channel = 0; channel < 2; ++channel)
                for (int sample = 0; sample < hostBlockSize; ++sample)
                    if (! std::isfinite (buffer.getSample (channel, sample)))
                        sawNonFiniteOutput = true;
            ++blocksProcessed;
        }
    }

    QuillmoteAudioProcessor& processor;
    juce::AudioBuffer<float> buffer;
    std::atomic<bool> keepRunning{ true };
    std::thread thread;
};

/** Opens the editor as a host does and paints it once, off-screen, so its drawing reads the processor too. */
std::unique_ptr<juce::AudioProcessorEditor> openEditor (QuillmoteAudioProcessor& processor)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    if (editor != nullptr)
        editor->createComponentSnapshot (editor->getLocalBounds());
    return editor;
}
} // namespace

TEST (Concurrency, audioKeepsRunningWhileTheMessageThreadSavesRestoresAutomatesAndOpensTheEditor)
{
    QuillmoteAudioProcessor processor;
    processor.setRateAndBufferSizeDetails (hostRate, hostBlockSize);
    processor.prepareToPlay (hostRate, hostBlockSize);

    juce::MemoryBlock defaultState;
    processor.getStateInformation (defaultState);

    AudioThread audio (processor);
    juce::Random random (7);
    std::unique_ptr<juce::AudioProcessorEditor> editor;

    for (int round = 0; round < 120; ++round)
    {
        for (auto* parameter : processor.getParameters())
            parameter->setValueNotifyingHost (random.nextFloat());

        juce::MemoryBlock saved;
        processor.getStateInformation (saved);
        const auto& restored = round % 2 == 0 ? saved : defaultState;
        processor.setStateInformation (restored.getData(), (int) restored.getSize());

        if (round % 10 == 0)
            editor = openEditor (processor);
        else if (round % 10 == 5)
            editor.reset();

        // Lets the editor's timer and the parameter tree's own updates run, as the host's event loop would.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    editor.reset();
    audio.stop();

    EXPECT_GT (audio.blocksProcessed.load(), 0);
    EXPECT_FALSE (audio.sawNonFiniteOutput.load());
}
