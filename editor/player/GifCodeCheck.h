#pragma once
// The framework's GIF reader trusts the LZW codes of a file: a crafted
// stream makes it write past its decoding stack, read past its 256-entry
// palette, or take bits from memory it never filled. Its arithmetic is
// followed here first, with every index checked, so that only frames it
// reads safely reach it.

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>

namespace LayoutImages
{
/** When the framework's reader stays inside its tables for the whole
    frame, how many times the codes make it clear its whole code table again
    (clear codes after the first code); nothing when it would not. `codesAt`
    is the offset of the frame's first data sub-block, just after its LZW
    code size byte. Takes time in proportion to the bytes and pixels. */
// Threads: any but audio
std::optional<int64_t> checkGifFrame (const juce::uint8* data, size_t size, size_t codesAt, int codeSizeByte,
                                      int width, int height, bool interlaced);
} // namespace LayoutImages
