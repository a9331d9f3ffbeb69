#include "PluginProcessor.h"

#include "Parameters.h"
#include "PluginEditor.h"

#include <cmath>

namespace
{
bool isOn (const std::atomic<float>* switchValue) noexcept
{
    return switchValue != nullptr && switchValue->load() >= 0.5f;
}
} // namespace

QuillmoteAudioProcessor::QuillmoteAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "PARAMS", createParameterLayout()),
      bypassValue (apvts.getRawParameterValue (ParameterIds::bypass))
{
}

QuillmoteAudioProcessor::~QuillmoteAudioProcessor() = default;

const juce::String QuillmoteAudioProcessor::getName() const { return "Quillmote"; }

void QuillmoteAudioProcessor::prepareToPlay (double, int)
{
    processedBlockCount = 0;
}

void QuillmoteAudioProcessor::releaseResources() {}

void QuillmoteAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    for (auto channel = getTotalNumInputChannels(); channel < getTotalNumOutputChannels(); ++channel)
        buffer.clear (channel, 0, buffer.getNumSamples());

    if (isOn (bypassValue))
    {
        resetMeters();
        return;
    }

    ++processedBlockCount;
}

void QuillmoteAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&)
{
    resetMeters();
}

void QuillmoteAudioProcessor::resetMeters() noexcept
{
    for (auto* level : { &inputLevelL, &inputLevelR, &outputLevelL, &outputLevelR, &reductionLevelL, &reductionLevelR })
        level->store (-100.0f);
}

double QuillmoteAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool QuillmoteAudioProcessor::acceptsMidi() const { return false; }
bool QuillmoteAudioProcessor::producesMidi() const { return false; }
bool QuillmoteAudioProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorParameter* QuillmoteAudioProcessor::getBypassParameter() const
{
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
    const auto state = apvts.copyState();
    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void QuillmoteAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr)
        return;

    const auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (apvts.state.getType().toString()))
        return;

    auto restored = juce::ValueTree::fromXml (*xml);
    readNonNumbersAsZero (restored);
    apvts.replaceState (restored);
}

void QuillmoteAudioProcessor::readNonNumbersAsZero (juce::ValueTree& restored) const
{
    // The tree reads "nan" as a NaN, which would pass unclamped into a parameter.
    for (auto child : restored)
    {
        const bool namesParameter = apvts.getParameter (child["id"].toString()) != nullptr;
        if (namesParameter && std::isnan ((double) child["value"]))
            child.setProperty ("value", 0.0, nullptr);
    }
}

bool QuillmoteAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();
    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainInputChannelSet() == output;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new QuillmoteAudioProcessor();
}
