// The LV2 UI: the plug-in's own editor, in a window of the host's, in a binary of its own so that the plug-in binary
// stays free of GUI libraries. The editor runs on a processor that never processes audio and serves only as its
// model: knob and button changes in the model go out to the host's control ports, and the host's port notifications
// come back into the model's parameters and meter levels.
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "PortLayout.h"

#include <lv2/ui/ui.h>

#include <cmath>
#include <cstring>
#include <string>

namespace juce
{
// JUCE's Linux event loop: dispatches one pending message or window event; false when none is left.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace quillmote::lv2
{
namespace
{
/** JUCE's message loop, run by the host's idle calls on the host's UI thread instead of a thread of its own. One
    for all instances; JUCE shuts down when the last instance goes. */
class HostDrivenMessageLoop
{
public:
    HostDrivenMessageLoop() { makeThisThreadTheMessageThread(); }

    static void makeThisThreadTheMessageThread() { juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread(); }

    void dispatchPending()
    {
        makeThisThreadTheMessageThread();
        while (juce::dispatchNextMessageOnSystemQueue (true))
        {
        }
    }

private:
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
};

/** The editor of one plug-in instance, bound to the host's ports. */
class EditorUi final : private juce::AudioProcessorValueTreeState::Listener
{
public:
    EditorUi (const PortLayout& portLayout, LV2UI_Write_Function writeFunction, LV2UI_Controller hostController, void* parentWindow)
        : layout (portLayout), write (writeFunction), controller (hostController)
    {
        for (const auto& parameter : parameterTable)
            model.apvts.addParameterListener (parameter.id, this);

        editor = std::make_unique<QuillmoteAudioProcessorEditor> (model);
        editor->addToDesktop (0, parentWindow);
        editor->setVisible (true);
    }

    ~EditorUi() override
    {
        editor.reset();
        for (const auto& parameter : parameterTable)
            model.apvts.removeParameterListener (parameter.id, this);
    }

    LV2UI_Widget widget() const { return editor->getWindowHandle(); }

    void portEvent (uint32_t port, uint32_t size, uint32_t format, const void* buffer)
    {
        // Control ports come as one float (format 0); anything else is not ours to read.
        if (format != 0 || size != sizeof (float) || buffer == nullptr)
            return;
        float value;
        std::memcpy (&value, buffer, sizeof (float));
        if (! std::isfinite (value))
            return;

        for (uint32_t index = 0; index < numParameters; ++index)
            if (port == layout.parameter (index))
                return setFromHost (index, value);

        for (uint32_t meter = 0; meter < numMeters; ++meter)
            for (uint32_t channel = 0; channel < layout.numChannels; ++channel)
                if (port == layout.meter ((Meter) meter, channel))
                    return setMeter ((Meter) meter, channel, value);
    }

private:
    /** Moves the model's parameter to the port's value; the editor follows through its attachment. The change is
        the host's own, so it is not written back. */
    void setFromHost (uint32_t index, float portValue)
    {
        const auto& info = parameterTable[index];
        auto* parameter = model.apvts.getParameter (info.id);
        // The enabled port is on when processing: the inverse of bypass.
        const auto normalised = info.isSwitch() ? (portValue >= 0.5f ? 0.0f : 1.0f) : parameter->convertTo0to1 (portValue);
        const juce::ScopedValueSetter<bool> fromHost (settingFromHost, true);
        parameter->setValueNotifyingHost (normalised);
    }

    /** Stores a level as the audio thread would and counts a block, so the editor's timer shows it, and empties the
        meters once the host stops sending levels, as it does in the VST3. */
    void setMeter (Meter meter, uint32_t channel, float levelDb)
    {
        auto& left = meter == Meter::input ? model.inputLevelL : (meter == Meter::reduction ? model.reductionLevelL : model.outputLevelL);
        auto& right = meter == Meter::input ? model.inputLevelR : (meter == Meter::reduction ? model.reductionLevelR : model.outputLevelR);
        // A mono plug-in's one channel lights both rows, as the VST3's mono meters do.
        if (channel == 0)
            left.store (levelDb);
        if (channel == 1 || layout.numChannels == 1)
            right.store (levelDb);
        model.processedBlockCount.fetch_add (1);
    }

    void parameterChanged (const juce::String& id, float newValue) override
    {
        if (settingFromHost)
            return;
        const auto index = (uint32_t) parameterIndex (id.toRawUTF8());
        const float portValue = parameterTable[index].isSwitch() ? (newValue >= 0.5f ? 0.0f : 1.0f) : newValue;
        write (controller, layout.parameter (index), sizeof (float), 0, &portValue);
    }

    // Declared first, gone last: JUCE stays up until the editor and the model are gone.
    juce::SharedResourcePointer<HostDrivenMessageLoop> messageLoop;
    const PortLayout& layout;
    LV2UI_Write_Function write;
    LV2UI_Controller controller;
    bool settingFromHost = false;
    QuillmoteAudioProcessor model;
    std::unique_ptr<QuillmoteAudioProcessorEditor> editor;
};

const void* findFeature (const LV2_Feature* const* features, const char* uri)
{
    for (auto* feature = features; feature != nullptr && *feature != nullptr; ++feature)
        if (std::strcmp ((*feature)->URI, uri) == 0)
            return (*feature)->data;
    return nullptr;
}

template <const PortLayout& layout>
LV2UI_Handle instantiate (const LV2UI_Descriptor*, const char*, const char*, LV2UI_Write_Function write, LV2UI_Controller controller,
                          LV2UI_Widget* widget, const LV2_Feature* const* features)
{
    auto* parent = const_cast<void*> (findFeature (features, LV2_UI__parent));
    if (parent == nullptr || write == nullptr || widget == nullptr)
        return nullptr;

    juce::SharedResourcePointer<HostDrivenMessageLoop> messageLoop;
    auto* ui = new EditorUi (layout, write, controller, parent);
    *widget = ui->widget();

    // The window has one size; a host that sizes its frame to the UI is told which.
    if (const auto* resize = static_cast<const LV2UI_Resize*> (findFeature (features, LV2_UI__resize)))
        if (resize->ui_resize != nullptr)
            resize->ui_resize (resize->handle, 800, 450);
    return ui;
}

void cleanup (LV2UI_Handle handle)
{
    HostDrivenMessageLoop::makeThisThreadTheMessageThread();
    delete static_cast<EditorUi*> (handle);
}

void portEvent (LV2UI_Handle handle, uint32_t port, uint32_t size, uint32_t format, const void* buffer)
{
    HostDrivenMessageLoop::makeThisThreadTheMessageThread();
    static_cast<EditorUi*> (handle)->portEvent (port, size, format, buffer);
}

int idle (LV2UI_Handle)
{
    juce::SharedResourcePointer<HostDrivenMessageLoop> messageLoop;
    messageLoop->dispatchPending();
    return 0;
}

const void* extensionData (const char* uri)
{
    static const LV2UI_Idle_Interface idleInterface { idle };
    return std::strcmp (uri, LV2_UI__idleInterface) == 0 ? &idleInterface : nullptr;
}

const std::string stereoUiUri = std::string (QUILLMOTE_LV2_URI) + stereoUiUriSuffix;
const std::string monoUiUri = std::string (QUILLMOTE_LV2_URI) + monoUiUriSuffix;

const LV2UI_Descriptor descriptors[] = {
    { stereoUiUri.c_str(), instantiate<stereoLayout>, cleanup, portEvent, extensionData },
    { monoUiUri.c_str(), instantiate<monoLayout>, cleanup, portEvent, extensionData },
};
} // namespace
} // namespace quillmote::lv2

extern "C" LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor (uint32_t index)
{
    return index < std::size (quillmote::lv2::descriptors) ? &quillmote::lv2::descriptors[index] : nullptr;
}
