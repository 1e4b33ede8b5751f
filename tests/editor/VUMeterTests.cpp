// VU meters: frames from the strip's shape and the frame count, the frame
// each level shows, and strips and ranges that must not divide by zero.

#include "editor/widgets/RVUMeter.h"
#include "tests/editor/MeterTestSupport.h"
#include "tests/editor/Snapshot.h"

#include <QTXEditorImages.h>
#include <gtest/gtest.h>

using namespace qtx::metertest;

namespace
{
// The frame a numbered strip's meter drew: its red channel.
int paintedFrame (RVUMeter& meter)
{
    const auto image = paintComponent (meter);
    const auto top = image.getPixelAt (0, 0);
    const auto bottom = image.getPixelAt (image.getWidth() - 1, image.getHeight() - 1);
    EXPECT_EQ (top, bottom) << "one frame fills the meter";
    return top.getRed();
}

float darkestNear (const juce::Image& image, int x, int y)
{
    float darkest = 1.0f;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            darkest = juce::jmin (darkest, image.getPixelAt (x + dx, y + dy).getBrightness());
    return darkest;
}

juce::Image builtInStrip()
{
    return juce::ImageFileFormat::loadFrom (QTXImages::kDefaultVUStripImage, (size_t) QTXImages::kDefaultVUStripImageSize);
}
} // namespace

TEST (VUMeter, FramesComeFromTheStripShapeOrTheFrameCount)
{
    RVUMeter square (numberedStrip (100, 100, 60));
    EXPECT_EQ (square.getFrameCount(), 60);
    EXPECT_EQ (square.getBounds(), juce::Rectangle<int> (0, 0, 100, 100));
    EXPECT_EQ (square.getFloorDb(), -20.0f);

    square.setFrameCount (30);
    EXPECT_EQ (square.getFrameCount(), 30);
    EXPECT_EQ (square.getBounds(), juce::Rectangle<int> (0, 0, 100, 200));

    for (const int ignored : { 1, 0, -3 })
    {
        square.setFrameCount (ignored);
        EXPECT_EQ (square.getFrameCount(), 30) << ignored;
        EXPECT_EQ (square.getHeight(), 200) << ignored;
    }
}

TEST (VUMeter, LevelsPickFramesOfTheDefaultRange)
{
    struct Case { float dB; int frame; };
    const Case cases[] = { { 0.0f, 59 }, { -10.0f, 29 }, { -20.0f, 0 }, { -21.0f, 0 }, { -30.0f, 0 }, { 6.0f, 41 } };
    for (const auto& c : cases)
    {
        RVUMeter meter (numberedStrip (100, 100, 60));
        showLevel (meter, c.dB);
        EXPECT_EQ (meter.getCurrentFrame(), c.frame) << c.dB << " dB";
        EXPECT_EQ (paintedFrame (meter), c.frame) << c.dB << " dB";
    }
}

TEST (VUMeter, LayoutRangesMoveTheFrames)
{
    struct Case { int low, high; float dB; int frame; };
    // -40,6: floor -40 and top 6 (|level / -46|); 10,20: floor 10, top 0.
    const Case cases[] = {
        { -40, 6, 0.0f, 59 }, { -40, 6, -20.0f, 33 }, { -40, 6, -40.0f, 7 }, { -40, 6, -46.0f, 0 },
        { 10, 20, 0.0f, 59 }, { 10, 20, -5.0f, 29 }, { 10, 20, -10.0f, 0 },
    };
    for (const auto& c : cases)
    {
        RVUMeter meter (numberedStrip (100, 100, 60));
        // Brought down to the level first: a meter below its floor does not fall.
        meter.setFloorDb (-1000.0f);
        while (meter.getLevelDb() > c.dB)
            meter.decay();
        meter.setFloorDb ((float) c.low);
        meter.setTopDb ((float) c.high);
        ASSERT_EQ (meter.getLevelDb(), c.dB);
        EXPECT_EQ (paintedFrame (meter), c.frame) << c.low << "," << c.high << " at " << c.dB << " dB";
    }
}

TEST (VUMeter, EmptyRangeShowsFullScale)
{
    // "0,5": the floor becomes 0 and the top stays 0.
    RVUMeter meter (numberedStrip (100, 100, 60));
    meter.setFloorDb (0.0f);
    meter.setTopDb (5.0f);
    ASSERT_EQ (meter.getFloorDb(), meter.getTopDb());
    EXPECT_EQ (paintedFrame (meter), 59);
    meter.decay();
    EXPECT_EQ (paintedFrame (meter), 59);
}

TEST (VUMeter, StripsOfAnyShapeKeepAFrameOfAtLeastOnePixel)
{
    struct Case { int width, height, frameCount; int frames, meterWidth, meterHeight; };
    const Case cases[] = {
        { 200, 50, 0, 1, 200, 50 },      // wider than high: one frame, the whole strip
        { 100, 10, 50, 10, 100, 1 },     // more frames than rows: one row each
        { 100, 250, 0, 2, 100, 100 },    // square frames, rows left over
        { 1, 1, 5, 1, 1, 1 },
        { 0, 0, 0, 1, 0, 0 },            // no pixels
        { 0, 0, 7, 1, 0, 0 },
    };
    for (const auto& c : cases)
    {
        RVUMeter meter (c.width > 0 ? solidImage (c.width, c.height, juce::Colours::green) : juce::Image());
        if (c.frameCount != 0)
            meter.setFrameCount (c.frameCount);
        EXPECT_EQ (meter.getFrameCount(), c.frames) << c.width << " x " << c.height;
        EXPECT_EQ (meter.getWidth(), c.meterWidth) << c.width << " x " << c.height;
        EXPECT_EQ (meter.getHeight(), c.meterHeight) << c.width << " x " << c.height;
        for (const float dB : { 0.0f, -10.0f, -25.0f })
        {
            showLevel (meter, dB);
            EXPECT_GE (meter.getCurrentFrame(), 0);
            EXPECT_LT (meter.getCurrentFrame(), juce::jmax (1, c.height));
            paintComponent (meter);
        }
    }
}

TEST (VUMeter, FadeModeHasNoEffect)
{
    RVUMeter meter (numberedStrip (10, 10, 60));
    meter.setFadeMode (true);
    showLevel (meter, -10.0f);
    EXPECT_EQ (paintedFrame (meter), 29);
    EXPECT_EQ (paintComponent (meter).getPixelAt (5, 5).getAlpha(), 255);
}

TEST (VUMeter, SnapshotsOfTheBuiltInStripAtThreeLevels)
{
    const juce::Colour wood (0xff7a2b17);
    juce::Image sheet (juce::Image::ARGB, 330, 110, true);
    juce::Graphics g (sheet);
    g.fillAll (wood);
    const float levels[] = { -20.0f, -10.0f, 0.0f };
    for (int i = 0; i < 3; ++i)
    {
        RVUMeter meter (builtInStrip());
        ASSERT_EQ (meter.getFrameCount(), 60);
        showLevel (meter, levels[i]);
        const auto painted = paintComponent (meter, wood);
        ASSERT_EQ (painted.getWidth(), 100);
        ASSERT_EQ (painted.getHeight(), 100);

        // The needle lies left of the middle at -20 dB, upright at -10 dB
        // and right of it at 0 dB (probed above the pivot, 30 px out).
        EXPECT_EQ (darkestNear (painted, 30, 64) < 0.35f, i == 0) << levels[i];
        EXPECT_EQ (darkestNear (painted, 50, 56) < 0.35f, i == 1) << levels[i];
        EXPECT_EQ (darkestNear (painted, 70, 64) < 0.35f, i == 2) << levels[i];
        // Cream face, transparent corners over the wood.
        EXPECT_GT (painted.getPixelAt (25, 80).getBrightness(), 0.75f);
        EXPECT_EQ (painted.getPixelAt (0, 0), wood);
        g.drawImageAt (painted, 5 + i * 110, 5);
    }
    EXPECT_TRUE (qtx::test::writeSnapshot (sheet, "vu_levels_-20_-10_0"));
}
