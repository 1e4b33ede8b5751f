#include "tests/editor/MeterTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

#if JUCE_LINUX || JUCE_BSD
 #include <dlfcn.h>
#endif

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace qtx::metertest
{

bool pumpUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    }
    return true;
}

juce::Image paintComponent (juce::Component& component, juce::Colour background)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, component.getWidth()), juce::jmax (1, component.getHeight()), true);
    juce::Graphics g (image);
    g.fillAll (background);
    component.paintEntireComponent (g, true);
    return image;
}

juce::Image solidImage (int width, int height, juce::Colour colour)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    image.clear (image.getBounds(), colour);
    return image;
}

juce::Image numberedStrip (int width, int frameHeight, int frames)
{
    juce::Image image (juce::Image::ARGB, width, frameHeight * frames, true);
    for (int k = 0; k < frames; ++k)
        image.clear ({ 0, k * frameHeight, width, frameHeight }, juce::Colour ((juce::uint8) k, 200, 100));
    return image;
}

juce::File writeSnapshot (const juce::Image& image, const juce::String& name)
{
    const juce::File folder (QTX_SNAPSHOT_DIR);
    folder.createDirectory();
    const auto file = folder.getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    if (! out.openedOk() || ! png.writeImageToStream (image, out))
        return {};
    return file;
}

juce::Image enlarged (const juce::Image& image, int factor, juce::Colour background)
{
    juce::Image big (juce::Image::ARGB, image.getWidth() * factor, image.getHeight() * factor, true);
    juce::Graphics g (big);
    g.fillAll (background);
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    g.drawImageTransformed (image, juce::AffineTransform::scale ((float) factor));
    return big;
}

namespace
{
#if JUCE_LINUX || JUCE_BSD
// A bare virtual display runs no window manager, so the atoms a manager
// would create do not exist, and the framework then sends property changes
// with atom 0, which the server refuses fatally. Creating them before the
// first window lets windows open there. The connection stays open: a
// virtual server that loses its last client resets and forgets its atoms.
class WindowManagerAtoms : public ::testing::Environment
{
public:
    void SetUp() override
    {
        if (! haveDisplay() || (x11 = dlopen ("libX11.so.6", RTLD_NOW | RTLD_LOCAL)) == nullptr)
            return;
        using OpenDisplay = void* (*) (const char*);
        using InternAtom = unsigned long (*) (void*, const char*, int);
        auto open = reinterpret_cast<OpenDisplay> (dlsym (x11, "XOpenDisplay"));
        auto intern = reinterpret_cast<InternAtom> (dlsym (x11, "XInternAtom"));
        if (open == nullptr || intern == nullptr || (display = open (nullptr)) == nullptr)
            return;
        for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE", "WM_STATE",
                                  "_NET_WM_PING", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN",
                                  "_NET_WM_STATE_FULLSCREEN", "_NET_FRAME_EXTENTS", "_NET_WORKAREA", "_MOTIF_WM_HINTS",
                                  "_NET_WM_ALLOWED_ACTIONS", "_NET_WM_ACTION_MOVE", "_NET_WM_ACTION_RESIZE",
                                  "_NET_WM_ACTION_CLOSE", "_NET_WM_ACTION_MINIMIZE", "_NET_WM_ACTION_MAXIMIZE_HORZ",
                                  "_NET_WM_ACTION_MAXIMIZE_VERT", "_NET_WM_ACTION_FULLSCREEN",
                                  "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_COMBO",
                                  "_KDE_NET_WM_WINDOW_TYPE_OVERRIDE", "_WIN_HINTS", "KWM_WIN_DECORATION" })
            intern (display, name, 0);
    }

    // After the tests; the framework's own connection is still open then.
    // The library stays loaded: the framework loads it too.
    void TearDown() override
    {
        using CloseDisplay = int (*) (void*);
        if (display != nullptr)
            if (auto close = reinterpret_cast<CloseDisplay> (dlsym (x11, "XCloseDisplay")))
                close (display);
        display = nullptr;
        x11 = nullptr;
    }

private:
    void* x11 = nullptr;
    void* display = nullptr;
};

[[maybe_unused]] ::testing::Environment* const windowManagerAtoms = ::testing::AddGlobalTestEnvironment (new WindowManagerAtoms());
#endif
} // namespace

bool haveDisplay()
{
    const char* display = std::getenv ("DISPLAY");
    const bool x11 = display != nullptr && *display != 0;
#if JUCE_LINUX || JUCE_BSD
    return x11;
#else
    // Under Wine (the test script sets its prefix) windows need X as well.
    return std::getenv ("WINEPREFIX") == nullptr || x11;
#endif
}

} // namespace qtx::metertest
