// Level meters: the part of the image each level shows, fade opacity, the
// dB conversion, the range rules, and levels and images that must not break
// the drawing.

#include "editor/widgets/RLevelMeter.h"
#include "tests/editor/MeterTestSupport.h"
#include "tests/editor/Snapshot.h"

#include <QTXEditorImages.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace qtx::metertest;

namespace
{
// Opaque red, so every pixel the meter draws from it has alpha 255 and any pixel it leaves has
// alpha 0.
const juce::Colour kLit (0xffff0000);

// Counts the unbroken run of non-transparent pixels in column 0, from the bottom row upward,
// stopping at the first transparent one; an image with no rows gives 0.
int litRowsFromBottom (const juce::Image& image)
{
    int rows = 0;
    for (int y = image.getHeight(); --y >= 0 && image.getPixelAt (0, y).getAlpha() > 0;)
        ++rows;
    return rows;
}

// Same count along row 0, from the left, bounded by the width so a fully lit row stops at the
// width.
int litColumnsFromLeft (const juce::Image& image)
{
    int columns = 0;
    while (columns < image.getWidth() && image.getPixelAt (columns, 0).getAlpha() > 0)
        ++columns;
    return columns;
}

// Decodes the meter image built into the program; its bounds are checked below to be 2 x 14.
juce::Image builtInMeterImage()
{
    return juce::ImageFileFormat::loadFrom (QTXImages::kDefaultMeterImage, (size_t) QTXImages::kDefaultMeterImageSize);
}
} // namespace

// The meter takes its size from the image, and setImage resizes it while keeping the top-left
// position; here a 100 x 10 image turns the meter horizontal.
TEST (LevelMeter, StartsFullWithDefaultsAndTakesTheImageSize)
{
    RLevelMeter meter (solidImage (2, 14, kLit));
    EXPECT_EQ (meter.getLevelDb(), 0.0f);
    EXPECT_EQ (meter.getFloorDb(), -30.0f);
    EXPECT_EQ (meter.getTopDb(), 0.0f);
    EXPECT_FALSE (meter.isFadeMode());
    EXPECT_FALSE (meter.isHorizontal());
    EXPECT_FALSE (meter.isOpaque());
    EXPECT_EQ (meter.getBounds(), juce::Rectangle<int> (0, 0, 2, 14));

    meter.setTopLeftPosition (479, 67);
    meter.setImage (solidImage (100, 10, kLit));
    EXPECT_EQ (meter.getBounds(), juce::Rectangle<int> (479, 67, 100, 10));
    EXPECT_TRUE (meter.isHorizontal());
}

// At -6 dB the unlit top is trunc(14 x 6/30) = trunc(2.8) = 2 rows, so rows 2 to 13 (12 rows) are
// drawn.
TEST (LevelMeter, VerticalMeterDrawsTheRowsBelowItsLevel)
{
    struct Case { float dB; int rows; };
    // -15 dB of floor -30: rows 7 to 13; +3 dB starts at row trunc(14 x 0.1).
    const Case cases[] = { { 0.0f, 14 }, { -15.0f, 7 }, { -30.0f, 0 }, { 3.0f, 13 }, { -6.0f, 12 } };
    for (const auto& c : cases)
    {
        RLevelMeter meter (solidImage (2, 14, kLit));
        showLevel (meter, c.dB);
        const auto image = paintComponent (meter);
        EXPECT_EQ (litRowsFromBottom (image), c.rows) << c.dB << " dB";
        // When the meter is not full, the row just above the lit band must be transparent in
        // column 1 too, not only in the probed column 0.
        if (c.rows < 14)
        {
            EXPECT_EQ (image.getPixelAt (1, 13 - c.rows).getAlpha(), 0) << c.dB << " dB";
        }
    }
}

// At -3 dB the lit part is 100 x (1 - 3/30) = 90 columns; at the floor, -30 dB, it is 0.
TEST (LevelMeter, HorizontalMeterDrawsTheColumnsLeftOfItsLevel)
{
    struct Case { float dB; int columns; };
    // At rest (-31 dB) the left 3 columns stay drawn: |(-30 + 31) / -30| x 100.
    const Case cases[] = { { 0.0f, 100 }, { -15.0f, 50 }, { -31.0f, 3 }, { -30.0f, 0 }, { -3.0f, 90 } };
    for (const auto& c : cases)
    {
        RLevelMeter meter (solidImage (100, 10, kLit));
        showLevel (meter, c.dB);
        const auto image = paintComponent (meter);
        EXPECT_EQ (litColumnsFromLeft (image), c.columns) << c.dB << " dB";
        // The last lit column is fully opaque down to the bottom row; with no lit columns, jmax
        // keeps the probe at x = 0, which must be transparent.
        EXPECT_EQ (image.getPixelAt (juce::jmax (0, c.columns - 1), 9).getAlpha(), c.columns > 0 ? 255 : 0) << c.dB << " dB";
    }
}

TEST (LevelMeter, FadeModeDrawsTheWholeImageWithLevelOpacity)
{
    struct Case { float dB; float opacity; };
    const Case cases[] = { { 0.0f, 1.0f }, { -15.0f, 0.5f }, { 3.0f, 0.9f }, { -30.0f, 0.0f }, { -24.0f, 0.2f } };
    for (const auto& c : cases)
    {
        RLevelMeter meter (solidImage (2, 14, juce::Colours::white));
        meter.setFadeMode (true);
        showLevel (meter, c.dB);
        const auto image = paintComponent (meter);
        // The top and bottom rows carry the same alpha, since the whole image is drawn; the
        // tolerance allows 8-bit rounding.
        for (const int y : { 0, 13 })
            EXPECT_NEAR (image.getPixelAt (1, y).getFloatAlpha(), c.opacity, 1.5f / 255.0f) << c.dB << " dB";
    }
}

// setLevel takes a linear peak: 20 x log10(0.5) = -6.0206 dB. Showing -200 dB first brings the
// meter down from its starting 0 dB so that the peak can raise it.
TEST (LevelMeter, LinearPeaksBecomeDecibels)
{
    RLevelMeter meter (solidImage (2, 14, kLit));
    showLevel (meter, -200.0f);
    meter.setLevel (0.5f);
    EXPECT_NEAR (meter.getLevelDb(), -6.0206f, 1.0e-3f);
    meter.setLevel (0.25f);   // lower: nothing changes
    EXPECT_NEAR (meter.getLevelDb(), -6.0206f, 1.0e-3f);
    meter.setLevel (1.0f);
    EXPECT_EQ (meter.getLevelDb(), 0.0f);

    // After 200 decays the meter rests at -31 dB; zero, negative and 1e-9 (-180 dB) peaks all
    // leave it there.
    for (const float silence : { 0.0f, -1.0f, 1.0e-9f })
    {
        RLevelMeter quiet (solidImage (2, 14, kLit));
        for (int i = 0; i < 200; ++i)
            quiet.decay();
        quiet.setLevel (silence);
        EXPECT_EQ (quiet.getLevelDb(), -31.0f) << "silence lies below the rest level";
    }

    // Below the rest level, setLevel stores -100 dB for silence.
    RLevelMeter deep (solidImage (2, 14, kLit));
    // With the floor at -200 dB, decay goes on until the level is below -150 dB, under the -100 dB
    // that silence stores.
    deep.setFloorDb (-200.0f);
    while (deep.getLevelDb() >= -150.0f)
        deep.decay();
    deep.setLevel (0.0f);
    EXPECT_EQ (deep.getLevelDb(), -100.0f);
    deep.setLevel (1.0e-7f);   // -140 dB, raised to -100
    EXPECT_EQ (deep.getLevelDb(), -100.0f);
}

// A NaN peak is ignored in both setters, an infinite one is clamped to kMaxLevelDb, and -inf
// leaves the rest level unchanged.
TEST (LevelMeter, BrokenPeaksKeepTheLevelFiniteAndFalling)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();

    RLevelMeter meter (solidImage (2, 14, kLit));
    meter.setLevel (nan);
    EXPECT_EQ (meter.getLevelDb(), 0.0f);
    meter.setLevelDb (nan);
    EXPECT_EQ (meter.getLevelDb(), 0.0f);

    meter.setLevel (inf);
    EXPECT_TRUE (std::isfinite (meter.getLevelDb()));
    EXPECT_EQ (meter.getLevelDb(), RLevelMeter::kMaxLevelDb);
    meter.setLevelDb (inf);
    EXPECT_EQ (meter.getLevelDb(), RLevelMeter::kMaxLevelDb);

    // It falls back to rest like any other level.
    for (int i = 0; i < 1000; ++i)
        meter.decay();
    EXPECT_EQ (meter.getLevelDb(), -31.0f);

    meter.setLevel (-inf);
    EXPECT_EQ (meter.getLevelDb(), -31.0f);
    // Painting at this level only has to finish; the image is not checked.
    paintComponent (meter);
}

// {10, 20}: floor 10 is taken, then top 20 is refused because the top, still 0, no longer lies
// above the floor. {0, 5}: top 5 is refused for the same reason, since 0 does not lie above floor
// 0.
TEST (LevelMeter, TopIsTakenOnlyWhileTheCurrentTopLiesAboveTheFloor)
{
    struct Case { int low, high; float floor, top; };
    const Case cases[] = { { -40, 6, -40.0f, 6.0f }, { 10, 20, 10.0f, 0.0f }, { 0, 5, 0.0f, 0.0f }, { -10, -2, -10.0f, -2.0f } };
    for (const auto& c : cases)
    {
        RLevelMeter meter (solidImage (2, 14, kLit));
        meter.setFloorDb ((float) c.low);
        meter.setTopDb ((float) c.high);
        EXPECT_EQ (meter.getFloorDb(), c.floor) << c.low << "," << c.high;
        EXPECT_EQ (meter.getTopDb(), c.top) << c.low << "," << c.high;
    }

    RLevelMeter meter (solidImage (2, 14, kLit));
    // A NaN floor and an infinite top are both refused, so the defaults stay.
    meter.setFloorDb (std::numeric_limits<float>::quiet_NaN());
    meter.setTopDb (std::numeric_limits<float>::infinity());
    EXPECT_EQ (meter.getFloorDb(), -30.0f);
    EXPECT_EQ (meter.getTopDb(), 0.0f);
}

// With floor equal to top, both orientations draw the whole image rather than dividing by a zero
// range.
TEST (LevelMeter, EmptyRangeAndZeroFloorDrawWithoutDividingByZero)
{
    // Floor equal to top: full scale, whatever the level.
    for (const bool wide : { false, true })
    {
        RLevelMeter meter (wide ? solidImage (100, 10, kLit) : solidImage (2, 14, kLit));
        meter.setFloorDb (0.0f);
        ASSERT_EQ (meter.getTopDb(), meter.getFloorDb());
        const auto image = paintComponent (meter);
        EXPECT_EQ (wide ? litColumnsFromLeft (image) : litRowsFromBottom (image), wide ? 100 : 14);
    }

    // A fade meter with its floor at 0 dB: fully shown at 0 dB.
    RLevelMeter fade (solidImage (2, 14, juce::Colours::white));
    fade.setFadeMode (true);
    fade.setFloorDb (0.0f);
    // At 0 dB the level equals the floor, yet it shows at full alpha; after one decay it falls
    // below the floor and alpha drops to 0.
    EXPECT_EQ (paintComponent (fade).getPixelAt (0, 0).getAlpha(), 255);
    fade.decay();
    EXPECT_EQ (paintComponent (fade).getPixelAt (0, 0).getAlpha(), 0);
}

// An image with no pixels gives a 0 x 0 meter; even after setSize, neither mode draws anything.
TEST (LevelMeter, ImageWithoutPixelsDrawsNothing)
{
    RLevelMeter meter { juce::Image() };
    EXPECT_EQ (meter.getWidth(), 0);
    EXPECT_EQ (meter.getHeight(), 0);
    meter.setSize (10, 10);
    for (const bool fade : { false, true })
    {
        meter.setFadeMode (fade);
        EXPECT_EQ (paintComponent (meter).getPixelAt (5, 5).getAlpha(), 0);
    }
}

// The meter covers (5, 5) to (15, 15) in the parent; pixels at 16 on either axis lie outside it
// and must stay transparent.
TEST (LevelMeter, PaintsOnlyInsideItsBounds)
{
    // A meter made smaller than its image (by a layout) stays inside.
    juce::Component parent;
    parent.setSize (40, 40);
    RLevelMeter meter (solidImage (30, 30, kLit));
    parent.addAndMakeVisible (meter);
    meter.setBounds (5, 5, 10, 10);
    const auto image = paintComponent (parent);
    EXPECT_EQ (image.getPixelAt (10, 10), kLit);
    EXPECT_EQ (image.getPixelAt (16, 10).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (10, 16).getAlpha(), 0);
}

// Builds a sheet of three meters enlarged 8 times, 40 px apart on a wood-coloured ground, at 0,
// -15 and -30 dB.
TEST (LevelMeter, SnapshotsOfTheBuiltInMeterAtThreeLevels)
{
    const juce::Colour wood (0xff7a2b17);
    juce::Image sheet (juce::Image::ARGB, 3 * 40, 14 * 8, true);
    juce::Graphics g (sheet);
    g.fillAll (wood);
    const float levels[] = { 0.0f, -15.0f, -30.0f };
    for (int i = 0; i < 3; ++i)
    {
        RLevelMeter meter (builtInMeterImage());
        ASSERT_EQ (meter.getBounds(), juce::Rectangle<int> (0, 0, 2, 14));
        showLevel (meter, levels[i]);
        const auto painted = paintComponent (meter);
        // Segments of two rows, one faint row after each.
        const int rows = litRowsFromBottom (painted);
        if (i == 0)
        {
            EXPECT_EQ (painted.getPixelAt (0, 0), juce::Colour (0xffe1e1e1));
            // Row 2 is a faint row after the top segment of rows 0 and 1.
            EXPECT_LT (painted.getPixelAt (0, 2).getAlpha(), 0x30);
            EXPECT_EQ (rows, 14);
        }
        if (i == 1)
        {
            // At -15 dB row 6 is empty and row 7 is the first lit row, matching the 7 rows of the
            // plain vertical case.
            EXPECT_EQ (painted.getPixelAt (1, 6).getAlpha(), 0);
            EXPECT_EQ (painted.getPixelAt (1, 7), juce::Colour (0xffe1e1e1));
            EXPECT_EQ (painted.getPixelAt (1, 13), juce::Colour (0xffe1e1e1));
        }
        if (i == 2)
        {
            EXPECT_EQ (rows, 0);
        }
        g.drawImageAt (enlarged (painted, 8, wood), 8 + i * 40, 0);
    }
    // The snapshot name lists the three levels in sheet order.
    EXPECT_TRUE (qtx::test::writeSnapshot (sheet, "meter_levels_0_-15_-30"));
}
