#pragma once

#include "PluginProcessor.h"

/** The plug-in's fixed 800 x 450 window. */
class QuillmoteAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit QuillmoteAudioProcessorEditor (QuillmoteAudioProcessor& owner);
    ~QuillmoteAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;

private:
    QuillmoteAudioProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuillmoteAudioProcessorEditor)
};
