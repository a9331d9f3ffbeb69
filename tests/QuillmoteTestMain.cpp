#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#if JUCE_LINUX
#include <X11/Xlib.h>
#include <dlfcn.h>

namespace
{
/** JUCE 7 looks up the window manager's atoms without creating them, then sets and reads some of them on every
    window it opens: on a virtual display that no window manager has run on, that is an X error, which ends the
    process. This creates them as a window manager would, before JUCE connects, on a connection kept open for the
    whole run (a display whose last client leaves resets and forgets its atoms). Xlib is loaded at run time, as JUCE
    loads it. */
void internWindowManagerAtoms()
{
    // Never unloaded, so that the leak checker can still name Xlib for what it keeps until the process ends.
    auto* xlib = dlopen ("libX11.so.6", RTLD_NOW | RTLD_NODELETE);
    if (xlib == nullptr)
        return;

    const auto openDisplay = reinterpret_cast<decltype (&XOpenDisplay)> (dlsym (xlib, "XOpenDisplay"));
    const auto internAtom = reinterpret_cast<decltype (&XInternAtom)> (dlsym (xlib, "XInternAtom"));
    static ::Display* display = openDisplay != nullptr && internAtom != nullptr ? openDisplay (nullptr) : nullptr;
    if (display == nullptr)
        return;

    for (auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE", "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" })
        internAtom (display, name, False);
}
} // namespace
#endif

int main (int argc, char** argv)
{
#if JUCE_LINUX
    // The accessibility tests open the editor in a window of its own.
    internWindowManagerAtoms();
#endif
    // Parameters, editors and images need JUCE's message manager and singletons.
    juce::ScopedJuceInitialiser_GUI juce;
    testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
