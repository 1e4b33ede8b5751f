#include "editor/player/ImageFileReaders.h"

#include "editor/player/LayoutImages.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <jpeglib.h>
#include <png.h>

namespace LayoutImages
{
namespace
{
struct PngSource
{
    const juce::uint8* data;
    size_t size, position;
    png_uint_32 height;
    /** Set when the library asked for more after the last row: it does so to
        inflate whatever the compressed stream holds beyond the rows, and a
        stream of zeros holds a thousand times its size. */
    bool rowsComplete;
};

void readPngBytes (png_structp png, png_bytep out, size_t count)
{
    auto* source = static_cast<PngSource*> (png_get_io_ptr (png));
    // After the last row of the last pass the library only reads on to the
    // end of the stream and the file: the rows are all there is to read.
    if (source->height > 0
        && (png_get_current_pass_number (png) >= 7 || png_get_current_row_number (png) >= source->height))
    {
        source->rowsComplete = true;
        png_error (png, "rows complete");
    }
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

/** Where the decoded pixels go: an image's memory, written one row at a
    time, so no second copy of the whole picture is made. Plain pointers, as
    the libraries' jumps out of an error skip destructors. */
struct PixelTarget
{
    juce::uint8* firstLine = nullptr;
    int lineStride = 0, pixelStride = 0;
    bool hasAlpha = false;

    juce::uint8* line (int y) const noexcept { return firstLine + (size_t) y * (size_t) lineStride; }
};

/** One row of 8-bit RGBA into the image: ARGB premultiplied, or RGB. */
void putRgbaRow (const PixelTarget& target, int y, const juce::uint8* src, int width) noexcept
{
    auto* dest = target.line (y);
    for (int x = 0; x < width; ++x, src += 4, dest += target.pixelStride)
    {
        if (target.hasAlpha)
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

/** Reads the header and sets the library to give 8-bit RGBA rows. */
bool startPng (png_structp png, png_infop info, PngSource& source, png_uint_32& width, png_uint_32& height,
               bool& hasAlpha, int& passes)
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
    passes = png_set_interlace_handling (png);
    png_read_update_info (png, info);
    return png_get_rowbytes (png, info) == (size_t) width * 4;
}

/** Reads the rows into the image: one row buffer for a plain file; an
    interlaced one fills its rows over several passes, so it needs them all.
    Stops at the last row the header declares (the source jumps out of the
    library once it asks for more), so nothing beyond the rows is read. */
bool readPngPixels (png_structp png, const PngSource& source, const PixelTarget& target, int width, int height,
                    int passes, std::vector<juce::uint8>& buffer, std::vector<png_bytep>& rows)
{
    if (setjmp (png_jmpbuf (png)) != 0)
    {
        if (! source.rowsComplete)
            return false;
        // Out of the library from its reading of the last row, that row
        // already in the buffer, or of the last pass, all rows there.
        if (passes <= 1)
            putRgbaRow (target, height - 1, buffer.data(), width);
        else
            for (int y = 0; y < height; ++y)
                putRgbaRow (target, y, rows[(size_t) y], width);
        return true;
    }

    if (passes <= 1)
    {
        for (int y = 0; y < height; ++y)
        {
            png_read_row (png, buffer.data(), nullptr);
            putRgbaRow (target, y, buffer.data(), width);
        }
    }
    else
    {
        png_read_image (png, rows.data());
        for (int y = 0; y < height; ++y)
            putRgbaRow (target, y, rows[(size_t) y], width);
    }
    return true;
}

} // namespace

juce::Image readPngFile (const void* data, size_t size)
{
    auto* png = png_create_read_struct (PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
    if (png == nullptr)
        return {};
    auto* info = png_create_info_struct (png);

    PngSource source { static_cast<const juce::uint8*> (data), size, 0, 0, false };
    png_uint_32 width = 0, height = 0;
    bool hasAlpha = false;
    int passes = 1;
    juce::Image image;
    std::vector<juce::uint8> buffer;
    std::vector<png_bytep> rows;
    bool ok = info != nullptr && startPng (png, info, source, width, height, hasAlpha, passes);
    if (ok)
    {
        // The same pixels the framework's reader makes: ARGB premultiplied
        // when the file has alpha, else RGB.
        image = juce::Image (hasAlpha ? juce::Image::ARGB : juce::Image::RGB, (int) width, (int) height, hasAlpha);
        image.getProperties()->set ("originalImageHadAlpha", image.hasAlphaChannel());
        juce::Image::BitmapData out (image, juce::Image::BitmapData::writeOnly);
        const PixelTarget target { out.data, out.lineStride, out.pixelStride, image.hasAlphaChannel() };

        buffer.resize ((size_t) width * (passes > 1 ? height : 1u) * 4);
        if (passes > 1)
        {
            rows.resize (height);
            for (size_t y = 0; y < height; ++y)
                rows[y] = buffer.data() + y * width * 4;
        }
        source.height = height;
        ok = readPngPixels (png, source, target, (int) width, (int) height, passes, buffer, rows);
    }
    png_destroy_read_struct (&png, info != nullptr ? &info : nullptr, nullptr);
    return ok ? image : juce::Image();
}

namespace
{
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

/** Reads the header and starts the decoder on 8-bit RGB. */
bool startJpeg (jpeg_decompress_struct& info, JpegErrors& errors, const void* data, size_t size, int& width, int& height)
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
    return info.output_components == 3 && isAcceptableSize (width, height);
}

/** Reads the rows into the image through one row buffer. */
bool readJpegPixels (jpeg_decompress_struct& info, JpegErrors& errors, const PixelTarget& target, juce::uint8* row)
{
    if (setjmp (errors.jump) != 0)
        return false;

    const int width = (int) info.output_width;
    while (info.output_scanline < info.output_height)
    {
        const int y = (int) info.output_scanline;
        JSAMPROW rowPointer = row;
        if (jpeg_read_scanlines (&info, &rowPointer, 1) != 1)
            return false;

        // The same pixels the framework's reader makes: opaque RGB.
        const auto* src = row;
        auto* dest = target.line (y);
        for (int x = 0; x < width; ++x, src += 3, dest += target.pixelStride)
        {
            if (target.hasAlpha)
                reinterpret_cast<juce::PixelARGB*> (dest)->setARGB (0xff, src[0], src[1], src[2]);
            else
                reinterpret_cast<juce::PixelRGB*> (dest)->setARGB (0xff, src[0], src[1], src[2]);
        }
    }
    jpeg_finish_decompress (&info);
    return true;
}

} // namespace

juce::Image readJpegFile (const void* data, size_t size)
{
    jpeg_decompress_struct info {};
    JpegErrors errors {};
    info.err = jpeg_std_error (&errors.manager);
    errors.manager.error_exit = jpegErrorExit;
    errors.manager.output_message = jpegMessage;

    int width = 0, height = 0;
    juce::Image image;
    std::vector<juce::uint8> row;
    bool ok = startJpeg (info, errors, data, size, width, height);
    if (ok)
    {
        image = juce::Image (juce::Image::RGB, width, height, false);
        image.getProperties()->set ("originalImageHadAlpha", false);
        juce::Image::BitmapData out (image, juce::Image::BitmapData::writeOnly);
        row.resize ((size_t) width * 3);
        ok = readJpegPixels (info, errors, { out.data, out.lineStride, out.pixelStride, image.hasAlphaChannel() }, row.data());
    }
    jpeg_destroy_decompress (&info);
    return ok ? image : juce::Image();
}

} // namespace LayoutImages
