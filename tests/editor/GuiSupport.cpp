#include "tests/editor/GuiSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

namespace
{

#if JUCE_LINUX || JUCE_BSD
// A bare virtual display without a window manager lacks the window-manager
// atoms that the framework looks up without creating (WM_PROTOCOLS above
// all); it then sets a property named by atom 0 and the X server ends the
// program. The atoms are created here, before the framework connects (this
// runs before main), on a connection kept open for the program's life: a
// virtual display forgets its atoms when its last client leaves.
bool createWindowManagerAtoms()
{
    const char* name = std::getenv ("DISPLAY");
    if (name == nullptr || *name == 0)
        return false;

    static juce::DynamicLibrary x11;
    if (! x11.open ("libX11.so.6"))
        return false;

    using OpenDisplay = void* (*) (const char*);
    using InternAtom = unsigned long (*) (void*, const char*, int);
    const auto openDisplay = (OpenDisplay) x11.getFunction ("XOpenDisplay");
    const auto internAtom = (InternAtom) x11.getFunction ("XInternAtom");
    if (openDisplay == nullptr || internAtom == nullptr)
        return false;

    void* display = openDisplay (name);
    if (display == nullptr)
        return false;

    for (const char* atom : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE", "WM_STATE",
                              "_NET_WM_PING", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN",
                              "_NET_WM_STATE_FULLSCREEN", "_NET_FRAME_EXTENTS", "_NET_WORKAREA", "_MOTIF_WM_HINTS",
                              "_NET_WM_ALLOWED_ACTIONS", "_NET_WM_ACTION_MOVE", "_NET_WM_ACTION_RESIZE",
                              "_NET_WM_ACTION_CLOSE", "_NET_WM_ACTION_MINIMIZE", "_NET_WM_ACTION_MAXIMIZE_HORZ",
                              "_NET_WM_ACTION_MAXIMIZE_VERT", "_NET_WM_ACTION_FULLSCREEN",
                              "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_COMBO",
                              "_KDE_NET_WM_WINDOW_TYPE_OVERRIDE", "_WIN_HINTS", "KWM_WIN_DECORATION" })
        internAtom (display, atom, 0);
    return true;
}

const bool displayReady = createWindowManagerAtoms();
#else
const bool displayReady = true;
#endif

} // namespace

namespace qtx::test
{

bool haveDisplay()
{
    return displayReady;
}

} // namespace qtx::test
