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
/** What decoding all of a player's pictures may take together, in pixel
    passes (see DeclaredSize::decodeWork): on average sixteen passes over
    the most pixels they may hold, where a progressive JPEG takes ten. */
constexpr int64_t kMaxLayoutDecodeWork = 16 * kMaxLayoutPixels;
/** The framework's GIF reader clears its whole table of 4096 codes at every
    clear code: counted as a pass over as many pixels, more than it takes
    (about 250, bench/PictureBench.cpp), as an encoder clears the table when
    it is full, every few hundred pixels at the most often, and only a
    crafted file restarts it near every pixel. */
constexpr int64_t kGifTableRestartWork = 4096;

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
    /** JPEG: the scans up to the end of the image; the decoder walks the
        whole picture once per scan. */
    int64_t scans = 0;
    /** GIF: how often the codes make the framework's reader clear its whole
        code table again. */
    int64_t tableRestarts = 0;

    /** What decoding takes, in pixel passes: the pixels once per JPEG scan
        (at least once), plus the table clears of a GIF. */
    int64_t decodeWork() const noexcept;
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
    takes, and for sizes that isAcceptableSize refuses. The cost of decoding
    is not checked: callers count it in an ImageBudget first. */
// Threads: any but audio
juce::Image decodeImageFile (const void* data, size_t size);

/** decodeImageFile for bytes that readDeclaredSize has already read (and
    the check of a GIF's codes already passed), so nothing is read twice. */
// Threads: any but audio
juce::Image decodeImageFile (const void* data, size_t size, const DeclaredSize& declared);

/** The pixels and the decoding work of a player's pictures together: the
    instrument's picture and the images of its layout. */
class ImageBudget
{
public:
    /** Counts one picture; `what` names it in the refusal. */
    void add (const DeclaredSize& size, const juce::String& what);

    /** Counts the instrument's own picture, the player's background. */
    void addInstrumentPicture (const DeclaredSize& size);

    /** Empty while the pictures counted so far are within the limits, else
        the message naming the limit they pass. */
    juce::String refusal() const;

    int64_t getPixels() const noexcept { return pixels; }
    int64_t getDecodeWork() const noexcept { return work; }

private:
    int64_t pixels = 0, work = 0;
    // The costliest picture, named when the work passes its limit.
    int64_t costliestWork = 0;
    juce::String costliest;
    bool hasPicture = false;
};

/** decodeBase64, then decodeImageFile. */
// Threads: any but audio
juce::Image decodeLayoutImage (const juce::String& base64Text);

/** The player's background: the instrument's own image when it has one
    (a null image when that does not decode; the built-in one does not
    replace it), else the built-in background. The instrument's image counts
    in `budget`, and is not decoded once the budget is passed. */
// Threads: any but audio
juce::Image decodeBackground (const void* instrumentImage, size_t size, ImageBudget& budget);

/** The built-in images, decoded once and shared (nothing draws into them). */
// Threads: any but audio
juce::Image builtInBackground();
juce::Image builtInButton();
juce::Image builtInFaderThumb();
juce::Image builtInMeter();
juce::Image builtInVUStrip();
} // namespace LayoutImages
