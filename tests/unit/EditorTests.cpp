/*
 * Drives the editor against a live processor and checks its layout, parameter links, meters,
 * stored look and screen reader output. OpenEditor holds the pair and reaches the children by
 * stacking index: 0 to 3 are the knobs, 4 to 6 the meters, 7 the bypass button. Control flows both
 * ways: tests change parameters and read the widgets, or send mouse events and clicks to the
 * widgets and read the parameters. Levels pass from the processor to the meters through
 * timerCallback, so meter tests stop the timer and tick by hand. A child's accessibility handler
 * may be used once accessibility() has put the editor in a window.
 */
#include "BuiltPaths.h"
#include "MeterReading.h"
#include "PluginEditor.h"

#include <BinaryData.h>
#include <gtest/gtest.h>

using namespace MeterReading;

namespace
{
/** A processor with its editor open, as a host holds them, and the editor's children in their stacking order. */
struct OpenEditor
{
    // Declared before the editor because the editor is created from it and, as members are
    // destroyed in reverse order, goes first.
    QuillmoteAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor{ processor.createEditorIfNeeded() };

    // The casts are to references, so a child of another type throws std::bad_cast and fails the
    // test instead of yielding null.
    auto& view() { return dynamic_cast<QuillmoteAudioProcessorEditor&> (*editor); }
    juce::Slider& knob (int index) { return dynamic_cast<juce::Slider&> (*editor->getChildComponent (index)); }
    juce::Component& meter (int index) { return *editor->getChildComponent (4 + index); }
    juce::ImageButton& bypassButton() { return dynamic_cast<juce::ImageButton&> (*editor->getChildComponent (7)); }
    juce::RangedAudioParameter& parameter (const char* id) { return *processor.apvts.getParameter (id); }

    /** The lit segments of a meter's upper (left) and lower (right) strip. */
    std::pair<std::string, std::string> meterReading (int index)
    {
        const auto image = renderOnBlack (meter (index));
        return { litPattern (image, upperRow), litPattern (image, lowerRow) };
    }

    // Writes levels without processing audio. It leaves processedBlockCount alone, so the caller
    // changes that too when the next tick should take the levels as new.
    void publishLevels (float inputDb, float reductionDb, float outputDb)
    {
        processor.inputLevelL = processor.inputLevelR = inputDb;
        processor.reductionLevelL = processor.reductionLevelR = reductionDb;
        processor.outputLevelL = processor.outputLevelR = outputDb;
    }

    /** A second of a loud 220 Hz tone, louder on the left, through a -12 dBFS ceiling with 6 dB of drive, so the
        input, reduction and output meters all show. */
    void playLoudTone()
    {
        parameter ("ceiling").setValueNotifyingHost (parameter ("ceiling").convertTo0to1 (-12.0f));
        parameter ("drive").setValueNotifyingHost (parameter ("drive").convertTo0to1 (6.0f));

        constexpr double sampleRate = 48000.0;
        constexpr int blockSize = 480;
        processor.prepareToPlay (sampleRate, blockSize);
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        for (int block = 0; block < 100; ++block)
        {
            for (int i = 0; i < blockSize; ++i)
            {
                // The phase counts samples from the first block, so the tone runs on without a
                // jump at block edges. 100 blocks of 480 make 48000 samples, one second.
                const auto phase = juce::MathConstants<double>::twoPi * 220.0 * (block * blockSize + i) / sampleRate;
                buffer.setSample (0, i, (float) (0.7 * std::sin (phase)));
                buffer.setSample (1, i, (float) (0.35 * std::sin (phase)));
            }
            processor.processBlock (buffer, midi);
        }
    }

    /** The editor as a screen reader reaches it: JUCE gives components their accessibility only inside a window. */
    juce::AccessibilityHandler& accessibility()
    {
        if (! editor->isOnDesktop())
            editor->addToDesktop (0);
        return *editor->getAccessibilityHandler();
    }

    /** What a screen reader reads as the value of one of the editor's children. */
    std::string valueText (int childIndex)
    {
        accessibility();
        const auto* value = editor->getChildComponent (childIndex)->getAccessibilityHandler()->getValueInterface();
        return value == nullptr ? "(no value)" : value->getCurrentValueAsString().toStdString();
    }
};

// In the order of child indices 0 to 3, so one index picks both the knob and its parameter.
const char* const knobIds[] = { "ceiling", "drive", "color", "output" };

/** Records what an editor tells the host about one parameter, in order. */
struct GestureLog : juce::AudioProcessorListener
{
    std::vector<std::string> events;
    int watchedIndex = -1;

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
    {
        // Runs of value changes collapse into one entry, so a drag reads begin, value, end however
        // many steps it reports. The initial index -1 matches no parameter.
        if (index == watchedIndex && (events.empty() || events.back() != "value"))
            events.push_back ("value");
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        if (index == watchedIndex)
            events.push_back ("begin");
    }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        if (index == watchedIndex)
            events.push_back ("end");
    }
};

juce::MouseEvent mouseAt (juce::Component& component, juce::Point<float> position, juce::Point<float> downAt, int clicks, bool dragged)
{
    return { juce::Desktop::getInstance().getMainMouseSource(),
             position,
             juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
             juce::MouseInputSource::defaultPressure,
             juce::MouseInputSource::defaultOrientation,
             juce::MouseInputSource::defaultRotation,
             juce::MouseInputSource::defaultTiltX,
             juce::MouseInputSource::defaultTiltY,
             &component,
             &component,
             juce::Time::getCurrentTime(),
             downAt,
             juce::Time::getCurrentTime(),
             clicks,
             dragged };
}

/** Mean absolute difference over every channel of every pixel, in 0..255 steps. */
double meanPixelDifference (const juce::Image& a, const juce::Image& b)
{
    double sum = 0.0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            sum += std::abs (p.getRed() - q.getRed()) + std::abs (p.getGreen() - q.getGreen()) + std::abs (p.getBlue() - q.getBlue()) + std::abs (p.getAlpha() - q.getAlpha());
        }
    // Four channels per pixel: for 800 by 450 that is 1,440,000 values, so a mean of 0.25 equals a
    // total of 360,000 steps, about 470 black pixels turned white.
    return sum / (4.0 * a.getWidth() * a.getHeight());
}
} // namespace

TEST (Editor, IsAFixed800By450Window)
{
    OpenEditor open;
    EXPECT_EQ (open.editor->getBounds(), juce::Rectangle<int> (0, 0, 800, 450));
    EXPECT_FALSE (open.editor->isResizable());
}

TEST (Editor, PlacesEveryChildAtItsBoundsInStackingOrder)
{
    OpenEditor open;
    const juce::Rectangle<int> expected[] = {
        { 152, 237, 141, 141 }, // ceiling
        { 350, 240, 90, 90 },   // drive
        { 485, 240, 90, 90 },   // color
        { 620, 240, 90, 90 },   // output
        { 186, 96, 488, 30 },   // input meter
        { 186, 132, 488, 30 },  // reduction meter
        { 186, 168, 488, 30 },  // output meter
        { 164, 406, 73, 20 },   // bypass
    };
    // Stops here on a wrong count, because getChildComponent gives null past the end and the loop
    // dereferences the result.
    ASSERT_EQ (open.editor->getNumChildComponents(), 8);
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ (open.editor->getChildComponent (i)->getBounds(), expected[i]) << i;
        EXPECT_TRUE (open.editor->getChildComponent (i)->isVisible()) << i;
    }
    EXPECT_NE (dynamic_cast<StereoMeter*> (&open.meter (0)), nullptr);
    EXPECT_EQ (open.bypassButton().getTooltip(), "Bypass");
}

TEST (Editor, KnobsAreTextlessRotariesOverTheirParametersRanges)
{
    OpenEditor open;
    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE (knobIds[i]);
        auto& knob = open.knob (i);
        const auto range = open.parameter (knobIds[i]).getNormalisableRange();
        EXPECT_EQ (knob.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
        EXPECT_EQ (knob.getTextBoxPosition(), juce::Slider::NoTextBox);
        // The same 228 to 490 degrees as the sweep in CustomLookAndFeelTests.cpp, in radians.
        EXPECT_FLOAT_EQ (knob.getRotaryParameters().startAngleRadians, 3.9793506f);
        EXPECT_FLOAT_EQ (knob.getRotaryParameters().endAngleRadians, 8.5521135f);
        EXPECT_TRUE (knob.getRotaryParameters().stopAtEnd);
        EXPECT_DOUBLE_EQ (knob.getMinimum(), range.start);
        EXPECT_DOUBLE_EQ (knob.getMaximum(), range.end);
        // dynamic_cast gives null for another look-and-feel class, so the addresses match just
        // when the knob uses CustomLookAndFeel.
        EXPECT_EQ (&knob.getLookAndFeel(), dynamic_cast<CustomLookAndFeel*> (&knob.getLookAndFeel()));
    }
}

TEST (Editor, HostChangesMoveTheKnobs)
{
    OpenEditor open;
    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE (knobIds[i]);
        auto& parameter = open.parameter (knobIds[i]);
        parameter.setValueNotifyingHost (0.8f);
        // The host sets a normalised value while the knob holds the parameter's own units, so the
        // expected value is converted. No message loop runs in between: the knob has to follow
        // within the call.
        EXPECT_NEAR (open.knob (i).getValue(), parameter.convertFrom0to1 (0.8f), 1.0e-4);
    }
}

TEST (Editor, DraggingAKnobWritesItsParameterInsideOneGesture)
{
    OpenEditor open;
    GestureLog log;
    log.watchedIndex = open.parameter ("drive").getParameterIndex();
    open.processor.addListener (&log);

    auto& knob = open.knob (1);
    const auto before = open.parameter ("drive").getValue();
    // From the centre of the 90 by 90 knob 40 pixels straight up, which raises the value in this
    // drag style.
    const juce::Point<float> start (45.0f, 45.0f), end (45.0f, 5.0f);
    knob.mouseDown (mouseAt (knob, start, start, 1, false));
    knob.mouseDrag (mouseAt (knob, end, start, 1, true));
    knob.mouseUp (mouseAt (knob, end, start, 1, true));
    // The log is declared after open, so it is destroyed while the processor still lives; it has
    // to be unregistered before that.
    open.processor.removeListener (&log);

    EXPECT_GT (open.parameter ("drive").getValue(), before);
    EXPECT_EQ (log.events, (std::vector<std::string>{ "begin", "value", "end" }));
}

TEST (Editor, DoubleClickReturnsAKnobToItsDefault)
{
    OpenEditor open;
    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE (knobIds[i]);
        auto& parameter = open.parameter (knobIds[i]);
        parameter.setValueNotifyingHost (0.1f);
        auto& knob = open.knob (i);
        const juce::Point<float> centre (knob.getLocalBounds().getCentre().toFloat());
        knob.mouseDoubleClick (mouseAt (knob, centre, centre, 2, false));
        // Compared as normalised values, so one tolerance suits dB and unitless ranges alike.
        EXPECT_NEAR (parameter.getValue(), parameter.getDefaultValue(), 1.0e-6);
    }
}

TEST (Editor, BypassFaceFollowsTheParameterBothWays)
{
    OpenEditor open;
    auto& button = open.bypassButton();
    auto& bypass = open.parameter ("bypass");
    const auto onFace = juce::ImageCache::getFromMemory (BinaryData::bypass_on_png, BinaryData::bypass_on_pngSize);
    const auto offFace = juce::ImageCache::getFromMemory (BinaryData::bypass_off_png, BinaryData::bypass_off_pngSize);
    // All three images have to match, or hovering or pressing would show the other state. Image
    // equality compares the identity of the shared pixel data, not its contents; it works here
    // because ImageCache returns the same image for the same data.
    const auto showsFace = [&] (const juce::Image& face)
    { return button.getNormalImage() == face && button.getOverImage() == face && button.getDownImage() == face; };

    EXPECT_TRUE (showsFace (offFace));

    // From the host, without a click.
    bypass.setValueNotifyingHost (1.0f);
    EXPECT_TRUE (button.getToggleState());
    EXPECT_TRUE (showsFace (onFace));

    // A click turns it off again and tells the host.
    button.triggerClick();
    // triggerClick posts a message instead of clicking at once, so the loop has to run before the
    // state changes.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_FALSE (button.getToggleState());
    EXPECT_EQ (bypass.getValue(), 0.0f);
    EXPECT_TRUE (showsFace (offFace));
}

TEST (Editor, OpensWithTheBypassOnFaceWhenBypassIsOn)
{
    QuillmoteAudioProcessor processor;
    // Set before the editor exists, which OpenEditor cannot do, so the face has to come from the
    // state at opening and not from a change notification.
    processor.apvts.getParameter ("bypass")->setValueNotifyingHost (1.0f);
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    auto& button = dynamic_cast<juce::ImageButton&> (*editor->getChildComponent (7));
    EXPECT_EQ (button.getNormalImage(), juce::ImageCache::getFromMemory (BinaryData::bypass_on_png, BinaryData::bypass_on_pngSize));
}

TEST (Editor, MetersShowPublishedLevelsAndEmptyOnTheSecondTickWithoutABlock)
{
    OpenEditor open;
    const auto full = expectedPattern (40, false), empty = expectedPattern (0, false);
    // At -30 dBFS half of the 40 segments light, at 0 dBFS all of them; 10 dB of reduction lights
    // 10.
    const auto halfLevel = expectedPattern (20, false), reductionTen = expectedPattern (10, true);
    const auto allMeters = [&] (std::string input, std::string reduction, std::string output)
    {
        EXPECT_EQ (open.meterReading (0), std::make_pair (input, input));
        EXPECT_EQ (open.meterReading (1), std::make_pair (reduction, reduction));
        EXPECT_EQ (open.meterReading (2), std::make_pair (output, output));
    };

    open.view().stopTimer(); // the test ticks it by hand
    open.publishLevels (0.0f, -10.0f, -30.0f);
    // The changed count, not the levels, marks a new block; without it the tick would count as one
    // without audio.
    open.processor.processedBlockCount = 5;
    open.view().timerCallback();
    allMeters (full, reductionTen, halfLevel);

    // First tick without a new block: still the published values.
    open.view().timerCallback();
    // One tick without a block is normal while audio runs: 2048 samples at 48 kHz last 42.7 ms,
    // longer than the 33 ms between ticks.
    allMeters (full, reductionTen, halfLevel);

    // Second such tick: all three empty, although the processor still publishes the old values.
    open.view().timerCallback();
    allMeters (empty, empty, empty);
    open.view().timerCallback();
    allMeters (empty, empty, empty);

    // A new block fills them again.
    open.processor.processedBlockCount = 6;
    // Filling takes one tick, whereas emptying takes two.
    open.view().timerCallback();
    allMeters (full, reductionTen, halfLevel);
}

TEST (Editor, BeforeAnyAudioTheMetersStayEmpty)
{
    OpenEditor open;
    open.view().stopTimer();
    for (int tick = 0; tick < 3; ++tick)
    {
        open.view().timerCallback();
        EXPECT_EQ (open.meterReading (0).first, expectedPattern (0, false)) << tick;
        EXPECT_EQ (open.meterReading (1).first, expectedPattern (0, true)) << tick;
    }
}

TEST (Editor, RefreshesEvery33Milliseconds)
{
    OpenEditor open;
    EXPECT_TRUE (open.view().isTimerRunning());
    EXPECT_EQ (open.view().getTimerInterval(), 33);
}

TEST (Editor, OpeningAndClosingAHundredTimesLeavesNothingBehind)
{
    QuillmoteAudioProcessor processor;
    for (int i = 0; i < 100; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (processor.getActiveEditor(), editor.get());
        // Closed before the next round, because createEditorIfNeeded returns the active editor
        // when there is one. A pointer left behind would be handed out again after its editor was
        // deleted.
        editor.reset();
        EXPECT_EQ (processor.getActiveEditor(), nullptr);
    }
}

TEST (Editor, LooksLikeItsStoredSnapshotWhileLoudAudioPlays)
{
    OpenEditor open;
    open.view().stopTimer();
    open.playLoudTone();
    // One tick moves the levels into the meters. With the timer stopped, no further tick can empty
    // them before the picture is taken.
    open.view().timerCallback();

    const auto snapshot = open.editor->createComponentSnapshot (open.editor->getLocalBounds(), true, 1.0f);
    const auto stored = juce::File (quillmote::built::testDataDir).getChildFile ("editor.png");

    // Regenerate only on purpose, after a deliberate change of the look: QUILLMOTE_UPDATE_SNAPSHOTS=1.
    if (juce::SystemStats::getEnvironmentVariable ("QUILLMOTE_UPDATE_SNAPSHOTS", {}).isNotEmpty())
    {
        // The picture is written twice. The second path goes up from the data folder to its
        // parent's sibling: a/b/data/editor.png pairs with a/docs/editor.png.
        for (auto file : { stored, stored.getParentDirectory().getParentDirectory().getSiblingFile ("docs").getChildFile ("editor.png") })
        {
            file.getParentDirectory().createDirectory();
            // FileOutputStream appends to an existing file, so without the delete the new PNG
            // would follow the old bytes.
            file.deleteFile();
            juce::FileOutputStream out (file);
            ASSERT_TRUE (out.openedOk() && juce::PNGImageFormat().writeImageToStream (snapshot, out)) << file.getFullPathName();
        }
    }

    // Loaded after any regeneration, so a run that updates the picture compares with the one just
    // written.
    const auto expected = juce::ImageFileFormat::loadFrom (stored);
    ASSERT_TRUE (expected.isValid()) << "no stored snapshot at " << stored.getFullPathName();
    ASSERT_EQ (expected.getBounds(), snapshot.getBounds());
    EXPECT_LT (meanPixelDifference (snapshot, expected), 0.25);
}

TEST (Editor, ScreenReadersWalkTheMetersTopToBottomThenTheKnobsThenBypass)
{
    OpenEditor open;
    std::vector<std::string> titles;
    for (const auto* element : open.accessibility().getChildren())
        titles.push_back (element->getTitle().toStdString());
    // Reading order differs from stacking order, in which the knobs come first, so child indices
    // do not predict this list.
    EXPECT_EQ (titles, (std::vector<std::string>{ "Input meter", "Reduction meter", "Output meter", "Ceiling", "Drive", "Color", "Output", "Bypass" }));
}

TEST (Editor, ScreenReadersReadEachControlAsItsParameterBeforeAndAfterAHostChange)
{
    struct Case
    {
        // Stacking index of the child. Of the other fields, before is the text at the parameter's
        // default, and hostValue is in the parameter's own units.
        int child;
        const char* id;
        juce::AccessibilityRole role;
        const char* before;
        float hostValue;
        const char* after;
    };
    const Case cases[] = {
        { 0, "ceiling", juce::AccessibilityRole::slider, "0.00 dBFS", -6.0f, "-6.00 dBFS" },
        { 1, "drive", juce::AccessibilityRole::slider, "0.00 dB", 4.5f, "4.50 dB" },
        { 2, "color", juce::AccessibilityRole::slider, "0.50", 0.25f, "0.25" },
        { 3, "output", juce::AccessibilityRole::slider, "0.00 dB", -6.0f, "-6.00 dB" },
        { 7, "bypass", juce::AccessibilityRole::button, "Off", 1.0f, "On" },
    };

    OpenEditor open;
    // Creates the window first, because the loop fetches a handler directly before its first call
    // to valueText.
    open.accessibility();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        auto& parameter = open.parameter (c.id);
        const auto& element = *open.editor->getChildComponent (c.child)->getAccessibilityHandler();
        EXPECT_EQ (element.getTitle(), parameter.getName (64));
        EXPECT_TRUE (element.getDescription().isNotEmpty());
        EXPECT_EQ (element.getRole(), c.role);

        EXPECT_EQ (open.valueText (c.child), c.before);
        parameter.setValueNotifyingHost (parameter.convertTo0to1 (c.hostValue));
        // Checked against the literal and then the parameter's own text, so host and screen reader
        // show the same words.
        EXPECT_EQ (open.valueText (c.child), c.after);
        EXPECT_EQ (open.valueText (c.child), parameter.getCurrentValueAsText().toStdString());
    }

    // The button stays a toggle that screen readers can press.
    const auto bypassState = open.bypassButton().getAccessibilityHandler()->getCurrentState();
    // Checked, because the last case left bypass at 1.
    EXPECT_TRUE (bypassState.isCheckable() && bypassState.isChecked());
}

TEST (Editor, ScreenReadersReadEachMetersLevelsInWordsFromTheRefresh)
{
    OpenEditor open;
    open.view().stopTimer(); // the test ticks it by hand
    const auto meterTexts = [&]
    { return std::vector<std::string>{ open.valueText (4), open.valueText (5), open.valueText (6) }; };
    const std::vector<std::string> empty{ "below -60 dBFS", "none", "below -60 dBFS" };

    open.accessibility();
    for (int i = 0; i < 3; ++i)
    {
        const auto& element = *open.meter (i).getAccessibilityHandler();
        EXPECT_EQ (element.getRole(), juce::AccessibilityRole::progressBar) << i;
        EXPECT_TRUE (element.getDescription().isNotEmpty()) << i;
        EXPECT_TRUE (element.getValueInterface()->isReadOnly()) << i;
    }
    EXPECT_EQ (meterTexts(), empty);

    // The processed audio shows in words only once the refresh has handed it to the meters.
    open.playLoudTone();
    EXPECT_EQ (meterTexts(), empty);
    open.view().timerCallback();
    // The left peak 0.7 is -3.1 dBFS and the right 0.35 is -9.1. With 6 dB of drive they reach 2.9
    // and -3.1, so holding them to -12 takes 14.9 and 8.9 dB of reduction, read as 15 and 9. Both
    // outputs sit at -12, so one figure serves for the pair.
    EXPECT_EQ (meterTexts(), (std::vector<std::string>{ "left -3 dBFS, right -9 dBFS", "left -15 dB, right -9 dB", "-12 dBFS" }));

    // And they empty with the strips when processing stops.
    open.view().timerCallback();
    // The first tick without a block still holds the levels; this second one clears them.
    open.view().timerCallback();
    EXPECT_EQ (meterTexts(), empty);
}
