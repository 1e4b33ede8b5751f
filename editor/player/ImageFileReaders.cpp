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

} // namespace

juce::Image readPngFile (const void* data, size_t size)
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

} // namespace

juce::Image readJpegFile (const void* data, size_t size)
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

} // namespace LayoutImages
