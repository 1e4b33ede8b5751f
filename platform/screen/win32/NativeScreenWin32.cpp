/*
 * Reads the screen through GDI for the test host. Reading clips the request to the virtual screen,
 * which spans every monitor, and blits it into a top-down 32-bit DIB section whose words are
 * copied out. The window list covers visible top-level windows with a non-empty title. Error
 * handling has nothing to change here, so that function is empty.
 */
#include "platform/screen/NativeScreen.h"

#include <algorithm>

#ifndef WIN32_LEAN_AND_MEAN
 #define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
 #define NOMINMAX
#endif
#include <windows.h>

namespace qtx::platform::screen
{

bool screenIsReadable (std::string& whyNot)
{
    HDC screen = GetDC (nullptr);
    if (screen == nullptr)
    {
        whyNot = "cannot open the screen";
        return false;
    }
    ReleaseDC (nullptr, screen);
    return true;
}

void keepWindowSystemErrorsNonFatal() {}

bool readScreen (int x, int y, int width, int height, Pixels& out)
{
    // The virtual screen can start at negative coordinates, for example x = -1920 when a monitor
    // sits left of the primary one; its right edge is then -1920 + 3840 = 1920.
    const int left = std::max (x, (int) GetSystemMetrics (SM_XVIRTUALSCREEN));
    const int top = std::max (y, (int) GetSystemMetrics (SM_YVIRTUALSCREEN));
    const int right = std::min (x + width, (int) (GetSystemMetrics (SM_XVIRTUALSCREEN) + GetSystemMetrics (SM_CXVIRTUALSCREEN)));
    const int bottom = std::min (y + height, (int) (GetSystemMetrics (SM_YVIRTUALSCREEN) + GetSystemMetrics (SM_CYVIRTUALSCREEN)));
    if (right <= left || bottom <= top)
        return false;
    const int w = right - left, h = bottom - top;

    HDC screen = GetDC (nullptr);
    if (screen == nullptr)
        return false;
    HDC memory = CreateCompatibleDC (screen);
    BITMAPINFO info {};
    info.bmiHeader.biSize = sizeof (info.bmiHeader);
    info.bmiHeader.biWidth = w;
    // A negative height asks for top-down rows, the order Pixels keeps.
    info.bmiHeader.biHeight = -h;   // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection (screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    bool ok = false;
    if (memory != nullptr && bitmap != nullptr && bits != nullptr)
    {
        HGDIOBJ old = SelectObject (memory, bitmap);
        // CAPTUREBLT includes layered windows in the copy.
        ok = BitBlt (memory, 0, 0, w, h, screen, left, top, SRCCOPY | CAPTUREBLT) != 0;
        // Finishes pending GDI work before the bits are read directly.
        GdiFlush();
        if (ok)
        {
            out.width = w;
            out.height = h;
            const auto* p = static_cast<const std::uint32_t*> (bits);
            out.argb.assign (p, p + (size_t) w * (size_t) h);
        }
        // The bitmap is selected out before DeleteObject, which cannot delete a bitmap still
        // selected into a DC.
        SelectObject (memory, old);
    }
    if (bitmap != nullptr)
        DeleteObject (bitmap);
    if (memory != nullptr)
        DeleteDC (memory);
    ReleaseDC (nullptr, screen);
    return ok;
}

namespace
{
BOOL CALLBACK collectTitled (HWND window, LPARAM list)
{
    char title[512] = {};
    // Titles are read in the ANSI code page and cut to 511 characters.
    if (IsWindowVisible (window) && GetWindowTextA (window, title, (int) sizeof (title)) > 0)
        reinterpret_cast<std::vector<TitledWindow>*> (list)->push_back ({ (std::uint64_t) (uintptr_t) window, title });
    // TRUE keeps EnumWindows going through every top-level window.
    return TRUE;
}
} // namespace

std::vector<TitledWindow> titledWindows()
{
    std::vector<TitledWindow> result;
    EnumWindows (collectTitled, reinterpret_cast<LPARAM> (&result));
    return result;
}

} // namespace qtx::platform::screen
