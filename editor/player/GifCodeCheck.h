#pragma once
// The framework's GIF reader trusts the LZW codes of a file: a crafted
// stream makes it write past its decoding stack, read past its 256-entry
// palette, or take bits from memory it never filled. Its arithmetic is
// followed here first, with every index checked, so that only frames it
// reads safely reach it.

#include <juce_core/juce_core.h>

namespace LayoutImages
{
/** True when the framework's reader stays inside its tables for the whole
    frame: `codesAt` is the offset of the frame's first data sub-block, just
    after its LZW code size byte. */
// Threads: any but audio
bool gifFrameIsSafe (const juce::uint8* data, size_t size, size_t codesAt, int codeSizeByte,
                     int width, int height, bool interlaced);
} // namespace LayoutImages
