#include "editor/player/LayoutImages.h"

#include <QTXEditorImages.h>

#include <csetjmp>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

// The framework reads PNGs and JPEGs through these same libraries, but its
// error handlers return to the library instead of jumping out, so a corrupt
// file crashes the process (a PNG with a bad checksum, a JPEG with a zero
// sampling factor): both are read here with the libraries' own error handling.
#include <cstdio>
#include <jpeglib.h>
#include <png.h>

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
    // before a marker and fill bytes are skipped, segments by their lengths.
    size_t pos = 2;
    for (;;)
    {
        while (pos < size && d[pos] != 0xff)
            ++pos;
        while (pos < size && d[pos] == 0xff)
            ++pos;
        if (pos >= size)
            return {};

        const int marker = d[pos++];
        if (marker == 0x00 || marker == 0x01 || marker == 0xd8 || (marker >= 0xd0 && marker <= 0xd7))
            continue;
        if (marker == 0xd9 || marker == 0xda)
            return {};   // end of image or scan data before any frame header

        if (pos + 2 > size)
            return {};
        const auto length = (size_t) bigEndian16 (d + pos);
        if (isStartOfFrame (marker))
        {
            if (length < 7 || pos + 7 > size)
                return {};
            return DeclaredSize { FileFormat::jpeg, bigEndian16 (d + pos + 5), bigEndian16 (d + pos + 3) };
        }
        if (length < 2)
            return {};
        pos += length;
    }
}

/** Follows the framework's GIF reader through the frame's LZW codes with
    its exact arithmetic, but with every index checked: that reader trusts
    the codes, and a crafted stream makes it write past its decoding stack
    and read past its 256-entry palette. True when the reader stays inside
    its tables for the whole frame. */
class GifCodeCheck
{
public:
    GifCodeCheck (const juce::uint8* d, size_t size, size_t position) noexcept
        : data (d), dataSize (size), pos (position) {}

    bool frameIsSafe (int codeSizeByte, int width, int height, bool interlace) noexcept
    {
        setCodeSize = codeSizeByte;
        codeSize = setCodeSize + 1;
        clearCode = 1 << setCodeSize;
        endCode = clearCode + 1;
        maxCodeSize = 2 * clearCode;
        maxCode = clearCode + 2;
        currentBit = lastBit = 0;
        finished = false;
        fresh = true;
        clearTable();
        depth = 0;

        int x = 0, y = 0, yStep = 8, pass = 0;
        for (;;)
        {
            const int index = readLZWByte();
            if (broken)
                return false;
            if (index < 0)
                return true;
            if (index >= 256)
                return false;

            if (++x == width)
            {
                x = 0;
                if (interlace)
                {
                    y += yStep;
                    while (y >= height)
                    {
                        switch (++pass)
                        {
                            case 1:  y = 4; yStep = 8; break;
                            case 2:  y = 2; yStep = 4; break;
                            case 3:  y = 1; yStep = 2; break;
                            default: return true;
                        }
                    }
                }
                else if (++y >= height)
                {
                    return true;
                }
            }
        }
    }

private:
    static constexpr int maxGifCode = 1 << 12;

    int readDataBlock (juce::uint8* dest) noexcept
    {
        if (pos >= dataSize)
            return -1;
        const int n = data[pos++];
        dataBlockIsZero = n == 0;
        if (n == 0)
            return 0;
        if ((size_t) n > dataSize - pos)
        {
            // A short read still fills the buffer with what there is.
            std::memcpy (dest, data + pos, dataSize - pos);
            pos = dataSize;
            return -1;
        }
        std::memcpy (dest, data + pos, (size_t) n);
        pos += (size_t) n;
        return n;
    }

    void clearTable() noexcept
    {
        for (int i = 0; i < maxGifCode; ++i)
        {
            prefix[i] = 0;
            suffix[i] = i < clearCode ? i : 0;
        }
    }

    int getCode (int size) noexcept
    {
        if (currentBit + size >= lastBit)
        {
            if (finished)
                return -1;
            // The reader keeps the last two bytes (before the first block,
            // two bytes in front of its buffer, never used as bits).
            buffer[2] = buffer[lastByteIndex];
            buffer[3] = buffer[lastByteIndex + 1];
            const int n = readDataBlock (buffer + 2 + 2);
            // Past a cut-off block the reader takes bits from bytes it never
            // filled, so what it does then depends on leftover memory.
            if (n < 0)
            {
                broken = true;
                return -1;
            }
            if (n == 0)
                finished = true;
            lastByteIndex = 2 + n;
            currentBit = (currentBit - lastBit) + 16;
            lastBit = (2 + n) * 8;
        }

        int result = 0;
        for (int j = 0, i = currentBit; j < size; ++j, ++i)
        {
            const int byte = (i >> 3) + 2;
            if (byte < 0 || byte >= (int) sizeof (buffer)) { broken = true; return -1; }
            result |= ((buffer[byte] & (1 << (i & 7))) != 0) << j;
        }
        currentBit += size;
        return result;
    }

    bool push (int value) noexcept
    {
        if (depth >= 2 * maxGifCode)
        {
            broken = true;
            return false;
        }
        stack[depth++] = value;
        return true;
    }

    int readLZWByte() noexcept
    {
        if (fresh)
        {
            fresh = false;
            for (;;)
            {
                firstcode = oldcode = getCode (codeSize);
                if (broken)
                    return -1;
                if (firstcode != clearCode)
                    return firstcode;
            }
        }

        if (depth > 0)
            return stack[--depth];

        int code;
        while ((code = getCode (codeSize)) >= 0 && ! broken)
        {
            if (code == clearCode)
            {
                clearTable();
                codeSize = setCodeSize + 1;
                maxCodeSize = 2 * clearCode;
                maxCode = clearCode + 2;
                depth = 0;
                firstcode = oldcode = getCode (codeSize);
                return firstcode;
            }
            if (code == endCode)
            {
                if (dataBlockIsZero)
                    return -2;
                juce::uint8 skipped[260];
                int n;
                while ((n = readDataBlock (skipped)) > 0) {}
                if (n != 0)
                    return -2;
            }

            const int incode = code;
            if (code >= maxCode)
            {
                if (! push (firstcode))
                    return -1;
                code = oldcode;
            }

            while (code >= clearCode)
            {
                if (code >= maxGifCode || ! push (suffix[code]))
                {
                    broken = true;
                    return -1;
                }
                if (code == prefix[code])
                    return -2;
                code = prefix[code];
            }

            if (code < 0 || code >= maxGifCode || ! push (firstcode = suffix[code]))
            {
                broken = true;
                return -1;
            }

            if ((code = maxCode) < maxGifCode)
            {
                prefix[code] = oldcode;
                suffix[code] = firstcode;
                ++maxCode;
                if (maxCode >= maxCodeSize && maxCodeSize < maxGifCode)
                {
                    maxCodeSize <<= 1;
                    ++codeSize;
                }
            }

            oldcode = incode;
            if (depth > 0)
                return stack[--depth];
        }
        return code;
    }

    const juce::uint8* data;
    size_t dataSize, pos;
    // Two bytes in front of the reader's 260-byte buffer stand for what its
    // first refill copies from before the buffer.
    juce::uint8 buffer[2 + 260] {};
    int prefix[maxGifCode] {}, suffix[maxGifCode] {};
    int stack[2 * maxGifCode] {};
    int depth = 0;
    bool dataBlockIsZero = false, fresh = false, finished = false, broken = false;
    int currentBit = 0, lastBit = 0, lastByteIndex = 0;
    int codeSize = 0, setCodeSize = 0, maxCode = 0, maxCodeSize = 0;
    int firstcode = 0, oldcode = 0, clearCode = 0, endCode = 0;
};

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

        auto check = std::make_unique<GifCodeCheck> (d, size, codeSizeAt + 1);
        if (! check->frameIsSafe (d[codeSizeAt], frameW, frameH, (d[pos + 8] & 0x40) != 0))
            return {};
        return DeclaredSize { FileFormat::gif, juce::jmax (screenW, frameW), juce::jmax (screenH, frameH) };
    }
    return {};
}

struct PngSource
{
    const juce::uint8* data;
    size_t size, position;
};

void readPngBytes (png_structp png, png_bytep out, size_t count)
{
    auto* source = static_cast<PngSource*> (png_get_io_ptr (png));
    if (count > source->size - source->position)
        png_error (png, "truncated");
    std::memcpy (out, source->data + source->position, count);
    source->position += count;
}

void pngError (png_structp png, png_const_charp)
{
    png_longjmp (png, 1);
}

void pngWarning (png_structp, png_const_charp) {}

/** Reads the PNG as 8-bit RGBA rows. Every object with a destructor lives in
    the caller, so the library's jump out of an error skips none. */
bool readPngRows (png_structp png, png_infop info, PngSource& source, std::vector<juce::uint8>& pixels,
                  std::vector<png_bytep>& rows, png_uint_32& width, png_uint_32& height, bool& hasAlpha)
{
    if (setjmp (png_jmpbuf (png)) != 0)
        return false;

    png_set_read_fn (png, &source, readPngBytes);
    png_set_user_limits (png, (png_uint_32) kMaxImageSide, (png_uint_32) kMaxImageSide);
    png_read_info (png, info);

    int bitDepth = 0, colourType = 0;
    png_get_IHDR (png, info, &width, &height, &bitDepth, &colourType, nullptr, nullptr, nullptr);
    if (! isAcceptableSize ((int) width, (int) height))
        return false;

    hasAlpha = (colourType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid (png, info, PNG_INFO_tRNS) != 0;
    if (bitDepth == 16)
        png_set_strip_16 (png);
    if (colourType == PNG_COLOR_TYPE_PALETTE || bitDepth < 8 || png_get_valid (png, info, PNG_INFO_tRNS) != 0)
        png_set_expand (png);
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb (png);
    png_set_add_alpha (png, 0xff, PNG_FILLER_AFTER);
    png_set_interlace_handling (png);
    png_read_update_info (png, info);
    if (png_get_rowbytes (png, info) != (size_t) width * 4)
        return false;

    pixels.resize ((size_t) width * height * 4);
    rows.resize (height);
    for (size_t y = 0; y < height; ++y)
        rows[y] = pixels.data() + y * width * 4;

    png_read_image (png, rows.data());
    png_read_end (png, nullptr);
    return true;
}

juce::Image decodePng (const void* data, size_t size)
{
    auto* png = png_create_read_struct (PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
    if (png == nullptr)
        return {};
    auto* info = png_create_info_struct (png);

    PngSource source { static_cast<const juce::uint8*> (data), size, 0 };
    std::vector<juce::uint8> pixels;
    std::vector<png_bytep> rows;
    png_uint_32 width = 0, height = 0;
    bool hasAlpha = false;
    const bool ok = info != nullptr && readPngRows (png, info, source, pixels, rows, width, height, hasAlpha);
    png_destroy_read_struct (&png, info != nullptr ? &info : nullptr, nullptr);
    if (! ok)
        return {};

    // The same pixels the framework's reader makes: ARGB premultiplied when
    // the file has alpha, else RGB.
    juce::Image image (hasAlpha ? juce::Image::ARGB : juce::Image::RGB, (int) width, (int) height, hasAlpha);
    image.getProperties()->set ("originalImageHadAlpha", image.hasAlphaChannel());
    hasAlpha = image.hasAlphaChannel();
    juce::Image::BitmapData out (image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < (int) height; ++y)
    {
        const auto* src = rows[(size_t) y];
        auto* dest = out.getLinePointer (y);
        for (int x = 0; x < (int) width; ++x, src += 4, dest += out.pixelStride)
        {
            if (hasAlpha)
            {
                reinterpret_cast<juce::PixelARGB*> (dest)->setARGB (src[3], src[0], src[1], src[2]);
                reinterpret_cast<juce::PixelARGB*> (dest)->premultiply();
            }
            else
            {
                reinterpret_cast<juce::PixelRGB*> (dest)->setARGB (0, src[0], src[1], src[2]);
            }
        }
    }
    return image;
}

struct JpegErrors
{
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

void jpegErrorExit (j_common_ptr info)
{
    std::longjmp (reinterpret_cast<JpegErrors*> (info->err)->jump, 1);
}

void jpegMessage (j_common_ptr) {}

/** Reads the JPEG as 8-bit RGB rows; as with PNGs, every object with a
    destructor lives in the caller. */
bool readJpegRows (jpeg_decompress_struct& info, JpegErrors& errors, const void* data, size_t size,
                   std::vector<juce::uint8>& pixels, int& width, int& height)
{
    if (setjmp (errors.jump) != 0)
        return false;

    jpeg_create_decompress (&info);
    jpeg_mem_src (&info, static_cast<const unsigned char*> (data), (unsigned long) size);
    jpeg_read_header (&info, TRUE);
    if (! isAcceptableSize ((int) info.image_width, (int) info.image_height))
        return false;

    info.out_color_space = JCS_RGB;
    jpeg_start_decompress (&info);
    width = (int) info.output_width;
    height = (int) info.output_height;
    if (info.output_components != 3 || ! isAcceptableSize (width, height))
        return false;

    pixels.resize ((size_t) width * (size_t) height * 3);
    while (info.output_scanline < info.output_height)
    {
        JSAMPROW row = pixels.data() + (size_t) info.output_scanline * (size_t) width * 3;
        if (jpeg_read_scanlines (&info, &row, 1) != 1)
            return false;
    }
    jpeg_finish_decompress (&info);
    return true;
}

juce::Image decodeJpeg (const void* data, size_t size)
{
    jpeg_decompress_struct info {};
    JpegErrors errors {};
    info.err = jpeg_std_error (&errors.manager);
    errors.manager.error_exit = jpegErrorExit;
    errors.manager.output_message = jpegMessage;

    std::vector<juce::uint8> pixels;
    int width = 0, height = 0;
    const bool ok = readJpegRows (info, errors, data, size, pixels, width, height);
    jpeg_destroy_decompress (&info);
    if (! ok)
        return {};

    // The same pixels the framework's reader makes: opaque RGB.
    juce::Image image (juce::Image::RGB, width, height, false);
    image.getProperties()->set ("originalImageHadAlpha", false);
    const bool hasAlpha = image.hasAlphaChannel();
    juce::Image::BitmapData out (image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < height; ++y)
    {
        const auto* src = pixels.data() + (size_t) y * (size_t) width * 3;
        auto* dest = out.getLinePointer (y);
        for (int x = 0; x < width; ++x, src += 3, dest += out.pixelStride)
        {
            if (hasAlpha)
                reinterpret_cast<juce::PixelARGB*> (dest)->setARGB (0xff, src[0], src[1], src[2]);
            else
                reinterpret_cast<juce::PixelRGB*> (dest)->setARGB (0xff, src[0], src[1], src[2]);
        }
    }
    return image;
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

juce::Image decodeImageFile (const void* data, size_t size)
{
    const auto declared = readDeclaredSize (data, size);
    if (! declared || ! isAcceptableSize (declared->width, declared->height))
        return {};

    if (declared->format == FileFormat::png)
        return decodePng (data, size);
    if (declared->format == FileFormat::jpeg)
        return decodeJpeg (data, size);

    return juce::ImageFileFormat::loadFrom (data, size);
}

juce::Image decodeLayoutImage (const juce::String& base64Text)
{
    const auto bytes = decodeBase64 (base64Text);
    if (! bytes)
        return {};

    return decodeImageFile (bytes->getData(), bytes->getSize());
}

juce::Image decodeBackground (const void* instrumentImage, size_t size)
{
    if (instrumentImage == nullptr || size < 1)
        return builtInBackground();

    return decodeImageFile (instrumentImage, size);
}

juce::Image builtInBackground()  { return loadBuiltIn (QTXImages::kDefaultBackgroundImage, QTXImages::kDefaultBackgroundImageSize); }
juce::Image builtInButton()      { return loadBuiltIn (QTXImages::kDefaultButtonImage, QTXImages::kDefaultButtonImageSize); }
juce::Image builtInFaderThumb()  { return loadBuiltIn (QTXImages::kDefaultFaderThumbImage, QTXImages::kDefaultFaderThumbImageSize); }
juce::Image builtInMeter()       { return loadBuiltIn (QTXImages::kDefaultMeterImage, QTXImages::kDefaultMeterImageSize); }
juce::Image builtInVUStrip()     { return loadBuiltIn (QTXImages::kDefaultVUStripImage, QTXImages::kDefaultVUStripImageSize); }
} // namespace LayoutImages
