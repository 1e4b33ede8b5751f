#pragma once
// Images of a player layout: the framework's memory-block base64 text, the
// declared size of PNG, JPEG and GIF files read before anything is decoded,
// and the built-in images that stand in for what a layout does not supply.
// Layout texts and images come from instrument files, so every count and
// size here is checked before it allocates.

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <optional>

namespace LayoutImages
{
/** Decoded base64 images larger than this are refused. */
constexpr size_t kMaxDecodedBytes = 64u * 1024u * 1024u;
/** Image files declaring a side longer than this are refused. Long
    filmstrips are ordinary (128 frames of 100 pixels is 12800), so the
    side limit sits well above any screen. */
constexpr int kMaxImageSide = 32768;
/** Image files declaring more pixels than this (128 MiB as ARGB) are refused. */
constexpr int64_t kMaxImagePixels = 32 * 1024 * 1024;
/** All images of one layout together, as their headers declare them (256 MiB
    as ARGB): many times what a player with long filmstrips holds, and a
    bound on what opening the editor decodes. */
constexpr int64_t kMaxLayoutPixels = 64 * 1024 * 1024;

/** The memory-block base64 form: a decimal byte count, ".", then six bits
    per character from '+' to 'z' (".A..Za..z0..9+" in value order, other
    characters of that range 0), packed from the least significant bit;
    characters outside that range are skipped. Gives nothing for a text
    without ".", a count that is not a plain non-negative number, a count
    above kMaxDecodedBytes, or a count more than the characters carry. */
// Threads: any but audio
std::optional<juce::MemoryBlock> decodeBase64 (const juce::String& text);

enum class FileFormat { png, jpeg, gif };

struct DeclaredSize
{
    FileFormat format;
    int width = 0, height = 0;
};

/** The format the framework's decoders would pick for these bytes (PNG,
    JPEG, GIF, tried in that order) and the size its header declares; for a
    GIF the larger of the screen and the first frame that the decoder reads.
    Nothing when no decoder would take the bytes or no size can be found, and
    for a GIF whose codes would lead the framework's reader outside its
    tables. */
std::optional<DeclaredSize> readDeclaredSize (const void* data, size_t size);

/** True for sizes of at least one pixel within kMaxImageSide and kMaxImagePixels. */
bool isAcceptableSize (int width, int height) noexcept;

/** Decodes a PNG, JPEG or GIF file recognised by content, after checking its
    declared size. A null image for 4 bytes or fewer, for data no decoder
    takes, and for sizes that isAcceptableSize refuses. */
// Threads: any but audio
juce::Image decodeImageFile (const void* data, size_t size);

/** decodeBase64, then decodeImageFile. */
// Threads: any but audio
juce::Image decodeLayoutImage (const juce::String& base64Text);

/** The player's background: the instrument's own image when it has one
    (a null image when that does not decode; the built-in one does not
    replace it), else the built-in background. */
// Threads: any but audio
juce::Image decodeBackground (const void* instrumentImage, size_t size);

/** The built-in images, decoded once and shared (nothing draws into them). */
// Threads: any but audio
juce::Image builtInBackground();
juce::Image builtInButton();
juce::Image builtInFaderThumb();
juce::Image builtInMeter();
juce::Image builtInVUStrip();
} // namespace LayoutImages
