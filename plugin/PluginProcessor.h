#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

/** The Quillmote soft clipper: what the host loads, automates, saves and runs. */
class QuillmoteAudioProcessor : public juce::AudioProcessor
{
public:
    QuillmoteAudioProcessor();
    ~QuillmoteAudioProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    juce::AudioProcessorParameter* getBypassParameter() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    /** The five parameters and the tree that saves them. */
    juce::AudioProcessorValueTreeState apvts;

    /** Smoothed levels in dB for the editor's meters; -100 means silence or no data. */
    std::atomic<float> inputLevelL { -100.0f };
    std::atomic<float> inputLevelR { -100.0f };
    std::atomic<float> outputLevelL { -100.0f };
    std::atomic<float> outputLevelR { -100.0f };
    std::atomic<float> reductionLevelL { -100.0f };
    std::atomic<float> reductionLevelR { -100.0f };

    /** Processed (not bypassed) blocks since the last prepare, so a reader can tell when processing stops. */
    std::atomic<int> processedBlockCount { 0 };

private:
    void resetMeters() noexcept;
    void readNonNumbersAsZero (juce::ValueTree& restored) const;

    std::atomic<float>* bypassValue = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuillmoteAudioProcessor)
};
