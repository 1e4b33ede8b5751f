#pragma once
// PNG and JPEG files read through the same libraries the framework uses,
// with the libraries' own error handling. The framework's error handlers
// return to the library instead of jumping out, so a corrupt file crashes
// the process there (a PNG with a bad checksum, a JPEG with a zero sampling
// factor). The pixels are the ones the framework's readers make.

#include <juce_graphics/juce_graphics.h>

namespace LayoutImages
{
/** A PNG as ARGB (premultiplied) when it has alpha, else RGB; a null image
    for a corrupt file or one larger than the layout's limits. */
// Threads: any but audio
juce::Image readPngFile (const void* data, size_t size);

/** A JPEG as RGB; a null image for a corrupt file or one larger than the
    layout's limits. */
// Threads: any but audio
juce::Image readJpegFile (const void* data, size_t size);
} // namespace LayoutImages
