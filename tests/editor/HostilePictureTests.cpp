// Pictures that are small files but would cost a decoder far more than
// their pixels: JPEGs of many scans, PNGs whose compressed stream goes on
// after their rows, GIFs that restart their code table at every pixel. What
// decoding costs is read from the bytes first and counted in one budget with
// the instrument's own picture.

#include "editor/player/CPlayerLayout.h"
#include "editor/player/LayoutImages.h"
#include "tests/support/HostilePictures.h"
#include "tests/support/JpegClaiming.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include <jpeglib.h>

namespace
{
using qtx::test::base64Element;

CPlayerLayout readImages (const std::string& elements, LayoutImages::ImageBudget budget = {})
{
    return CPlayerLayout::read ("<player width=\"400\" height=\"300\"><images>" + elements + "</images><knob 1=\"0\"/></player>",
                                std::move (budget));
}

std::optional<LayoutImages::DeclaredSize> declared (const juce::MemoryBlock& file)
{
    return LayoutImages::readDeclaredSize (file.getData(), file.getSize());
}

/** A colour JPEG in the library's own progressive script. */
juce::MemoryBlock progressiveJpeg (int width, int height)
{
    jpeg_compress_struct info {};
    jpeg_error_mgr errors {};
    info.err = jpeg_std_error (&errors);
    jpeg_create_compress (&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest (&info, &buffer, &size);
    info.image_width = (JDIMENSION) width;
    info.image_height = (JDIMENSION) height;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults (&info);
    jpeg_simple_progression (&info);
    jpeg_start_compress (&info, TRUE);
    std::vector<unsigned char> row ((size_t) width * 3);
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            row[(size_t) x * 3] = (unsigned char) (x * 4);
            row[(size_t) x * 3 + 1] = (unsigned char) (y * 4);
            row[(size_t) x * 3 + 2] = 120;
        }
        auto* rowPointer = row.data();
        jpeg_write_scanlines (&info, &rowPointer, 1);
    }
    jpeg_finish_compress (&info);
    juce::MemoryBlock block (buffer, size);
    jpeg_destroy_compress (&info);
    std::free (buffer);
    return block;
}
} // namespace

TEST (HostilePictures, JpegScansAreCountedToTheEndOfTheImage)
{
    EXPECT_EQ (declared (qtx::test::jpegClaiming (40, 30))->scans, 1);
    EXPECT_EQ (declared (qtx::test::progressiveJpegWithEmptyScans (64, 64, 5))->scans, 5);

    // A real progressive picture: the library's script has ten scans, and
    // the layout's reader makes the framework's pixels from it.
    const auto real = progressiveJpeg (48, 32);
    const auto size = declared (real);
    ASSERT_TRUE (size.has_value());
    EXPECT_EQ (size->scans, 10);
    EXPECT_EQ (size->decodeWork(), 48 * 32 * 10);
    const auto ours = LayoutImages::decodeImageFile (real.getData(), real.getSize());
    const auto theirs = juce::ImageFileFormat::loadFrom (real.getData(), real.getSize());
    ASSERT_TRUE (ours.isValid());
    ASSERT_EQ (ours.getBounds(), theirs.getBounds());
    for (int y = 0; y < ours.getHeight(); ++y)
        for (int x = 0; x < ours.getWidth(); ++x)
            ASSERT_EQ (ours.getPixelAt (x, y).getARGB(), theirs.getPixelAt (x, y).getARGB()) << x << "," << y;
}

TEST (HostilePictures, ScansTimesPixelsCountInTheLayoutsBudget)
{
    // 32768 x 1024 is the largest picture allowed; 32 passes over it are
    // the whole budget of work, one more scan is over it.
    ASSERT_EQ (LayoutImages::kMaxLayoutDecodeWork, 32 * 32768 * 1024);
    const auto at = readImages (base64Element ("0", qtx::test::progressiveJpegWithEmptyScans (32768, 1024, 32)));
    EXPECT_TRUE (at.isValid()) << at.getError();

    const struct { int scans; } over[] = { { 33 }, { 1000 }, { 10000 } };
    for (const auto& c : over)
    {
        const auto layout = readImages (base64Element ("7", qtx::test::progressiveJpegWithEmptyScans (32768, 1024, c.scans)));
        EXPECT_EQ (layout.getStatus(), CPlayerLayout::Status::parseError) << c.scans;
        EXPECT_TRUE (layout.getImages().empty() && layout.getControls().empty());
        const auto& why = layout.getError();
        EXPECT_TRUE (why.contains ("1074 million allowed")) << why;
        EXPECT_TRUE (why.contains ("image \"7\", a JPEG of " + juce::String (c.scans) + " scans over 34 megapixels")) << why;
    }

    // Work adds up over the images: pictures of 16 and 16 scans fill it,
    // 16 and 17 pass it.
    const auto sixteen = base64Element ("0", qtx::test::progressiveJpegWithEmptyScans (32768, 1024, 16));
    EXPECT_TRUE (readImages (sixteen + sixteen).isValid());
    const auto seventeen = base64Element ("1", qtx::test::progressiveJpegWithEmptyScans (32768, 1024, 17));
    const auto both = readImages (sixteen + seventeen);
    EXPECT_EQ (both.getStatus(), CPlayerLayout::Status::parseError);
    EXPECT_TRUE (both.getError().contains ("takes 1108 million pixel passes together")) << both.getError();
}

TEST (HostilePictures, PngStopsAtTheRowsItsHeaderDeclares)
{
    // A 1 x 1 picture whose compressed stream goes on to 4 GB of zeros, in
    // about 4 MB: only its one row is inflated.
    const auto endless = qtx::test::pngWithLongStream (1, 1, int64_t (4) << 30);
    EXPECT_LT (endless.getSize(), 5u << 20);
    const auto image = LayoutImages::decodeImageFile (endless.getData(), endless.getSize());
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getBounds(), juce::Rectangle<int> (0, 0, 1, 1));
    EXPECT_EQ (image.getPixelAt (0, 0).getARGB(), 0u);

    // What follows the rows is never read: a stream cut off after them, with
    // no end of image, gives the picture.
    const auto whole = qtx::test::pngWithLongStream (3, 2, 64 << 20);
    ASSERT_GT (whole.getSize(), 60000u);
    const juce::MemoryBlock cut (whole.getData(), 40000);
    const auto fromCut = LayoutImages::decodeImageFile (cut.getData(), cut.getSize());
    ASSERT_TRUE (fromCut.isValid());
    EXPECT_EQ (fromCut.getBounds(), juce::Rectangle<int> (0, 0, 3, 2));

    // Rows missing from the stream still give no picture.
    const juce::MemoryBlock tooShort (whole.getData(), 40);
    EXPECT_FALSE (LayoutImages::decodeImageFile (tooShort.getData(), tooShort.getSize()).isValid());
}

TEST (HostilePictures, GifTableRestartsAreCountedAndCostTheirTable)
{
    // A clear code before each of 16 x 8 pixels: the first is read before
    // any pixel, each other one clears the whole table of 4096 codes.
    const auto small = qtx::test::gifWithClearBeforeEveryPixel (16, 8);
    const auto size = declared (small);
    ASSERT_TRUE (size.has_value());
    EXPECT_EQ (size->tableRestarts, 16 * 8 - 1);
    EXPECT_EQ (size->decodeWork(), 16 * 8 + (16 * 8 - 1) * LayoutImages::kGifTableRestartWork);

    // Still a GIF the framework reads: pixels alternate between the first
    // two colours.
    const auto image = LayoutImages::decodeImageFile (small.getData(), small.getSize());
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getBounds(), juce::Rectangle<int> (0, 0, 16, 8));
    EXPECT_EQ (image.getPixelAt (0, 0).getARGB(), 0xff000000u);
    EXPECT_EQ (image.getPixelAt (1, 0).getARGB(), 0xffffffffu);

    // 2048 x 2048 of them: refused from the count, naming the limit.
    const auto layout = readImages (base64Element ("0", qtx::test::gifWithClearBeforeEveryPixel (2048, 2048)));
    EXPECT_EQ (layout.getStatus(), CPlayerLayout::Status::parseError);
    EXPECT_TRUE (layout.getError().contains ("image \"0\", a GIF whose codes restart 4194303 times")) << layout.getError();
    EXPECT_TRUE (layout.getError().contains ("1074 million allowed")) << layout.getError();
}

TEST (HostilePictures, TheInstrumentsPictureCountsInTheSameBudget)
{
    // Over the budget alone: not decoded, and the layout is refused naming it.
    const auto scans = qtx::test::progressiveJpegWithEmptyScans (32768, 1024, 1000);
    LayoutImages::ImageBudget budget;
    EXPECT_FALSE (LayoutImages::decodeBackground (scans.getData(), scans.getSize(), budget).isValid());
    const auto refused = readImages ("", budget);
    EXPECT_EQ (refused.getStatus(), CPlayerLayout::Status::parseError);
    EXPECT_TRUE (refused.getError().contains ("the instrument's picture, a JPEG of 1000 scans")) << refused.getError();

    // Its pixels and the layout's share the budget: a 32-megapixel picture
    // leaves room for one layout image of that size, not for one pixel more.
    const auto big = qtx::test::jpegClaiming (32768, 1024);
    LayoutImages::ImageBudget shared;
    EXPECT_TRUE (LayoutImages::decodeBackground (big.getData(), big.getSize(), shared).isValid());
    const auto half = base64Element ("0", qtx::test::progressiveJpegWithEmptyScans (32768, 1024, 0));
    EXPECT_TRUE (readImages (half, shared).isValid());
    const auto over = readImages (half + base64Element ("1", qtx::test::jpegClaiming (1, 1)), shared);
    EXPECT_EQ (over.getStatus(), CPlayerLayout::Status::parseError);
    EXPECT_TRUE (over.getError().contains ("the layout's images and the instrument's picture hold 68 megapixels"))
        << over.getError();

    // A picture without cost problems leaves the budget as it was.
    LayoutImages::ImageBudget none;
    EXPECT_TRUE (LayoutImages::decodeBackground (nullptr, 0, none).isValid());
    EXPECT_EQ (none.getPixels(), 0);
    EXPECT_TRUE (none.refusal().isEmpty());
}
