// The filmstrip knob: frames counted from the strip's shape or given, the
// frame shown for a value, and the grey box without a strip.

#include "editor/widgets/CKnob.h"
#include "tests/editor/Snapshot.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace qtx::test;

namespace
{

const juce::Colour grey (0xFFD3D3D3);
const juce::Colour pointerColour (0xFFFF8C1A);

// Where frame i of n puts its pointer tip, in a frame of the given size: the
// pointer sweeps 270 degrees clockwise from lower left to lower right.
juce::Point<float> pointerTip (int i, int n, int size)
{
    const float angle = juce::MathConstants<float>::pi * (-0.75f + 1.5f * (float) i / (float) (n - 1));
    const float c = (float) size / 2.0f;
    const float r = (float) size * 0.32f;
    return { c + r * std::sin (angle), c - r * std::cos (angle) };
}

// A knob strip of n square frames, stacked or side by side: a dark cap with a
// value arc and an orange pointer.
juce::Image makeStrip (int n, int size, bool stacked)
{
    juce::Image strip (juce::Image::ARGB, stacked ? size : size * n, stacked ? size * n : size, true);
    juce::Graphics g (strip);
    const float c = (float) size / 2.0f;
    for (int i = 0; i < n; ++i)
    {
        juce::Graphics::ScopedSaveState state (g);
        g.setOrigin (stacked ? 0 : i * size, stacked ? i * size : 0);
        g.reduceClipRegion (0, 0, size, size);

        const float from = juce::MathConstants<float>::pi * -0.75f;
        const float to = juce::MathConstants<float>::pi * (-0.75f + 1.5f * (float) i / (float) (n - 1));
        juce::Path track, value;
        track.addCentredArc (c, c, c - 3.0f, c - 3.0f, 0.0f, from, juce::MathConstants<float>::pi * 0.75f, true);
        value.addCentredArc (c, c, c - 3.0f, c - 3.0f, 0.0f, from, to, true);
        g.setColour (juce::Colour (0xFF3A3A40));
        g.strokePath (track, juce::PathStrokeType (3.0f));
        g.setColour (pointerColour.withAlpha (0.8f));
        g.strokePath (value, juce::PathStrokeType (3.0f));

        g.setGradientFill (juce::ColourGradient (juce::Colour (0xFF5A5A62), c, c * 0.4f,
                                                 juce::Colour (0xFF1C1C20), c, c * 1.8f, false));
        g.fillEllipse (c * 0.3f, c * 0.3f, c * 1.4f, c * 1.4f);

        const auto tip = pointerTip (i, n, size);
        g.setColour (pointerColour);
        g.drawLine (c, c, tip.x, tip.y, 3.5f);
        g.fillEllipse (tip.x - 2.5f, tip.y - 2.5f, 5.0f, 5.0f);
    }
    return strip;
}

} // namespace

TEST (Knob, IsARotaryDragSliderWithoutTextBoxOnZeroToOne)
{
    CKnob knob;
    EXPECT_EQ (knob.getSliderStyle(), juce::Slider::RotaryVerticalDrag);
    EXPECT_EQ (knob.getTextBoxPosition(), juce::Slider::NoTextBox);
    EXPECT_DOUBLE_EQ (knob.getMinimum(), 0.0);
    EXPECT_DOUBLE_EQ (knob.getMaximum(), 1.0);
    EXPECT_DOUBLE_EQ (knob.getInterval(), 0.0);
    EXPECT_EQ (knob.getFrameCount(), 0);
    EXPECT_EQ (knob.getFrameWidth(), 0);
    EXPECT_EQ (knob.getFrameHeight(), 0);
    EXPECT_EQ (knob.getNumChildComponents(), 0);
}

TEST (Knob, FramesFollowTheStripShapeOrTheGivenCount)
{
    struct Case
    {
        int width, height, count; // count 0: none given
        int frames, frameWidth, frameHeight;
        bool vertical;
    };
    const Case cases[] = {
        { 64, 4096, 0, 64, 64, 64, true },
        { 4096, 64, 0, 64, 64, 64, false },
        { 100, 6000, 0, 60, 100, 100, true },
        { 100, 6000, 50, 50, 100, 120, true },
        { 6000, 100, 50, 50, 120, 100, false },
        { 64, 64, 0, 1, 64, 64, true },
        { 50, 130, 0, 2, 50, 50, true },     // the remainder is not a frame
        { 100, 6000, -3, 60, 100, 100, true }, // counts below 1 are ignored
        { 10, 20, 50, 20, 10, 1, true },     // more frames than pixels: one per pixel
        { 20, 10, 50, 20, 1, 10, false },
    };
    for (const auto& c : cases)
    {
        CKnob knob;
        knob.setTopLeftPosition (7, 9);
        knob.setFilmstrip (juce::Image (juce::Image::ARGB, c.width, c.height, true));
        if (c.count != 0)
            knob.setFrameCount (c.count);

        const auto label = juce::String (c.width) + " x " + juce::String (c.height) + " count " + juce::String (c.count);
        EXPECT_EQ (knob.getFrameCount(), c.frames) << label;
        EXPECT_EQ (knob.getFrameWidth(), c.frameWidth) << label;
        EXPECT_EQ (knob.getFrameHeight(), c.frameHeight) << label;
        EXPECT_EQ (knob.isVerticalStrip(), c.vertical) << label;
        EXPECT_EQ (knob.getBounds(), juce::Rectangle<int> (7, 9, c.frameWidth, c.frameHeight)) << label;
    }
}

TEST (Knob, FrameIndexDropsOneAboveTheFirstStep)
{
    CKnob knob;
    knob.setFilmstrip (juce::Image (juce::Image::ARGB, 64, 4096, true));

    struct Case { double value; int frame; };
    const Case cases[] = {
        { 0.0, 0 },
        { 1.0 / 64.0, 0 },
        { 2.0 / 64.0 - 1e-9, 0 },
        { 2.0 / 64.0, 1 },
        { 0.25, 15 },
        { 0.5, 31 },
        { 0.7, 43 },          // int (64 * 0.7) - 1
        { 63.0 / 64.0, 62 },
        { 1.0 - 1e-9, 62 },
        { 1.0, 63 },          // only the top reaches the last frame
    };
    for (const auto& c : cases)
    {
        knob.setValue (c.value, juce::dontSendNotification);
        EXPECT_EQ (knob.getFrameIndex(), c.frame) << c.value;
    }

    // The strip's own count: 60 frames, the last one at the top.
    CKnob vu;
    vu.setFilmstrip (juce::Image (juce::Image::ARGB, 100, 6000, true));
    vu.setValue (1.0, juce::dontSendNotification);
    EXPECT_EQ (vu.getFrameIndex(), 59);
    vu.setValue (0.5, juce::dontSendNotification);
    EXPECT_EQ (vu.getFrameIndex(), 29);
}

TEST (Knob, FrameIndexFollowsTheSkew)
{
    CKnob knob;
    knob.setFilmstrip (juce::Image (juce::Image::ARGB, 4096, 64, true));
    knob.setSkewFactor (0.5);
    knob.setValue (0.25, juce::dontSendNotification); // proportion 0.5
    EXPECT_EQ (knob.getFrameIndex(), 31);
}

TEST (Knob, PaintsTheFrameForItsValue)
{
    constexpr int frames = 64, size = 48;
    const auto strip = makeStrip (frames, size, true);
    const auto sideways = makeStrip (frames, size, false);

    const double values[] = { 0.0, 0.5, 1.0 };
    const int expectedFrames[] = { 0, 31, 63 };

    juce::Image picture (juce::Image::ARGB, size * 3 + 40, size * 2 + 30, true);
    juce::Graphics g (picture);
    g.fillAll (juce::Colour (0xFF26262B));

    for (int row = 0; row < 2; ++row)
    {
        for (int i = 0; i < 3; ++i)
        {
            CKnob knob;
            knob.setFilmstrip (row == 0 ? strip : sideways);
            knob.setValue (values[i], juce::dontSendNotification);
            ASSERT_EQ (knob.getFrameIndex(), expectedFrames[i]);

            const auto image = paintToImage (knob);
            ASSERT_EQ (image.getWidth(), size);
            ASSERT_EQ (image.getHeight(), size);
            // Its own pointer tip is orange; the tips of the other two values are not.
            for (int j = 0; j < 3; ++j)
            {
                const auto tip = pointerTip (expectedFrames[j], frames, size).roundToInt();
                const auto colour = image.getPixelAt (tip.x, tip.y);
                if (j == i)
                    EXPECT_TRUE (colourNear (colour, pointerColour, 12)) << "value " << values[i] << " row " << row;
                else
                    EXPECT_FALSE (colourNear (colour, pointerColour, 60)) << "value " << values[i] << " tip of " << values[j];
            }
            g.drawImageAt (image, 10 + i * (size + 10), 10 + row * (size + 10));
        }
    }
    ASSERT_TRUE (writeSnapshot (enlarged (picture, 3), "knob-strip-three-values"));
}

TEST (Knob, WithoutStripDrawsTheGreyBox)
{
    // A missing image (a layout naming no image), and a strip taken away again.
    CKnob missing;
    missing.setBounds (0, 0, 50, 40);
    missing.setFilmstrip (juce::Image());

    CKnob removed;
    removed.setFilmstrip (makeStrip (8, 50, true));
    removed.setBounds (0, 0, 50, 40);
    removed.setFilmstrip (juce::Image());

    for (CKnob* knob : { &missing, &removed })
    {
        EXPECT_EQ (knob->getFrameCount(), 0);
        EXPECT_FALSE (knob->getFilmstrip().isValid());
        EXPECT_EQ (knob->getBounds(), juce::Rectangle<int> (0, 0, 50, 40)); // the layout's size stays
        knob->setValue (0.8, juce::dontSendNotification);
        EXPECT_EQ (knob->getFrameIndex(), 0);

        // A frame count without a strip has nothing to divide.
        knob->setFrameCount (12);
        EXPECT_EQ (knob->getFrameCount(), 0);
        EXPECT_EQ (knob->getBounds(), juce::Rectangle<int> (0, 0, 50, 40));

        const auto image = paintToImage (*knob);
        for (auto [x, y] : { std::pair { 0, 0 }, { 25, 20 }, { 49, 39 } })
            EXPECT_PIXEL (image, x, y, grey);
    }
}

TEST (Knob, FrameNeverPaintsOutsideTheKnob)
{
    // The layout may make a knob smaller than its frame.
    CKnob knob;
    knob.setFilmstrip (makeStrip (16, 40, true));
    knob.setValue (1.0, juce::dontSendNotification);
    knob.setBounds (0, 0, 20, 20);

    juce::Image image (juce::Image::ARGB, 60, 60, true);
    {
        juce::Graphics g (image);
        knob.paint (g);
    }
    for (int y = 0; y < 60; ++y)
        for (int x = 20; x < 60; ++x)
            ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 0) << x << ", " << y;
    for (int y = 20; y < 60; ++y)
        for (int x = 0; x < 20; ++x)
            ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 0) << x << ", " << y;
}
