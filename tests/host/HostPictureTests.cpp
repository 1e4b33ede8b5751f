// Pictures that are small files but would cost a decoder minutes, opened
// through the built bundle: in the layout and as the instrument's own
// picture. Each is refused (or opens) about as fast as a plain instrument,
// the editor still showing; the figures printed are the record.

#include "tests/host/HostLayoutFixture.h"
#include "tests/support/HostilePictures.h"

#include <functional>

#if defined(QTX_HOST_TOOL) && defined(QTX_XVFB_RUN)

namespace
{
struct HostPictures : qtx::test::HostLayoutFixture {};
using qtx::test::base64Element;
using qtx::test::player;

std::string inLayout (const juce::MemoryBlock& picture)
{
    return player ("<images>" + base64Element (0, picture) + "</images><knob 1=\"0\" x=\"10\" y=\"10\"/>");
}
} // namespace

TEST_F (HostPictures, CostlyPicturesAreRefusedWithoutAHang)
{
    const auto knob = player ("<knob x=\"10\" y=\"10\"/>");
    const struct
    {
        const char* what;
        std::function<std::string()> layout;
        std::function<juce::MemoryBlock()> picture;
    } cases[] = {
        { "plain instrument", [&] { return knob; }, [] { return juce::MemoryBlock(); } },
        { "progressive JPEG of 32768 x 1024, 1,000 empty scans, in the layout",
          [] { return inLayout (qtx::test::progressiveJpegWithEmptyScans (32768, 1024, 1000)); },
          [] { return juce::MemoryBlock(); } },
        { "progressive JPEG of 32768 x 1024, 10,000 empty scans, in the layout",
          [] { return inLayout (qtx::test::progressiveJpegWithEmptyScans (32768, 1024, 10000)); },
          [] { return juce::MemoryBlock(); } },
        { "progressive JPEG of 32768 x 1024, 1,000 empty scans, as the instrument's picture", [&] { return knob; },
          [] { return qtx::test::progressiveJpegWithEmptyScans (32768, 1024, 1000); } },
        { "PNG of 1 x 1 with a 4 GB stream, in the layout",
          [] { return inLayout (qtx::test::pngWithLongStream (1, 1, int64_t (4) << 30)); },
          [] { return juce::MemoryBlock(); } },
        { "PNG of 1 x 1 with a 4 GB stream, as the instrument's picture", [&] { return knob; },
          [] { return qtx::test::pngWithLongStream (1, 1, int64_t (4) << 30); } },
        { "GIF of 2048 x 2048 with a clear code before every pixel, in the layout",
          [] { return inLayout (qtx::test::gifWithClearBeforeEveryPixel (2048, 2048)); },
          [] { return juce::MemoryBlock(); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        writeInstrument (c.layout(), c.picture());
        const auto result = openEditor (c.what);
        EXPECT_EQ (result.exitCode, 0) << result.output;
        EXPECT_TRUE (result.picture.isValid()) << result.output;
    }
}

#endif
