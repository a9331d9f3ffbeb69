// The LV2 UI binary as a host loads it: dlopen, lv2ui_descriptor, a parent window on the X display, port events in,
// the host's idle calls driving it, and real pointer input (XTest) on its knobs and button. No lilv, suil or JUCE
// in this process, so what it sees is only what the binary does.
#include "BuiltPaths.h"
#include "lv2/PortLayout.h"

#include <lv2/ui/ui.h>

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <png.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// Last: Xlib's macros (None, Bool...) would clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace
{
using namespace quillmote::lv2;

const std::string pluginUri = QUILLMOTE_LV2_URI;

/** The UI binary: the built one, or the one in QUILLMOTE_LV2_PATH (such as /usr/lib/lv2). */
std::string uiBinaryPath()
{
    if (const auto* folder = std::getenv ("QUILLMOTE_LV2_PATH"))
        return std::string (folder) + "/Quillmote.lv2/libQuillmoteUI.so";
    return quillmote::built::lv2UiBinary;
}

struct PortWrite
{
    uint32_t port;
    float value;
};

void recordWrite (LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t protocol, const void* buffer)
{
    ASSERT_EQ (size, sizeof (float));
    ASSERT_EQ (protocol, 0u);
    float value;
    std::memcpy (&value, buffer, sizeof (float));
    static_cast<std::vector<PortWrite>*> (controller)->push_back ({ port, value });
}

class Lv2Ui : public ::testing::Test
{
protected:
    // One connection for all the tests: an X server resets itself whenever its last client leaves, and refuses
    // new ones while it does.
    // Other test programs come and go on the same server, so a refused connection is tried again for a while.
    static void SetUpTestSuite()
    {
        for (int attempt = 0; attempt < 40 && display == nullptr && std::getenv ("DISPLAY") != nullptr; ++attempt)
            if ((display = XOpenDisplay (nullptr)) == nullptr)
                std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }

    static void TearDownTestSuite()
    {
        if (display != nullptr)
            XCloseDisplay (display);
        display = nullptr;
    }

    void SetUp() override
    {
        if (std::getenv ("DISPLAY") == nullptr)
            GTEST_SKIP() << "no X display (tools/test.sh runs the tests under xvfb-run)";
        ASSERT_NE (display, nullptr) << "cannot connect to the X display " << std::getenv ("DISPLAY");
        int eventBase, errorBase, major, minor;
        ASSERT_TRUE (XTestQueryExtension (display, &eventBase, &errorBase, &major, &minor));

        // A bare X server, unlike any desktop, has no window manager's atoms yet, and JUCE writes properties under
        // them on its windows.
        for (const char* atom : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE", "WM_STATE" })
            XInternAtom (display, atom, False);

        library = dlopen (uiBinaryPath().c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE (library, nullptr) << dlerror();
        entry = reinterpret_cast<LV2UI_DescriptorFunction> (dlsym (library, "lv2ui_descriptor"));
        ASSERT_NE (entry, nullptr);

        parent = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 800, 450, 0, 0, 0);
        XMapWindow (display, parent);
        XSync (display, False);
    }

    void TearDown() override
    {
        if (ui != nullptr)
            descriptor->cleanup (ui);
        if (display != nullptr && parent != 0)
            XDestroyWindow (display, parent);
        if (library != nullptr)
            EXPECT_EQ (dlclose (library), 0);
    }

    void instantiate (uint32_t index)
    {
        descriptor = entry (index);
        ASSERT_NE (descriptor, nullptr);
        const LV2_Feature parentFeature { LV2_UI__parent, reinterpret_cast<void*> (parent) };
        const LV2_Feature* features[] = { &parentFeature, nullptr };
        ui = descriptor->instantiate (descriptor, pluginUri.c_str(), "", recordWrite, &writes, &widget, features);
        ASSERT_NE (ui, nullptr);
        ASSERT_NE (widget, nullptr);
        idle = static_cast<const LV2UI_Idle_Interface*> (descriptor->extension_data (LV2_UI__idleInterface));
        ASSERT_NE (idle, nullptr);
        // The pointer is the whole server's: no other window may sit on top of ours.
        XRaiseWindow (display, parent);
        // The parent is black until the editor's first paint, which a loaded machine may take a while to reach.
        for (int attempt = 0; attempt < 250 && pixels (100, 50, 1, 1) == std::vector<unsigned long> { 0 }; ++attempt)
            runIdle (20);
        ASSERT_NE (pixels (100, 50, 1, 1), std::vector<unsigned long> { 0 }) << "the editor never painted";
        runIdle (100);
    }

    void send (uint32_t port, float value) { descriptor->port_event (ui, port, sizeof (float), 0, &value); }

    /** What a host's UI loop does: idle calls some milliseconds apart. */
    void runIdle (int milliseconds)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (milliseconds);
        while (std::chrono::steady_clock::now() < end)
        {
            XSync (display, False);
            ASSERT_EQ (idle->idle (ui), 0);
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
    }

    void movePointer (int x, int y)
    {
        XTestFakeMotionEvent (display, -1, x, y, CurrentTime);
        runIdle (30);
    }

    void pressButton (bool down)
    {
        XTestFakeButtonEvent (display, 1, down ? True : False, CurrentTime);
        runIdle (30);
    }

    void drag (int x, int y, int dy)
    {
        movePointer (x, y);
        pressButton (true);
        for (int step = 1; step <= 5; ++step)
            movePointer (x, y + dy * step / 5);
        pressButton (false);
    }

    /** The editor's pixels in one rectangle, as the X server has them. */
    std::vector<unsigned long> pixels (int x, int y, int width, int height)
    {
        XSync (display, False);
        std::vector<unsigned long> result;
        if (auto* image = XGetImage (display, parent, x, y, (unsigned) width, (unsigned) height, AllPlanes, ZPixmap))
        {
            for (int row = 0; row < height; ++row)
                for (int column = 0; column < width; ++column)
                    result.push_back (XGetPixel (image, column, row));
            XDestroyImage (image);
        }
        return result;
    }

    static inline Display* display = nullptr;
    Window parent = 0;
    void* library = nullptr;
    LV2UI_DescriptorFunction entry = nullptr;
    const LV2UI_Descriptor* descriptor = nullptr;
    const LV2UI_Idle_Interface* idle = nullptr;
    LV2UI_Handle ui = nullptr;
    LV2UI_Widget widget = nullptr;
    std::vector<PortWrite> writes;
};

/** The editor as the VST3 draws it (tests/unit's stored snapshot: parameters at their defaults, loud audio in the
    meters), as 0xRRGGBB pixels, or nothing when it does not decode. */
std::vector<unsigned long> vst3EditorPicture()
{
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    if (! png_image_begin_read_from_file (&image, (std::string (quillmote::built::testDataDir) + "/editor.png").c_str()) || image.width != 800 || image.height != 450)
        return {};
    image.format = PNG_FORMAT_RGB;
    std::vector<unsigned char> bytes (PNG_IMAGE_SIZE (image));
    if (! png_image_finish_read (&image, nullptr, bytes.data(), 0, nullptr))
        return {};
    std::vector<unsigned long> pixels;
    for (std::size_t index = 0; index + 2 < bytes.size(); index += 3)
        pixels.push_back (((unsigned long) bytes[index] << 16) | ((unsigned long) bytes[index + 1] << 8) | bytes[index + 2]);
    return pixels;
}

TEST_F (Lv2Ui, OffersOneUiPerPluginAndRefusesAHostWithoutAParentWindow)
{
    ASSERT_NE (entry (0), nullptr);
    ASSERT_NE (entry (1), nullptr);
    EXPECT_EQ (entry (2), nullptr);
    EXPECT_EQ (std::string (entry (0)->URI), pluginUri + stereoUiUriSuffix);
    EXPECT_EQ (std::string (entry (1)->URI), pluginUri + monoUiUriSuffix);
    EXPECT_NE (entry (0)->extension_data (LV2_UI__idleInterface), nullptr);
    EXPECT_EQ (entry (0)->extension_data (LV2_UI__resize), nullptr);

    const LV2_Feature* noFeatures[] = { nullptr };
    EXPECT_EQ (entry (0)->instantiate (entry (0), pluginUri.c_str(), "", recordWrite, &writes, &widget, noFeatures), nullptr);
}

TEST_F (Lv2Ui, KnobsAndBypassWriteTheirPortsAndHostValuesAreNotEchoed)
{
    instantiate (0);
    const auto& layout = stereoLayout;
    const auto port = [&] (const char* id) { return layout.parameter ((uint32_t) quillmote::parameterIndex (id)); };

    // Values from the host, junk included, move the controls and are not written back.
    send (port (ParameterIds::ceiling), -6.0f);
    send (port (ParameterIds::drive), 0.0f);
    send (port (ParameterIds::color), 0.5f);
    send (port (ParameterIds::output), 0.0f);
    send (port (ParameterIds::bypass), 1.0f);
    send (port (ParameterIds::drive), std::numeric_limits<float>::quiet_NaN());
    send (layout.latency(), 3.0f);
    descriptor->port_event (ui, port (ParameterIds::drive), 0, 0, nullptr);
    runIdle (100);
    EXPECT_TRUE (writes.empty());

    // An upward drag on DRIVE (350, 240, 90 x 90) raises drive, and only drive.
    drag (395, 285, -50);
    ASSERT_FALSE (writes.empty());
    for (const auto& write : writes)
        EXPECT_EQ (write.port, port (ParameterIds::drive));
    EXPECT_GT (writes.back().value, 1.0f);
    EXPECT_LE (writes.back().value, 12.0f);

    // BYPASS (164, 406, 73 x 20) switches the enabled port off: the plug-in then passes the audio through.
    writes.clear();
    movePointer (200, 416);
    pressButton (true);
    pressButton (false);
    ASSERT_EQ (writes.size(), 1u);
    EXPECT_EQ (writes[0].port, port (ParameterIds::bypass));
    EXPECT_EQ (writes[0].value, 0.0f);

    // The host's bypass off again: the button follows, nothing is echoed, and the next click writes off once more.
    writes.clear();
    send (port (ParameterIds::bypass), 1.0f);
    runIdle (50);
    EXPECT_TRUE (writes.empty());
    pressButton (true);
    pressButton (false);
    ASSERT_EQ (writes.size(), 1u);
    EXPECT_EQ (writes[0].value, 0.0f);
}

TEST_F (Lv2Ui, DrawsTheVst3EditorsPixelsOutsideTheMeters)
{
    const auto expected = vst3EditorPicture();
    ASSERT_EQ (expected.size(), 800u * 450u);
    instantiate (0);
    // The stored picture's settings.
    send (stereoLayout.parameter ((uint32_t) quillmote::parameterIndex (ParameterIds::ceiling)), -12.0f);
    send (stereoLayout.parameter ((uint32_t) quillmote::parameterIndex (ParameterIds::drive)), 6.0f);
    runIdle (100);
    const auto shown = pixels (0, 0, 800, 450);
    ASSERT_EQ (shown.size(), expected.size());

    // The stored picture's meters hold loud audio; this UI has had none, so the three strips are left out.
    double difference = 0.0;
    int compared = 0, differing = 0;
    for (int y = 0; y < 450; ++y)
        for (int x = 0; x < 800; ++x)
        {
            if (x >= 186 && x < 674 && y >= 96 && y < 198)
                continue;
            const auto a = shown[(std::size_t) (y * 800 + x)], b = expected[(std::size_t) (y * 800 + x)];
            int pixelDifference = 0;
            for (const int shift : { 0, 8, 16 })
                pixelDifference += std::abs ((int) ((a >> shift) & 0xff) - (int) ((b >> shift) & 0xff));
            difference += pixelDifference / 3.0;
            differing += pixelDifference > 0 ? 1 : 0;
            ++compared;
        }
    // The same tolerance as the VST3 editor's own snapshot test; the window's last column blends a shade apart.
    EXPECT_LT (difference / compared, 0.25);
    EXPECT_LT (differing, compared / 100);
}

TEST_F (Lv2Ui, MetersShowTheOutputPortsAndEmptyWhenTheyStop)
{
    for (const uint32_t index : { 0u, 1u })
    {
        SCOPED_TRACE (index == 0 ? "stereo" : "mono");
        instantiate (index);
        const auto& layout = index == 0 ? stereoLayout : monoLayout;
        // Inside the INPUT meter's strip (186, 96, 488 x 30): its edge pixels blend with the background a shade
        // differently after a repaint of the strip alone than after a full paint.
        const auto strip = [this] { return pixels (187, 97, 486, 28); };
        const auto empty = strip();
        ASSERT_FALSE (empty.empty());

        // A host sends the levels at its own pace; here every 20 ms for a quarter of a second.
        for (int update = 0; update < 12; ++update)
        {
            for (uint32_t channel = 0; channel < layout.numChannels; ++channel)
                send (layout.meter (Meter::input, channel), -6.0f + 0.01f * (float) update);
            runIdle (20);
        }
        EXPECT_NE (strip(), empty);

        // No more levels: the editor's timer empties the meter, as when a VST3 host stops processing.
        runIdle (300);
        EXPECT_EQ (strip(), empty);

        descriptor->cleanup (ui);
        ui = nullptr;
    }
}
} // namespace
