#pragma once

#include "dsp/BlockSettings.h"
#include "dsp/ClipperBlock.h"
#include "dsp/ColourStage.h"
#include "dsp/LevelMeter.h"
#include "dsp/ShaperBlock.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <vector>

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

    /** Processed (not bypassed) blocks since the last prepare, so a reader can tell when processing stops. */
    std::atomic<int> processedBlockCount { 0 };

    /** Chooses how the clipper and the colour shaper run from now on; call it outside processBlock. Paths the CPU
        lacks fall back to scalar code. The default is the fastest path, or the scalar one when
        QUILLMOTE_FORCE_SCALAR is set. */
    void useKernelPath (quillmote::KernelPath path) noexcept;

    /** How the clipper and the colour shaper run. */
    quillmote::KernelPath getKernelPath() const noexcept { return kernelPath; }

private:
    /** Largest clipper input and output over a block, for the reduction meters. */
    struct ClipperPeaks
    {
        std::array<float, 2> input {};
        std::array<float, 2> output {};
    };

    void resetMeters() noexcept;
    quillmote::BlockSettings readBlockSettings() const noexcept;
    void processChunk (juce::dsp::AudioBlock<float> block, const quillmote::BlockSettings& settings) noexcept;
    void measureInput (const juce::dsp::AudioBlock<float>& block) noexcept;
    ClipperPeaks processOversampled (juce::dsp::AudioBlock<float>& block, const quillmote::BlockSettings& settings) noexcept;
    void shapeColourBand (size_t slot, float* samples, const float* keptBand, float* drivenBand, size_t numSamples, const quillmote::BlockSettings& settings) noexcept;
    void processHostRate (juce::dsp::AudioBlock<float>& block, const quillmote::BlockSettings& settings) noexcept;
    void highPassChannel (juce::dsp::IIR::Filter<double>& highPass, float* samples, int numSamples) noexcept;
    void measureOutput (const juce::dsp::AudioBlock<float>& block, const ClipperPeaks& peaks) noexcept;

    // The signal path. Channel n keeps its state in slot min (n, 1).
    juce::dsp::Oversampling<float> oversampling { 2, 3, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false };
    float splitState[2] {};
    float splitCoeff = 0.0f;
    float dcInX[2] {};
    float dcInY[2] {};
    float dcInPole = 0.0f;
    float dcOutX[2] {};
    float dcOutY[2] {};
    float dcOutPole = 0.0f;
    // The 20 Hz high-pass keeps its state in double precision: its poles sit so close to 1 that single-precision
    // rounding would come back as low-frequency noise, up to about -50 dBFS at 192 kHz.
    juce::dsp::IIR::Filter<double> highPassL;
    juce::dsp::IIR::Filter<double> highPassR;
    float detectorState[2] {};
    float detectorCoeff = 0.0f;
    float detectorFloor = 0.0f;
    float detectorSpan = 1.0f;
    quillmote::AdaaShaper darkShaper[2];
    quillmote::AdaaShaper brightShaper[2];

    // The colour stage's shaping and the clipper run over whole oversampled channels: the serial stages before them
    // leave the bands and each sample's detector level here. Sized by prepare for the longest chunk.
    quillmote::KernelPath kernelPath = quillmote::kernelPathFromEnvironment();
    std::vector<float> meanSquareScratch[2];
    std::vector<float> keptBandScratch[2];
    std::vector<float> drivenBandScratch[2]; // two slots for the shaper's previous inputs, then the block
    quillmote::ShaperScratch shaperScratch;
    // The oversampled stages go a span at a time; the DC blockers' input changes over a span are worked out ahead of
    // their recursions, here.
    static constexpr size_t spanLength = 256;
    std::array<float, spanLength> feedDifferences[2] {};
    std::array<float, spanLength> drainDifferences[2] {};
    // The high-pass works on doubles; before the first prepare it works in pieces of this first size.
    std::vector<double> highPassScratch = std::vector<double> (512);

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
