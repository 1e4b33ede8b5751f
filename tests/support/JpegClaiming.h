#pragma once
// A layout image for the tests and the layout fuzz target, and the element
// that carries one: header-only, so that programs built without the test
// libraries (the fuzz target) share them.

#include <juce_graphics/juce_graphics.h>

#include <cstddef>
#include <string>

namespace qtx::test
{
/** A small real JPEG whose frame header then claims width x height: the
    decoder would make the whole size, grey below the data. */
inline juce::MemoryBlock jpegClaiming (int width, int height)
{
    juce::Image image (juce::Image::RGB, 8, 8, true);
    juce::MemoryOutputStream out;
    juce::JPEGImageFormat().writeImageToStream (image, out);
    auto block = out.getMemoryBlock();
    auto* b = static_cast<unsigned char*> (block.getData());
    for (size_t i = 2; i + 8 < block.getSize(); ++i)
        if (b[i] == 0xff && b[i + 1] == 0xc0)
        {
            b[i + 5] = (unsigned char) (height >> 8);
            b[i + 6] = (unsigned char) height;
            b[i + 7] = (unsigned char) (width >> 8);
            b[i + 8] = (unsigned char) width;
            break;
        }
    return block;
}

/** An image element of a layout's "images" element, named name, holding the
    bytes in the framework's base64 form. */
inline std::string base64Element (const std::string& name, const juce::MemoryBlock& bytes)
{
    return "<" + name + ">" + bytes.toBase64Encoding().toStdString() + "</" + name + ">";
}
} // namespace qtx::test
