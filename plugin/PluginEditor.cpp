#include "PluginEditor.h"

QuillmoteAudioProcessorEditor::QuillmoteAudioProcessorEditor (QuillmoteAudioProcessor& owner)
    : juce::AudioProcessorEditor (owner),
      processor (owner)
{
    setSize (800, 450);
}

QuillmoteAudioProcessorEditor::~QuillmoteAudioProcessorEditor() = default;

void QuillmoteAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::darkgrey);
}
