#include "editor/player/LayoutImages.h"

#include "editor/player/GifCodeCheck.h"
#include "editor/player/ImageFileReaders.h"

#include <QTXEditorImages.h>

#include <cstring>
#include <limits>

namespace LayoutImages
{
namespace
{
// Six-bit values of the characters '+' (43) to 'z' (122).
constexpr int kFirstBase64Char = 43;
constexpr int kBase64Range = 80;

constexpr juce::uint8 base64Value (int c) noexcept
{
    return c >= 'A' && c <= 'Z' ? (juce::uint8) (c - 'A' + 1)
         : c >= 'a' && c <= 'z' ? (juce::uint8) (c - 'a' + 27)
         : c >= '0' && c <= '9' ? (juce::uint8) (c - '0' + 53)
         : c == '+'             ? (juce::uint8) 63
                                : (juce::uint8) 0;
}

bool carriesBits (juce::juce_wchar c) noexcept
{
    return c >= kFirstBase64Char && c < kFirstBase64Char + kBase64Range;
}

/** The byte count before the '.', or nothing when it is negative or above the cap. */
std::optional<size_t> readByteCount (juce::String::CharPointerType p, juce::String::CharPointerType dot) noexcept
{
    p = p.findEndOfWhitespace();
    if (*p == '-')
        return {};
    if (*p == '+')
        ++p;

    size_t count = 0;
    for (; p != dot && *p >= '0' && *p <= '9'; ++p)
    {
        count = count * 10 + (size_t) (*p - '0');
        if (count > kMaxDecodedBytes)
            return {};
    }
    return count;
}

juce::uint32 bigEndian32 (const juce::uint8* p) noexcept
{
    return ((juce::uint32) p[0] << 24) | ((juce::uint32) p[1] << 16) | ((juce::uint32) p[2] << 8) | (juce::uint32) p[3];
}

int bigEndian16 (const juce::uint8* p) noexcept
{
    return (p[0] << 8) | p[1];
}

int littleEndian16 (const juce::uint8* p) noexcept
{
    return p[0] | (p[1] << 8);
}

std::optional<DeclaredSize> pngSize (const juce::uint8* d, size_t size) noexcept
{
    // The signature, then IHDR, which must come first.
    if (size < 24 || std::memcmp (d + 12, "IHDR", 4) != 0)
        return {};

    const auto w = bigEndian32 (d + 16), h = bigEndian32 (d + 20);
    const auto clampSide = [] (juce::uint32 v) { return (int) juce::jmin (v, (juce::uint32) std::numeric_limits<int>::max()); };
    return DeclaredSize { FileFormat::png, clampSide (w), clampSide (h) };
}

bool isStartOfFrame (int marker) noexcept
{
    return marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
}

std::optional<DeclaredSize> jpegSize (const juce::uint8* d, size_t size) noexcept
{
    // Walks the markers after SOI the way the decoder finds them: garbage
    // before a marker, fill bytes and the entropy-coded data of a scan are
    // skipped, segments by their lengths. After the frame header it goes on
    // to the end of the image to count the scans, as a picture of many
    // scans (a progressive one) is decoded whole once per scan.
    std::optional<DeclaredSize> frame;
    size_t pos = 2;
    for (;;)
    {
        while (pos < size && d[pos] != 0xff)
            ++pos;
        while (pos < size && d[pos] == 0xff)
            ++pos;
        if (pos >= size)
            return frame;

        const int marker = d[pos++];
        if (marker == 0x00 || marker == 0x01 || marker == 0xd8 || (marker >= 0xd0 && marker <= 0xd7))
            continue;
        if (marker == 0xd9 || (marker == 0xda && ! frame))
            return frame;   // end of image, or scan data before any frame header

        if (pos + 2 > size)
            return frame;
        const auto length = (size_t) bigEndian16 (d + pos);
        if (! frame && isStartOfFrame (marker))
        {
            if (length < 7 || pos + 7 > size)
                return {};
            frame = DeclaredSize { FileFormat::jpeg, bigEndian16 (d + pos + 5), bigEndian16 (d + pos + 3) };
        }
        if (marker == 0xda)
            ++frame->scans;
        if (length < 2)
            return frame;
        pos += length;
    }
}

std::optional<DeclaredSize> gifSize (const juce::uint8* d, size_t size)
{
    // Mirrors the framework's GIF reader up to the first frame it decodes:
    // the screen size must be positive, and that frame's size is allocated.
    if (size < 13 || (std::memcmp (d, "GIF87a", 6) != 0 && std::memcmp (d, "GIF89a", 6) != 0))
        return {};

    const int screenW = littleEndian16 (d + 6), screenH = littleEndian16 (d + 8);
    if (screenW <= 0 || screenH <= 0)
        return {};

    size_t pos = 13;
    if ((d[10] & 0x80) != 0)
        pos += 3u * (size_t) (2 << (d[10] & 7));

    const auto skipSubBlocks = [&] (bool& ok)
    {
        for (;;)
        {
            if (pos >= size) { ok = false; return; }
            const size_t n = d[pos++];
            if (n == 0) return;
            if (pos + n > size) { ok = false; return; }
            pos += n;
        }
    };

    while (pos < size)
    {
        const auto c = d[pos++];
        if (c == ';')
            return {};
        if (c == '!')
        {
            if (pos >= size)
                return {};
            ++pos;   // the extension's label
            bool ok = true;
            skipSubBlocks (ok);
            if (! ok)
                return {};
            continue;
        }
        if (c != ',')
            continue;
        if (pos + 9 > size)
            return {};

        const int frameW = littleEndian16 (d + pos + 4), frameH = littleEndian16 (d + pos + 6);
        if (frameW <= 0 || frameH <= 0)
            return {};

        // The framework's reader sizes its code table and indexes its
        // 256-entry palette from the LZW code size without checking it:
        // only the sizes GIF allows (2 to 8 bits) are safe.
        size_t codeSizeAt = pos + 9;
        if ((d[pos + 8] & 0x80) != 0)
            codeSizeAt += 3u * (size_t) (2 << (d[pos + 8] & 7));
        if (codeSizeAt >= size || d[codeSizeAt] < 2 || d[codeSizeAt] > 8)
            return {};
        if (! isAcceptableSize (frameW, frameH))
            return DeclaredSize { FileFormat::gif, frameW, frameH };

        const auto restarts = checkGifFrame (d, size, codeSizeAt + 1, d[codeSizeAt], frameW, frameH, (d[pos + 8] & 0x40) != 0);
        if (! restarts)
            return {};
        DeclaredSize declared { FileFormat::gif, juce::jmax (screenW, frameW), juce::jmax (screenH, frameH) };
        declared.tableRestarts = *restarts;
        return declared;
    }
    return {};
}

juce::Image loadBuiltIn (const char* data, int size)
{
    return decodeImageFile (data, (size_t) size);
}
} // namespace

std::optional<juce::MemoryBlock> decodeBase64 (const juce::String& text)
{
    const auto start = text.getCharPointer();
    const auto dot = juce::CharacterFunctions::find (start, (juce::juce_wchar) '.');
    if (dot.isEmpty())
        return {};

    const auto count = readByteCount (start, dot);
    if (! count)
        return {};

    size_t characters = 0;
    for (auto p = dot + 1; ! p.isEmpty(); ++p)
        if (carriesBits (*p))
            ++characters;

    const size_t bitsNeeded = *count * 8;
    if (characters * 6 < bitsNeeded)
        return {};

    juce::MemoryBlock block (*count, true);
    auto* out = static_cast<juce::uint8*> (block.getData());
    size_t bit = 0;
    for (auto p = dot + 1; bit < bitsNeeded; ++p)
    {
        const auto c = *p;
        if (! carriesBits (c))
            continue;

        // Bit k of a group lands at bit position bit + k of the data.
        const auto value = base64Value ((int) c);
        for (int k = 0; k < 6 && bit < bitsNeeded; ++k, ++bit)
            if ((value >> k) & 1)
                out[bit >> 3] = (juce::uint8) (out[bit >> 3] | (1u << (bit & 7)));
    }
    return block;
}

std::optional<DeclaredSize> readDeclaredSize (const void* data, size_t size)
{
    if (data == nullptr || size <= 4)
        return {};

    const auto* d = static_cast<const juce::uint8*> (data);
    // The framework's tests in its order: "PNG" after the first byte, then a
    // JPEG's SOI and marker in at least 24 bytes, then "GIF".
    if (d[1] == 'P' && d[2] == 'N' && d[3] == 'G')
        return pngSize (d, size);
    if (size >= 24 && d[0] == 0xff && d[1] == 0xd8 && d[2] == 0xff)
        return jpegSize (d, size);
    if (d[0] == 'G' && d[1] == 'I' && d[2] == 'F')
        return gifSize (d, size);
    return {};
}

bool isAcceptableSize (int width, int height) noexcept
{
    return width > 0 && height > 0 && width <= kMaxImageSide && height <= kMaxImageSide
        && (int64_t) width * height <= kMaxImagePixels;
}

int64_t DeclaredSize::decodeWork() const noexcept
{
    const auto pixels = (int64_t) width * height;
    const auto passes = juce::jmax ((int64_t) 1, scans);
    // Saturates rather than wrap for sides and counts no real file holds.
    if (passes > std::numeric_limits<int64_t>::max() / 4 / juce::jmax ((int64_t) 1, pixels))
        return std::numeric_limits<int64_t>::max() / 4;
    return pixels * passes + tableRestarts * kGifTableRestartWork;
}

juce::Image decodeImageFile (const void* data, size_t size)
{
    const auto declared = readDeclaredSize (data, size);
    if (! declared)
        return {};
    return decodeImageFile (data, size, *declared);
}

juce::Image decodeImageFile (const void* data, size_t size, const DeclaredSize& declared)
{
    if (! isAcceptableSize (declared.width, declared.height))
        return {};

    if (declared.format == FileFormat::png)
        return readPngFile (data, size);
    if (declared.format == FileFormat::jpeg)
        return readJpegFile (data, size);

    return juce::ImageFileFormat::loadFrom (data, size);
}

void ImageBudget::add (const DeclaredSize& size, const juce::String& what)
{
    const auto cost = size.decodeWork();
    pixels += (int64_t) size.width * size.height;
    work = cost > std::numeric_limits<int64_t>::max() / 2 - work ? std::numeric_limits<int64_t>::max() / 2 : work + cost;
    if (cost > costliestWork)
    {
        costliestWork = cost;
        const auto megapixels = juce::String (((int64_t) size.width * size.height + 999999) / 1000000);
        if (size.format == FileFormat::jpeg && size.scans > 1)
            costliest = what + ", a JPEG of " + juce::String (size.scans) + " scans over " + megapixels + " megapixels";
        else if (size.format == FileFormat::gif && size.tableRestarts > 0)
            costliest = what + ", a GIF whose codes restart " + juce::String (size.tableRestarts) + " times";
        else
            costliest = what;
    }
}

void ImageBudget::addInstrumentPicture (const DeclaredSize& size)
{
    hasPicture = true;
    add (size, "the instrument's picture");
}

juce::String ImageBudget::refusal() const
{
    const auto millions = [] (int64_t n) { return juce::String ((n + 999999) / 1000000); };
    const juce::String images (hasPicture ? "the layout's images and the instrument's picture" : "the layout's images");
    if (pixels > kMaxLayoutPixels)
        return images + " hold " + millions (pixels) + " megapixels together, more than the "
               + millions (kMaxLayoutPixels) + " allowed";
    if (work > kMaxLayoutDecodeWork)
        return "decoding " + images + " takes " + millions (work) + " million pixel passes together (the most: "
               + costliest + "), more than the " + millions (kMaxLayoutDecodeWork) + " million allowed";
    return {};
}

juce::Image decodeLayoutImage (const juce::String& base64Text)
{
    const auto bytes = decodeBase64 (base64Text);
    if (! bytes)
        return {};

    return decodeImageFile (bytes->getData(), bytes->getSize());
}

juce::Image decodeBackground (const void* instrumentImage, size_t size, ImageBudget& budget)
{
    if (instrumentImage == nullptr || size < 1)
        return builtInBackground();

    const auto declared = readDeclaredSize (instrumentImage, size);
    if (! declared || ! isAcceptableSize (declared->width, declared->height))
        return {};
    budget.addInstrumentPicture (*declared);
    if (budget.refusal().isNotEmpty())
        return {};
    return decodeImageFile (instrumentImage, size, *declared);
}

// Each built-in picture is decoded once; the controls that fall back on it
// share its pixels, which they only draw from.
juce::Image builtInBackground()
{
    static const auto image = loadBuiltIn (QTXImages::kDefaultBackgroundImage, QTXImages::kDefaultBackgroundImageSize);
    return image;
}

juce::Image builtInButton()
{
    static const auto image = loadBuiltIn (QTXImages::kDefaultButtonImage, QTXImages::kDefaultButtonImageSize);
    return image;
}

juce::Image builtInFaderThumb()
{
    static const auto image = loadBuiltIn (QTXImages::kDefaultFaderThumbImage, QTXImages::kDefaultFaderThumbImageSize);
    return image;
}

juce::Image builtInMeter()
{
    static const auto image = loadBuiltIn (QTXImages::kDefaultMeterImage, QTXImages::kDefaultMeterImageSize);
    return image;
}

juce::Image builtInVUStrip()
{
    static const auto image = loadBuiltIn (QTXImages::kDefaultVUStripImage, QTXImages::kDefaultVUStripImageSize);
    return image;
}
} // namespace LayoutImages
