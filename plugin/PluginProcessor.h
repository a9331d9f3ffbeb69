#pragma once

#include "dsp/BlockSettings.h"
#include "dsp/ClipperChain.h"
#include "dsp/LevelMeter.h"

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
    std::atomic<float> inputLevelL { quillmote::meterFloorDb };
    std::atomic<float> inputLevelR { quillmote::meterFloorDb };
    std::atomic<float> outputLevelL { quillmote::meterFloorDb };
    std::atomic<float> outputLevelR { quillmote::meterFloorDb };
    std::atomic<float> reductionLevelL { quillmote::meterFloorDb };
    std::atomic<float> reductionLevelR { quillmote::meterFloorDb };

    /** The last block's levels before smoothing, for a caller that runs processBlock itself (the offline renderer)
        and needs each block's own figures; read it on that thread, between blocks. */
    const quillmote::BlockLevels& getLastBlockLevels() const noexcept { return lastBlockLevels; }

    /** Processed (not bypassed) blocks since the last prepare, so a reader can tell when processing stops. */
    std::atomic<int> processedBlockCount { 0 };

    /** Chooses how the clipper and the colour shaper run from now on; call it outside processBlock. Paths the CPU
        lacks fall back to the fastest it runs. The default is the path QUILLMOTE_KERNELS asks for, else the
        fastest. */
    void useKernelPath (quillmote::KernelPath path) noexcept { chain.useKernelPath (path); }

    /** How the clipper and the colour shaper run. */
    quillmote::KernelPath getKernelPath() const noexcept { return chain.getKernelPath(); }

private:
    void resetMeters() noexcept;
    quillmote::BlockSettings readBlockSettings() const noexcept;
    void processChunk (juce::dsp::AudioBlock<float> block, const quillmote::BlockSettings& settings) noexcept;
    void measureInput (const juce::dsp::AudioBlock<float>& block) noexcept;
    void measureOutput (const juce::dsp::AudioBlock<float>& block, const quillmote::ClipperPeaks& peaks) noexcept;

    /** The signal path. */
    quillmote::ClipperChain chain;

    /** Written by every processed or bypassed block; see getLastBlockLevels(). */
    quillmote::BlockLevels lastBlockLevels;

    /** The largest block the oversampler is sized for; longer host blocks are processed in chunks of this size. */
    int preparedBlockSize = 0;

    // Raw parameter values, looked up once here so that no block searches by name.
    std::atomic<float>* bypassValue = nullptr;
    std::atomic<float>* ceilingValue = nullptr;
    std::atomic<float>* driveValue = nullptr;
    std::atomic<float>* colorValue = nullptr;
    std::atomic<float>* outputValue = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuillmoteAudioProcessor)
};
