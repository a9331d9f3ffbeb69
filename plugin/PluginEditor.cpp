/*
 * Lays out the plug-in window and keeps it in step with the processor. The knobs and the bypass
 * button exchange values with the parameters through attachments, so no code here copies them. The
 * meters go the other way only: a timer reads the levels the processor publishes and hands them
 * on. The constructor's order matters, since the attachments act on controls that must already be
 * set up.
 */
#include "PluginEditor.h"

#include "Parameters.h"

#include <BinaryData.h>

namespace
{
constexpr int editorWidth = 800;
constexpr int editorHeight = 450;
// About 30 meter updates a second.
constexpr int refreshIntervalMs = 33;
} // namespace

QuillmoteAudioProcessorEditor::QuillmoteAudioProcessorEditor (QuillmoteAudioProcessor& owner)
    : juce::AudioProcessorEditor (owner)
    , processor (owner)
{
    // Calls resized() at once, so resized() must not rely on anything set up further down.
    setSize (editorWidth, editorHeight);

    // Ties a knob to its parameter and to the member that will own its attachment. The references
    // let the loops below work on the editor's own members.
    struct KnobSetup
    {
        juce::Slider& knob;
        const quillmote::ParameterInfo& parameter;
        std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>& attachment;
    };
    const KnobSetup knobs[] = {
        { ceilingKnob, quillmote::ceilingParameter, ceilingAttachment },
        { driveKnob, quillmote::driveParameter, driveAttachment },
        { colorKnob, quillmote::colorParameter, colorAttachment },
        { outputKnob, quillmote::outputParameter, outputAttachment },
    };

    // The arc runs from the lower left over the top to the lower right; the scales are printed on the panel.
    const auto startAngle = juce::degreesToRadians (228.0f);
    // Angles run clockwise from the top, and the end goes past 360 so that it stays above the
    // start: 490 is 130 degrees after a full turn, which makes the arc 262 degrees long.
    const auto endAngle = juce::degreesToRadians (490.0f);

    for (const auto& setup : knobs)
    {
        setup.knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        setup.knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        setup.knob.setLookAndFeel (&knobLookAndFeel);
        setup.knob.setRotaryParameters (startAngle, endAngle, true);
        // A screen reader names the knob by its parameter; its value it reads through the attachment's text.
        setup.knob.setTitle (processor.apvts.getParameter (setup.parameter.id)->getName (64));
        setup.knob.setDescription (setup.parameter.description);
        addAndMakeVisible (setup.knob);
    }

    for (const auto& setup : knobs)
        setup.knob.setRange (setup.parameter.minimum, setup.parameter.maximum);

    // Attaching sets the knob to the parameter's current value and installs the parameter's own
    // range and text functions. It therefore comes after setRange, which would otherwise replace
    // that range.
    for (const auto& setup : knobs)
        setup.attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (processor.apvts, setup.parameter.id, setup.knob);

    inputMeter.setRange (-60.0f, 0.0f);
    reductionMeter.setRange (-40.0f, 0.0f);
    outputMeter.setRange (-60.0f, 0.0f);
    reductionMeter.setColourMode (1);
    reductionMeter.setFillFromRight (true);
    reductionMeter.setInverted (true);
    inputMeter.setTitle ("Input meter");
    inputMeter.setDescription ("Peak level of the incoming audio, left and right.");
    reductionMeter.setTitle ("Reduction meter");
    reductionMeter.setDescription ("Gain the clipper takes off, left and right.");
    outputMeter.setTitle ("Output meter");
    outputMeter.setDescription ("Peak level of the outgoing audio, left and right.");
    addAndMakeVisible (inputMeter);
    addAndMakeVisible (reductionMeter);
    addAndMakeVisible (outputMeter);

    bypassOnImage = juce::ImageCache::getFromMemory (BinaryData::bypass_on_png, BinaryData::bypass_on_pngSize);
    bypassOffImage = juce::ImageCache::getFromMemory (BinaryData::bypass_off_png, BinaryData::bypass_off_pngSize);

    bypassButton.setClickingTogglesState (true);
    bypassButton.setTooltip ("Bypass");
    bypassButton.setTitle (processor.apvts.getParameter (ParameterIds::bypass)->getName (64));
    bypassButton.setDescription (quillmote::bypassParameter.description);
    bypassAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (processor.apvts, ParameterIds::bypass, bypassButton);

    // Also runs when the host changes "bypass", so the face always follows the parameter.
    bypassButton.onClick = [this]
    { updateBypassImages(); };
    // The attachment set the button's state before onClick was assigned, so the first face is
    // chosen by hand. Both pictures must be loaded by now.
    updateBypassImages();
    addAndMakeVisible (bypassButton);

    // Screen readers walk the window as it reads: the meters top to bottom, the knobs left to right, then the button.
    int focusOrder = 0;
    // Numbers start at 1 because JUCE takes 0 as no explicit order; the input meter gets 1 and the
    // bypass button 8.
    for (auto* child : std::initializer_list<juce::Component*>{ &inputMeter, &reductionMeter, &outputMeter, &ceilingKnob, &driveKnob, &colorKnob, &outputKnob, &bypassButton })
        child->setExplicitFocusOrder (++focusOrder);

    startTimer (refreshIntervalMs);
}

QuillmoteAudioProcessorEditor::~QuillmoteAudioProcessorEditor()
{
    // JUCE expects no component to be using a look and feel when that is destroyed. Letting go
    // here makes the order in which the members are destroyed irrelevant.
    for (auto* knob : { &ceilingKnob, &driveKnob, &colorKnob, &outputKnob })
        knob->setLookAndFeel (nullptr);
}

void QuillmoteAudioProcessorEditor::updateBypassImages()
{
    const auto& face = bypassButton.getToggleState() ? bypassOnImage : bypassOffImage;
    const juce::Colour noOverlay (0x00000000);
    // The first argument keeps the size resized() gave the button. The null picture for the
    // pressed state makes JUCE fall back to the hover one, here the same face, and an alpha
    // threshold of 0 lets transparent pixels take clicks too.
    bypassButton.setImages (false, true, true, face, 1.0f, noOverlay, face, 1.0f, noOverlay, juce::Image(), 1.0f, noOverlay, 0.0f);
}

void QuillmoteAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

    // Asking the cache on each paint avoids decoding the picture again while it is still cached.
    const auto panel = juce::ImageCache::getFromMemory (BinaryData::background_png, BinaryData::background_pngSize);
    if (panel.isNull())
    {
        g.fillAll (juce::Colour (0xff555555));
        return;
    }

    g.drawImage (panel, getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
}

void QuillmoteAudioProcessorEditor::resized()
{
    // Fixed pixels in the 800 by 450 window, to be changed together with the panel picture, which
    // has the scales printed on it. The meters are 30 high and 36 apart, leaving gaps of 6.
    inputMeter.setBounds (186, 96, 488, 30);
    reductionMeter.setBounds (186, 132, 488, 30);
    outputMeter.setBounds (186, 168, 488, 30);
    ceilingKnob.setBounds (152, 237, 141, 141);
    driveKnob.setBounds (350, 240, 90, 90);
    colorKnob.setBounds (485, 240, 90, 90);
    outputKnob.setBounds (620, 240, 90, 90);
    bypassButton.setBounds (164, 406, 73, 20);
}

void QuillmoteAudioProcessorEditor::timerCallback()
{
    const auto blockCount = processor.processedBlockCount.load();

    // An unchanged count means no block has finished since the last tick. The first such tick
    // finds staleTicks at 0 and shows the latest levels again; the second finds 1 and drops all
    // three meters to the floor, where they stay until the count moves.
    if (blockCount == lastMeterCount)
    {
        // One quiet tick may just be a gap between blocks; two mean processing has stopped.
        if (staleTicks++ > 0)
        {
            for (auto* meter : { &inputMeter, &reductionMeter, &outputMeter })
                meter->setLevels (quillmote::meterFloorDb, quillmote::meterFloorDb);
            return;
        }
    }
    else
    {
        // Each new block restores the one-tick allowance for the next gap.
        staleTicks = 0;
        lastMeterCount = blockCount;
    }

    // Every level is loaded separately, so left and right may come from different blocks.
    inputMeter.setLevels (processor.inputLevelL.load(), processor.inputLevelR.load());
    reductionMeter.setLevels (processor.reductionLevelL.load(), processor.reductionLevelR.load());
    outputMeter.setLevels (processor.outputLevelL.load(), processor.outputLevelR.load());
}
