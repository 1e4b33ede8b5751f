// The built-in images compiled into the plug-in: their sizes, and probed
// pixels of the pictures the player window relies on. Each is written to
// the snapshot folder.

#include "tests/editor/MeterTestSupport.h"
#include "tests/editor/Snapshot.h"

#include <QTXEditorImages.h>
#include <gtest/gtest.h>

using namespace qtx::metertest;

namespace
{
juce::Image load (const char* data, int size)
{
    return juce::ImageFileFormat::loadFrom (data, (size_t) size);
}

bool reddish (juce::Colour c)
{
    return c.getRed() > c.getGreen() + 25 && c.getRed() > c.getBlue() + 25;
}

float brightestIn (const juce::Image& image, juce::Rectangle<int> area)
{
    float result = 0.0f;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            result = juce::jmax (result, image.getPixelAt (x, y).getBrightness());
    return result;
}
} // namespace

TEST (BuiltInImages, DecodeAtTheirSizesAsRGBA)
{
    struct Case { const char* name; const char* data; int size; int w, h; };
    const Case cases[] = {
        { "background", QTXImages::kDefaultBackgroundImage, QTXImages::kDefaultBackgroundImageSize, 593, 242 },
        { "button", QTXImages::kDefaultButtonImage, QTXImages::kDefaultButtonImageSize, 34, 17 },
        { "fader_thumb", QTXImages::kDefaultFaderThumbImage, QTXImages::kDefaultFaderThumbImageSize, 31, 34 },
        { "meter", QTXImages::kDefaultMeterImage, QTXImages::kDefaultMeterImageSize, 2, 14 },
        { "vu_strip", QTXImages::kDefaultVUStripImage, QTXImages::kDefaultVUStripImageSize, 100, 6000 },
    };
    for (const auto& c : cases)
    {
        // A PNG: its signature, and its colour type 6 (8-bit RGBA) in the header.
        ASSERT_GT (c.size, 33) << c.name;
        EXPECT_EQ (juce::String (c.data + 1, 3), "PNG") << c.name;
        EXPECT_EQ ((int) (juce::uint8) c.data[24], 8) << c.name;
        EXPECT_EQ ((int) (juce::uint8) c.data[25], 6) << c.name;
        const auto image = load (c.data, c.size);
        ASSERT_TRUE (image.isValid()) << c.name;
        EXPECT_EQ (image.getWidth(), c.w) << c.name;
        EXPECT_EQ (image.getHeight(), c.h) << c.name;
        EXPECT_TRUE (qtx::test::writeSnapshot (image, juce::String ("builtin_") + c.name)) << c.name;
    }
}

TEST (BuiltInImages, BackgroundCarriesTheDefaultLayoutsPlaces)
{
    const auto bg = load (QTXImages::kDefaultBackgroundImage, QTXImages::kDefaultBackgroundImageSize);
    ASSERT_EQ (bg.getWidth(), 593);
    EXPECT_TRUE (bg.getPixelAt (0, 0).isOpaque());
    EXPECT_TRUE (bg.getPixelAt (592, 241).isOpaque());

    // Dark title bar with light lettering.
    EXPECT_LT (bg.getPixelAt (300, 18).getBrightness(), 0.25f);
    EXPECT_GT (brightestIn (bg, { 10, 5, 100, 26 }), 0.8f);
    // Reddish wood between the title bar and the display box, and around the knobs.
    for (const auto p : { juce::Point<int> (40, 80), juce::Point<int> (560, 100), juce::Point<int> (130, 140), juce::Point<int> (540, 150) })
        EXPECT_TRUE (reddish (bg.getPixelAt (p.x, p.y))) << p.toString();
    // The dark display box under the two labels (x 149..466, y 62..105), with
    // the captions left of them.
    for (const auto p : { juce::Point<int> (300, 72), juce::Point<int> (300, 94), juce::Point<int> (460, 100) })
        EXPECT_LT (bg.getPixelAt (p.x, p.y).getBrightness(), 0.2f) << p.toString();
    EXPECT_GT (brightestIn (bg, { 95, 64, 76, 18 }), 0.6f) << "Instrument:";
    EXPECT_GT (brightestIn (bg, { 95, 85, 52, 18 }), 0.6f) << "Groups:";
    EXPECT_LT (brightestIn (bg, { 175, 64, 280, 18 }), 0.3f) << "room for the instrument's name";
    // A caption under each knob, at about y 165.
    for (const int x : { 95, 168, 242, 329, 413, 497 })
        EXPECT_GT (brightestIn (bg, { x - 15, 163, 30, 13 }), 0.8f) << "caption at " << x;
    // The groove above the keyboard, and the well the keys lie in.
    EXPECT_LT (bg.getPixelAt (300, 177).getBrightness(), 0.2f);
    EXPECT_LT (bg.getPixelAt (300, 210).getBrightness(), 0.1f);
}

TEST (BuiltInImages, ButtonHalvesAreNormalAndPressed)
{
    const auto button = load (QTXImages::kDefaultButtonImage, QTXImages::kDefaultButtonImageSize);
    ASSERT_EQ (button.getWidth(), 34);
    // Normal: translucent red, about 30 %.
    const auto normal = button.getPixelAt (4, 12);
    EXPECT_TRUE (reddish (normal));
    EXPECT_NEAR (normal.getFloatAlpha(), 0.3f, 0.1f);
    // Pressed: the same square opaque and bright.
    const auto pressed = button.getPixelAt (21, 12);
    EXPECT_EQ (pressed.getAlpha(), 255);
    EXPECT_GT (pressed.getRed(), 200);
    EXPECT_LT (pressed.getGreen(), 80);
    // The dark exclamation mark in both, at the same place.
    for (const int x : { 8, 25 })
    {
        const auto mark = button.getPixelAt (x, 6);
        EXPECT_GT (mark.getAlpha(), 150) << x;
        EXPECT_LT (mark.getBrightness(), 0.3f) << x;
    }
    // A soft glow around the pressed square only.
    EXPECT_GT (button.getPixelAt (18, 8).getAlpha(), 0);
    EXPECT_EQ (button.getPixelAt (0, 8).getAlpha(), 0);
    EXPECT_EQ (button.getPixelAt (33, 0).getAlpha(), 0);
}

TEST (BuiltInImages, FaderThumbIsAGreyCapWithALineAndAShadow)
{
    const auto thumb = load (QTXImages::kDefaultFaderThumbImage, QTXImages::kDefaultFaderThumbImageSize);
    const auto cap = thumb.getPixelAt (15, 5);
    EXPECT_EQ (cap.getAlpha(), 255);
    EXPECT_GT (cap.getBrightness(), 0.7f);
    EXPECT_LT (cap.getSaturation(), 0.1f);
    EXPECT_LT (thumb.getPixelAt (15, 14).getBrightness(), 0.25f) << "centre line";
    const auto shadow = thumb.getPixelAt (15, 31);
    EXPECT_GT (shadow.getAlpha(), 10);
    EXPECT_LT (shadow.getAlpha(), 200);
    EXPECT_LT (shadow.getBrightness(), 0.2f);
    EXPECT_EQ (thumb.getPixelAt (0, 0).getAlpha(), 0);
}

TEST (BuiltInImages, MeterHasFiveSegmentsSeparatedByFaintRows)
{
    const auto meter = load (QTXImages::kDefaultMeterImage, QTXImages::kDefaultMeterImageSize);
    for (int y = 0; y < 14; ++y)
        for (int x = 0; x < 2; ++x)
        {
            const auto c = meter.getPixelAt (x, y);
            if (y % 3 == 2)
                EXPECT_LT (c.getAlpha(), 0x30) << y;
            else
                EXPECT_EQ (c, juce::Colour (0xffe1e1e1)) << y;
        }
}

TEST (BuiltInImages, VUStripSweepsTheNeedleFromLeftToRight)
{
    const auto strip = load (QTXImages::kDefaultVUStripImage, QTXImages::kDefaultVUStripImageSize);
    ASSERT_EQ (strip.getHeight(), 6000);
    auto darkestNear = [&] (int frame, int x, int y) {
        float d = 1.0f;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                d = juce::jmin (d, strip.getPixelAt (x + dx, frame * 100 + y + dy).getBrightness());
        return d;
    };
    for (int frame = 0; frame < 60; ++frame)
    {
        // Transparent corners, a cream face, the red top end of the scale.
        EXPECT_EQ (strip.getPixelAt (0, frame * 100).getAlpha(), 0) << frame;
        EXPECT_EQ (strip.getPixelAt (99, frame * 100 + 99).getAlpha(), 0) << frame;
        EXPECT_GT (strip.getPixelAt (25, frame * 100 + 80).getBrightness(), 0.75f) << frame;
    }
    for (const int frame : { 0, 29 })
        EXPECT_TRUE (reddish (strip.getPixelAt (80, frame * 100 + 51))) << frame;
    // Needle at the left stop in frame 0, upright in the middle, at the right stop in frame 59.
    EXPECT_LT (darkestNear (0, 30, 64), 0.35f);
    EXPECT_GT (darkestNear (0, 70, 64), 0.6f);
    EXPECT_LT (darkestNear (59, 70, 64), 0.35f);
    EXPECT_GT (darkestNear (59, 30, 64), 0.6f);
    EXPECT_LT (darkestNear (29, 50, 56) + darkestNear (30, 50, 56), 0.8f);
    // It moves steadily: the needle's column at y 54 (inside the scale's
    // arc) rises frame by frame.
    int lastColumn = -1;
    for (int frame = 6; frame < 60; frame += 6)
    {
        int column = -1;
        float darkest = 1.0f;
        for (int x = 22; x < 79; ++x)
            if (const float b = strip.getPixelAt (x, frame * 100 + 54).getBrightness(); b < darkest)
                darkest = b, column = x;
        EXPECT_GT (column, lastColumn) << frame;
        lastColumn = column;
    }
}

TEST (BuiltInImages, DefaultLayoutsMetersAndButtonSitInTheirPlaces)
{
    // The background with the default layout's panic button (24 x 22 at
    // 471, 82, its normal half) and its two meters (479 and 485, y 67).
    auto player = load (QTXImages::kDefaultBackgroundImage, QTXImages::kDefaultBackgroundImageSize).createCopy();
    const auto button = load (QTXImages::kDefaultButtonImage, QTXImages::kDefaultButtonImageSize);
    const auto meter = load (QTXImages::kDefaultMeterImage, QTXImages::kDefaultMeterImageSize);
    {
        juce::Graphics g (player);
        g.drawImage (button, 471, 82, 24, 22, 0, 0, 17, 17);
        g.drawImageAt (meter, 479, 67);
        g.drawImageAt (meter, 485, 67);
    }
    // The meters light up against the dark slot around them.
    EXPECT_GT (player.getPixelAt (479, 67).getBrightness(), 0.85f);
    EXPECT_GT (player.getPixelAt (486, 80).getBrightness(), 0.85f);
    for (const auto p : { juce::Point<int> (482, 74), juce::Point<int> (478, 66), juce::Point<int> (488, 82) })
        EXPECT_LT (player.getPixelAt (p.x, p.y).getBrightness(), 0.15f) << p.toString();
    // The button lies on the display box, inside its right edge (x 508).
    EXPECT_TRUE (reddish (player.getPixelAt (476, 94)));
    EXPECT_LT (player.getPixelAt (500, 94).getBrightness(), 0.2f);
    EXPECT_TRUE (qtx::test::writeSnapshot (player, "builtin_player_controls"));
}
