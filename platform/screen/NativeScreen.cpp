/*
 * Reads the X11 screen for the test host, and each public function opens and closes its own
 * display connection, so no state lives between calls. A readability check only tries to connect.
 * An error handler that ignores errors can be put in place for the whole process. Screen reading
 * copies an area of the root window into 0xAARRGGBB words with alpha forced to 0xff, scaling each
 * channel from the visual's masks. The window list walks the window tree from the root, depth
 * first and parents before children.
 */
#include "platform/screen/NativeScreen.h"

#include <algorithm>
#include <cstdlib>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace qtx::platform::screen
{

bool screenIsReadable (std::string& whyNot)
{
    const char* name = std::getenv ("DISPLAY");
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
    {
        // XOpenDisplay(nullptr) reads DISPLAY itself, so the message names it when it is set and
        // not empty, else says it is missing.
        whyNot = name != nullptr && *name != 0 ? std::string ("cannot open the display \"") + name + "\""
                                               : std::string ("no display (DISPLAY is not set)");
        return false;
    }
    XCloseDisplay (display);
    return true;
}

namespace
{
int ignoreError (Display*, XErrorEvent*)
{
    // Returning 0 lets Xlib carry on after a protocol error instead of ending the process as its
    // default handler does.
    return 0;
}
} // namespace

void keepWindowSystemErrorsNonFatal()
{
    // Replaces whatever handler the process has; the previous one is not kept.
    XSetErrorHandler (ignoreError);
}

namespace
{
// The position of a channel's lowest bit and its width, from its mask.
void maskShape (unsigned long mask, int& shift, int& bits)
{
    // Example: a mask of 0xf800 gives shift 11 and bits 5; a mask of 0x00ff00 gives shift 8 and
    // bits 8.
    shift = 0;
    bits = 0;
    if (mask == 0)
        return;
    while ((mask & 1) == 0)
    {
        mask >>= 1;
        ++shift;
    }
    while ((mask & 1) != 0)
    {
        mask >>= 1;
        ++bits;
    }
}

std::uint32_t channel (unsigned long pixel, int shift, int bits)
{
    // A zero mask gives width 0, and this return keeps the division below from dividing by zero.
    if (bits == 0)
        return 0;
    const auto value = (pixel >> shift) & ((1ul << bits) - 1);
    // Scales to 0..255; for 5 bits, 31 becomes 255 and 16 becomes 16*255/31 = 131.
    return (std::uint32_t) (value * 255 / ((1ul << bits) - 1));
}
} // namespace

bool readScreen (int x, int y, int width, int height, Pixels& out)
{
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;
    // The root window holds what every window shows, ours and the plug-in's.
    const Window root = DefaultRootWindow (display);
    XWindowAttributes attributes;
    bool ok = false;
    if (XGetWindowAttributes (display, root, &attributes) != 0)
    {
        const int left = std::max (x, 0), top = std::max (y, 0);
        // Example: x = -10 and width = 100 on a 1920-wide root give left 0 and right 90, so 90
        // columns are read.
        const int right = std::min (x + width, attributes.width), bottom = std::min (y + height, attributes.height);
        // An area that lies wholly off screen returns false and leaves out as it was.
        if (right > left && bottom > top)
        {
            if (XImage* image = XGetImage (display, root, left, top, (unsigned) (right - left), (unsigned) (bottom - top),
                                           AllPlanes, ZPixmap))
            {
                int rs, rb, gs, gb, bs, bb;
                maskShape (image->red_mask, rs, rb);
                maskShape (image->green_mask, gs, gb);
                maskShape (image->blue_mask, bs, bb);
                // out takes the clipped size, not the requested one.
                out.width = right - left;
                out.height = bottom - top;
                out.argb.resize ((size_t) out.width * (size_t) out.height);
                for (int row = 0; row < out.height; ++row)
                    for (int column = 0; column < out.width; ++column)
                    {
                        const unsigned long p = XGetPixel (image, column, row);
                        // Row-major, top row first: index row*width+column.
                        out.argb[(size_t) row * (size_t) out.width + (size_t) column]
                            = 0xff000000u | (channel (p, rs, rb) << 16) | (channel (p, gs, gb) << 8) | channel (p, bs, bb);
                    }
                XDestroyImage (image);
                ok = true;
            }
        }
    }
    XCloseDisplay (display);
    return ok;
}

namespace
{
void collectTitled (Display* display, Window window, std::vector<TitledWindow>& out, int depth)
{
    // The name's bytes as stored: toolkits store UTF-8 text, which the
    // Latin-1-only name lookup would refuse.
    XTextProperty name {};
    if (XGetWMName (display, window, &name) != 0 && name.value != nullptr)
    {
        // Only 8-bit names with at least one byte are kept, but the value is freed whenever one
        // was returned.
        if (name.format == 8 && name.nitems > 0)
            out.push_back ({ (std::uint64_t) window, std::string ((const char*) name.value, (size_t) name.nitems) });
        XFree (name.value);
    }
    Window rootReturn = 0, parentReturn = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    // Titled windows sit near the top; embedded views are deeper and untitled.
    if (depth < 4 && XQueryTree (display, window, &rootReturn, &parentReturn, &children, &count) != 0)
    {
        for (unsigned int i = 0; i < count; ++i)
            collectTitled (display, children[i], out, depth + 1);
        if (children != nullptr)
            XFree (children);
    }
}
} // namespace

std::vector<TitledWindow> titledWindows()
{
    std::vector<TitledWindow> result;
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return result;
    collectTitled (display, DefaultRootWindow (display), result, 0);
    XCloseDisplay (display);
    return result;
}

} // namespace qtx::platform::screen
