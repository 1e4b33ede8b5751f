#pragma once
// Pictures of editor components for a person to look at: painted into images
// without a window, written as PNG files into the build's snapshot folder, and
// probed pixel by pixel (font rasterisation differs between machines, so no
// test compares whole images).

#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace qtx::test
{

inline juce::File snapshotFolder()
{
    return juce::File (juce::String (QTX_SNAPSHOT_DIR));
}

/** Writes image as <name>.png into the snapshot folder; true when written. */
inline bool writeSnapshot (const juce::Image& image, const juce::String& name)
{
    const auto folder = snapshotFolder();
    if (! folder.createDirectory())
        return false;

    const auto file = folder.getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    if (! out.openedOk())
        return false;

    juce::PNGImageFormat png;
    return png.writeImageToStream (image, out) && (out.flush(), out.getStatus().wasOk());
}

/** The component and its children painted into an ARGB image of its size,
    over a transparent background. */
inline juce::Image paintToImage (juce::Component& component, float scale = 1.0f)
{
    const int w = juce::roundToInt ((float) component.getWidth() * scale);
    const int h = juce::roundToInt ((float) component.getHeight() * scale);
    juce::Image image (juce::Image::ARGB, juce::jmax (1, w), juce::jmax (1, h), true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    component.paintEntireComponent (g, true);
    return image;
}

/** An image of the given size filled with one colour. */
inline juce::Image filledImage (int width, int height, juce::Colour colour)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    image.clear (image.getBounds(), colour);
    return image;
}

/** The image scaled up by an integer factor without smoothing, so small
    widgets stay legible in their pictures. */
inline juce::Image enlarged (const juce::Image& image, int factor)
{
    juce::Image big (juce::Image::ARGB, image.getWidth() * factor, image.getHeight() * factor, true);
    juce::Graphics g (big);
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    g.drawImageTransformed (image, juce::AffineTransform::scale ((float) factor));
    return big;
}

inline juce::Colour pixel (const juce::Image& image, int x, int y)
{
    return image.getPixelAt (x, y);
}

/** Every channel, alpha included, within tolerance of the expected colour. */
inline ::testing::AssertionResult colourNear (juce::Colour actual, juce::Colour expected, int tolerance = 2)
{
    const auto near = [tolerance] (juce::uint8 a, juce::uint8 b) { return std::abs ((int) a - (int) b) <= tolerance; };
    if (near (actual.getAlpha(), expected.getAlpha()) && near (actual.getRed(), expected.getRed())
        && near (actual.getGreen(), expected.getGreen()) && near (actual.getBlue(), expected.getBlue()))
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << "pixel 0x" << actual.toString() << ", expected 0x" << expected.toString()
                                         << " (tolerance " << tolerance << ")";
}

#define EXPECT_PIXEL(image, x, y, expected) EXPECT_TRUE (::qtx::test::colourNear ((image).getPixelAt ((x), (y)), (expected))) \
    << "at (" << (x) << ", " << (y) << ")"

} // namespace qtx::test
