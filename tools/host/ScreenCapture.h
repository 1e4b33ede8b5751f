#pragma once
// Reading the screen's pixels: the plug-in's editor draws into a native
// window of its own, which only the screen shows together with ours.

#include <juce_graphics/juce_graphics.h>

namespace qtx::host
{

/** True when the screen can be read (on Linux: an X display opens); else
    false with the reason. */
// Threads: message
bool screenIsReadable (juce::String& whyNot);

/** The pixels of an area of the screen, in physical pixels, clipped to the
    screen; a null image when nothing can be read. */
// Threads: message
juce::Image captureScreenArea (int x, int y, int width, int height);

} // namespace qtx::host
