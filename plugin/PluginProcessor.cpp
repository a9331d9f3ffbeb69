/*
 * Carries audio, levels and saved state between the host and the clipper chain. Each host block is
 * cut into chunks that fit the prepared size; a chunk is cleaned, metered, clipped in place and
 * metered again. The levels go out through atomics that the editor polls on its timer, while the
 * unsmoothed figures stay in a plain struct for a caller on the processing thread. Parameters live
 * in one value tree, read during processing through pointers looked up at construction.
 * prepareToPlay has to run before processBlock, since it sizes the chain and sets the chunk
 * length.
 */
#include "PluginProcessor.h"

#include "Parameters.h"
#include "PluginEditor.h"
#include "SavedState.h"
#include "dsp/HostInput.h"

namespace
{
// A switch travels as a float, so 0.5 and above counts as on; a missing parameter counts as off.
bool isOn (const std::atomic<float>* switchValue) noexcept
{
    return switchValue != nullptr && switchValue->load() >= 0.5f;
}

// A parameter that was not found yields the fallback, so the lookup result is never dereferenced
// blindly.
float valueOr (const std::atomic<float>* value, float fallback) noexcept
{
    return value != nullptr ? value->load() : fallback;
}

// Publishes the block's peak levels, and keeps them unsmoothed in measured; without a second channel in the layout
// the right level repeats the left.
void publishPeakLevels (const juce::dsp::AudioBlock<float>& block, bool layoutHasRight, std::atomic<float>& left, std::atomic<float>& right, float (&measured)[2]) noexcept
{
    const auto numSamples = static_cast<int> (block.getNumSamples());
    const auto numChannels = block.getNumChannels();
    // A channel the block lacks is measured as a peak of zero, which keeps getChannelPointer
    // within the block's channels.
    const auto leftDb = quillmote::levelToDecibels (numChannels > 0 ? quillmote::peakMagnitude (block.getChannelPointer (0), numSamples) : 0.0f);
    const auto rightDb = quillmote::levelToDecibels (numChannels > 1 ? quillmote::peakMagnitude (block.getChannelPointer (1), numSamples) : 0.0f);

    measured[0] = leftDb;
    measured[1] = layoutHasRight ? rightDb : leftDb;
    quillmote::publishLevel (left, measured[0]);
    quillmote::publishLevel (right, measured[1]);
}
} // namespace

// The parameter pointers are looked up in apvts, so apvts must stay declared before them in the
// class: members are initialised in declaration order, whatever order is written here.
QuillmoteAudioProcessor::QuillmoteAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "PARAMS", createParameterLayout()),
      bypassValue (apvts.getRawParameterValue (ParameterIds::bypass)),
      ceilingValue (apvts.getRawParameterValue (ParameterIds::ceiling)),
      driveValue (apvts.getRawParameterValue (ParameterIds::drive)),
      colorValue (apvts.getRawParameterValue (ParameterIds::color)),
      outputValue (apvts.getRawParameterValue (ParameterIds::output))
{
}

QuillmoteAudioProcessor::~QuillmoteAudioProcessor() = default;

const juce::String QuillmoteAudioProcessor::getName() const { return "Quillmote"; }

void QuillmoteAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    // A host that announces no block size still gets a usable chain.
    preparedBlockSize = juce::jmax (1, maximumExpectedSamplesPerBlock);
    // The chain gets the same size that processBlock cuts by, so no chunk exceeds what was
    // prepared.
    chain.prepare (sampleRate, preparedBlockSize);
    processedBlockCount = 0;
}

void QuillmoteAudioProcessor::releaseResources() {}

void QuillmoteAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const auto numSamples = buffer.getNumSamples();
    for (auto channel = getTotalNumInputChannels(); channel < getTotalNumOutputChannels(); ++channel)
        buffer.clear (channel, 0, numSamples);

    // Bypass leaves the input samples in the buffer as they came and does not advance
    // processedBlockCount.
    if (isOn (bypassValue))
    {
        resetMeters();
        return;
    }

    // Read once per host block, so all its chunks run with the same settings even if a parameter
    // moves meanwhile.
    const auto settings = readBlockSettings();

    // The oversampler holds two channels; the supported layouts never bring more.
    const auto numChannels = static_cast<size_t> (juce::jmin (buffer.getNumChannels(), 2));
    // This is a view of the host's buffer, not a copy, so the chunks are processed in place.
    const juce::dsp::AudioBlock<float> whole (buffer.getArrayOfWritePointers(), numChannels, static_cast<size_t> (numSamples));

    // A block longer than announced would overrun the oversampler: take it in prepared-size chunks, each
    // processed and metered exactly as if the host had sent it on its own.
    const auto chunkLength = preparedBlockSize > 0 ? preparedBlockSize : numSamples;
    auto start = 0;
    // With 512 prepared, a 1200-sample block runs as 512, 512 and 176. The test comes last, so an
    // empty block still passes through once with length 0 and then ends the loop.
    do
    {
        const auto length = juce::jmin (chunkLength, numSamples - start);
        processChunk (whole.getSubBlock (static_cast<size_t> (start), static_cast<size_t> (length)), settings);
        start += length;
    } while (start < numSamples);
}

quillmote::BlockSettings QuillmoteAudioProcessor::readBlockSettings() const noexcept
{
    return quillmote::BlockSettings::fromParameters (valueOr (ceilingValue, quillmote::ceilingParameter.defaultValue),
                                                     valueOr (driveValue, quillmote::driveParameter.defaultValue),
                                                     valueOr (colorValue, quillmote::colorParameter.defaultValue),
                                                     valueOr (outputValue, quillmote::outputParameter.defaultValue));
}

void QuillmoteAudioProcessor::processChunk (juce::dsp::AudioBlock<float> block, const quillmote::BlockSettings& settings) noexcept
{
    // Cleaning comes first so that the input meter and the chain see the same samples.
    for (size_t channel = 0; channel < block.getNumChannels(); ++channel)
        quillmote::sanitiseInput (block.getChannelPointer (channel), static_cast<int> (block.getNumSamples()));

    // Has to precede the chain, which overwrites these samples.
    measureInput (block);

    const auto outputChannels = juce::jmin (block.getNumChannels(), static_cast<size_t> (getTotalNumOutputChannels()));
    const auto peaks = chain.process (block.getSubsetChannelBlock (0, outputChannels), settings);

    measureOutput (block, peaks);
    // Counts chunks, not host calls: the 1200-sample block above adds three. It rises only after
    // the chunk's levels are published.
    ++processedBlockCount;
}

void QuillmoteAudioProcessor::measureInput (const juce::dsp::AudioBlock<float>& block) noexcept
{
    publishPeakLevels (block, getTotalNumInputChannels() >= 2, inputLevelL, inputLevelR, lastBlockLevels.input);
}

void QuillmoteAudioProcessor::measureOutput (const juce::dsp::AudioBlock<float>& block, const quillmote::ClipperPeaks& peaks) noexcept
{
    publishPeakLevels (block, getTotalNumOutputChannels() >= 2, outputLevelL, outputLevelR, lastBlockLevels.output);
    // Reduction compares the peaks the chain reports for its own input and output, not the levels
    // metered around it.
    for (size_t channel = 0; channel < 2; ++channel)
        lastBlockLevels.reduction[channel] = quillmote::reductionDecibels (peaks.input[channel], peaks.output[channel]);
    quillmote::publishLevel (reductionLevelL, lastBlockLevels.reduction[0]);
    quillmote::publishLevel (reductionLevelR, lastBlockLevels.reduction[1]);
}

void QuillmoteAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&)
{
    resetMeters();
}

void QuillmoteAudioProcessor::resetMeters() noexcept
{
    // Stores the floor directly instead of going through publishLevel, so no smoothing delays the
    // drop.
    for (auto* level : { &inputLevelL, &inputLevelR, &outputLevelL, &outputLevelR, &reductionLevelL, &reductionLevelR })
        level->store (quillmote::meterFloorDb);
    lastBlockLevels = {};
}

double QuillmoteAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool QuillmoteAudioProcessor::acceptsMidi() const { return false; }
bool QuillmoteAudioProcessor::producesMidi() const { return false; }
bool QuillmoteAudioProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorParameter* QuillmoteAudioProcessor::getBypassParameter() const
{
    // The host gets the very parameter that processBlock tests, so its bypass control and the
    // panel's button share one value.
    return apvts.getParameter (ParameterIds::bypass);
}

juce::AudioProcessorEditor* QuillmoteAudioProcessor::createEditor() { return new QuillmoteAudioProcessorEditor (*this); }
bool QuillmoteAudioProcessor::hasEditor() const { return true; }

int QuillmoteAudioProcessor::getNumPrograms() { return 1; }
int QuillmoteAudioProcessor::getCurrentProgram() { return 0; }
void QuillmoteAudioProcessor::setCurrentProgram (int) {}
const juce::String QuillmoteAudioProcessor::getProgramName (int) { return {}; }
void QuillmoteAudioProcessor::changeProgramName (int, const juce::String&) {}

void QuillmoteAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = apvts.copyState();
    // Corrects the copy only; the live tree is left alone.
    SavedState::writeExactValues (state, apvts);
    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void QuillmoteAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = SavedState::parseBlock (data, sizeInBytes);
    // The null test must come first. A rejected block returns before anything is changed, so the
    // current settings survive.
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (apvts.state.getType().toString()))
        return;

    auto restored = juce::ValueTree::fromXml (*xml);
    // Must happen before replaceState, which passes the tree's values on to the parameters; a
    // "value" that reads as NaN is 0 by then.
    SavedState::makeValuesSafeToRead (restored, apvts);
    apvts.replaceState (restored);
}

bool QuillmoteAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();
    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    // Mono to mono and stereo to stereo pass; mono to stereo is refused, as is a disabled input.
    return layouts.getMainInputChannelSet() == output;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // Ownership passes to the caller, the plug-in wrapper, which deletes the processor.
    return new QuillmoteAudioProcessor();
}
