#pragma once

#include "CustomLookAndFeel.h"
#include "PluginProcessor.h"
#include "StereoMeter.h"

/** The plug-in's fixed 800 x 450 window: the panel picture, four knobs, the BYPASS button and three meters. */
class QuillmoteAudioProcessorEditor : public juce::AudioProcessorEditor,
                                      public juce::Timer
{
public:
    /** Builds the whole panel, binds it to the processor's parameters and starts the meter refresh. */
    explicit QuillmoteAudioProcessorEditor (QuillmoteAudioProcessor& owner);

    /** Detaches the knobs from the look-and-feel before the members go. */
    ~QuillmoteAudioProcessorEditor() override;

    /** Draws the panel picture, or plain grey when it does not decode. */
    void paint (juce::Graphics& g) override;

    /** Places the children at their fixed bounds. */
    void resized() override;

    /** Copies the processor's published levels into the meters, and empties them once processing has stopped. */
    void timerCallback() override;

private:
    void updateBypassImages();

    QuillmoteAudioProcessor& processor;

    juce::Slider ceilingKnob, driveKnob, colorKnob, outputKnob;
    juce::ImageButton bypassButton;

    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> ceilingAttachment, driveAttachment, colorAttachment, outputAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> bypassAttachment;

    CustomLookAndFeel knobLookAndFeel;
    StereoMeter inputMeter, reductionMeter, outputMeter;

    int lastMeterCount = 0;
    int staleTicks = 0;

    juce::Image bypassOnImage, bypassOffImage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuillmoteAudioProcessorEditor)
};
