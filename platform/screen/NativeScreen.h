#pragma once
// The system's own screen reading, kept apart from the framework's headers,
// for the test host's pictures of the editor: X11 here; on Windows,
// win32/NativeScreenWin32.cpp (GDI).

#include <cstdint>
#include <string>
#include <vector>

namespace qtx::platform::screen
{

struct Pixels
{
    int width = 0, height = 0;
    std::vector<std::uint32_t> argb;   // rows top to bottom
};

// Threads: message
bool screenIsReadable (std::string& whyNot);

/** Makes errors of the window system non-fatal for this process. Linux:
    the host and the plug-in each carry the framework, and each installs and
    restores the process's one X error handler from its own thread, so the
    fatal default can come back; this host then puts back one that ignores
    errors (as the framework's own does). */
// Threads: message
void keepWindowSystemErrorsNonFatal();

/** Reads an area of the screen, clipped to it, into pixels. */
// Threads: message
bool readScreen (int x, int y, int width, int height, Pixels& out);

/** A window on the screen, with its title. */
struct TitledWindow
{
    std::uint64_t id = 0;
    std::string title;
};

/** Every window of the display that has a title, whichever process made
    it: the test host sees the plug-in's windows as well as its own. */
// Threads: message
std::vector<TitledWindow> titledWindows();

} // namespace qtx::platform::screen
