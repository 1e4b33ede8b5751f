/*
 * Wraps the platform screen reader for the host tools: it reports why the screen cannot be read,
 * and copies a read area into an opaque RGB image.
 */
#include "tools/host/ScreenCapture.h"

#include "platform/screen/NativeScreen.h"

namespace qtx::host
{

bool screenIsReadable (juce::String& whyNot)
{
    std::string reason;
    if (qtx::platform::screen::screenIsReadable (reason))
        return true;
    whyNot = juce::String (reason);
    return false;
}

juce::Image captureScreenArea (int x, int y, int width, int height)
{
    qtx::platform::screen::Pixels pixels;
    // A failed read or an empty area both give a null image.
    if (! qtx::platform::screen::readScreen (x, y, width, height, pixels) || pixels.width <= 0 || pixels.height <= 0)
        return {};
    juce::Image image (juce::Image::RGB, pixels.width, pixels.height, false);
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);
    for (int row = 0; row < pixels.height; ++row)
        for (int column = 0; column < pixels.width; ++column)
        {
            // The reader's pixels are row-major, with width pixels per row.
            const auto argb = pixels.argb[(size_t) row * (size_t) pixels.width + (size_t) column];
            // The top byte is forced to 0xff, so every pixel is opaque whatever the reader left
            // there.
            data.setPixelColour (column, row, juce::Colour (argb | 0xff000000u));
        }
    return image;
}

} // namespace qtx::host
