// The loading overlay: its children, the layout of resized, the colours
// after setLoadingColour, snapshots plain and tinted; the spinner's petals,
// their order and its timer. The fades need a window: SpinnerGui.

#include "editor/widgets/CLoadingComponent.h"
#include "tests/editor/MeterTestSupport.h"
#include "tests/editor/Snapshot.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace qtx::metertest;

namespace
{
// Clockwise angle in degrees from straight down (the upright petal) to the
// centre of the petal at position i.
float petalAngle (const CSpinner& spinner, int i)
{
    const auto bounds = spinner.getPetalPath().getBounds();
    const auto pivot = juce::Point<float> (bounds.getCentreX(), bounds.getY() - bounds.getHeight() / 1.1f);
    auto centre = bounds.getCentre();
    centre.applyTransform (spinner.getPetalTransform (i));
    const float degrees = juce::radiansToDegrees (std::atan2 (-(centre.x - pivot.x), centre.y - pivot.y));
    return degrees < -1.0e-3f ? degrees + 360.0f : degrees;
}

float distance (juce::Colour a, juce::Colour b)
{
    return std::abs ((float) a.getRed() - (float) b.getRed()) + std::abs ((float) a.getGreen() - (float) b.getGreen())
         + std::abs ((float) a.getBlue() - (float) b.getBlue());
}

float extremeBrightness (const juce::Image& image, juce::Rectangle<int> area, bool brightest)
{
    float result = brightest ? 0.0f : 1.0f;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const float b = image.getPixelAt (x, y).getBrightness();
            result = brightest ? juce::jmax (result, b) : juce::jmin (result, b);
        }
    return result;
}
} // namespace

TEST (LoadingOverlay, NewOverlayIsNeutralAndIndeterminate)
{
    CLoadingComponent overlay;
    EXPECT_EQ (overlay.progress, -1.0);
    EXPECT_EQ (overlay.getBackgroundColour(), juce::Colour (0xffd3d3d3));
    EXPECT_FALSE (overlay.isOpaque());
    ASSERT_EQ (overlay.getNumChildComponents(), 3);
    EXPECT_EQ (overlay.getChildComponent (0), &overlay.getProgressBar());
    EXPECT_EQ (overlay.getChildComponent (1), &overlay.getHintLabel());
    EXPECT_EQ (overlay.getChildComponent (2), &overlay.getSpinner());
    for (auto* child : overlay.getChildren())
        EXPECT_TRUE (child->isVisible());
    EXPECT_EQ (overlay.getHintLabel().getName(), "Hint");
    EXPECT_EQ (overlay.getHintLabel().getText(), "Please wait...");
    EXPECT_EQ (overlay.getHintLabel().getJustificationType().getFlags(), 36);
}

TEST (LoadingOverlay, ResizedLaysOutSpinnerLabelAndBar)
{
    struct Case { int w, h; juce::Rectangle<int> spinner, label, bar; };
    const Case cases[] = {
        { 600, 250, { 275, 62, 50, 50 }, { 0, 122, 600, 50 }, { 50, 182, 500, 25 } },
        { 593, 242, { 271, 58, 50, 50 }, { 0, 118, 593, 50 }, { 50, 178, 493, 25 } },
        { 99, 300, { 24, 87, 50, 50 }, { 0, 147, 99, 50 }, { 50, 207, 0, 25 } },   // under 100 px: no bar
        { 60, 60, { 5, -32, 50, 50 }, { 0, 28, 60, 50 }, { 50, 88, 0, 25 } },
    };
    for (const auto& c : cases)
    {
        CLoadingComponent overlay;
        overlay.setSize (c.w, c.h);
        EXPECT_EQ (overlay.getSpinner().getBounds(), c.spinner) << c.w << " x " << c.h;
        EXPECT_EQ (overlay.getHintLabel().getBounds(), c.label) << c.w << " x " << c.h;
        EXPECT_EQ (overlay.getProgressBar().getBounds(), c.bar) << c.w << " x " << c.h;
    }
}

TEST (LoadingOverlay, LoadingColourTintsPanelAndContrastsLabelAndBar)
{
    struct Case { juce::Colour colour; juce::Colour labelBase; juce::Colour barBase; };
    // Light colours get black laid over them, dark and transparent ones white.
    const Case cases[] = {
        { juce::Colours::white, juce::Colours::black, juce::Colours::black },
        { juce::Colours::black, juce::Colours::white, juce::Colours::white },
    };
    for (const auto& c : cases)
    {
        CLoadingComponent overlay;
        overlay.setLoadingColour (c.colour);
        EXPECT_EQ (overlay.getBackgroundColour(), c.colour);
        const auto text = overlay.getHintLabel().findColour (juce::Label::textColourId);
        const auto fill = overlay.getProgressBar().findColour (juce::ProgressBar::foregroundColourId);
        const float base = c.colour == juce::Colours::white ? 255.0f : 0.0f;
        // 70 % and 50 % of the contrasting colour over the panel colour.
        EXPECT_NEAR ((float) text.getRed(), base * 0.3f + (255.0f - base) * 0.7f, 3.0f);
        EXPECT_NEAR ((float) fill.getRed(), 127.5f, 3.0f);
        EXPECT_EQ (text.getAlpha(), 255);
        EXPECT_EQ (text.getRed(), text.getBlue());
        EXPECT_EQ (overlay.getProgressBar().findColour (juce::ProgressBar::backgroundColourId), c.colour);
    }

    for (const auto transparent : { juce::Colours::transparentBlack, juce::Colour (0x00ff0000) })
    {
        CLoadingComponent overlay;
        overlay.setSize (600, 250);
        overlay.setLoadingColour (transparent);
        const auto text = overlay.getHintLabel().findColour (juce::Label::textColourId);
        const auto fill = overlay.getProgressBar().findColour (juce::ProgressBar::foregroundColourId);
        EXPECT_EQ (text.withAlpha ((juce::uint8) 255), juce::Colours::white);
        EXPECT_NEAR (text.getFloatAlpha(), 0.7f, 0.01f);
        EXPECT_EQ (fill.withAlpha ((juce::uint8) 255), juce::Colours::white);
        EXPECT_NEAR (fill.getFloatAlpha(), 0.5f, 0.01f);
        // The player window shows through the panel.
        const juce::Colour player (0xff336699);
        EXPECT_EQ (paintComponent (overlay, player).getPixelAt (5, 5), player);
    }
}

TEST (LoadingOverlay, SnapshotsPlainAndTinted)
{
    juce::LookAndFeel_V3 lookAndFeel;
    CLoadingComponent overlay;
    overlay.setLookAndFeel (&lookAndFeel);
    overlay.setSize (600, 250);

    // The bar picks up the indeterminate value on its own timer: stripes of
    // the look-and-feel's bluish fill.
    juce::Image plain;
    EXPECT_TRUE (pumpUntil ([&] {
        plain = paintComponent (overlay);
        for (int x = 60; x < 540; ++x)
            if (const auto c = plain.getPixelAt (x, 194); (int) c.getBlue() - (int) c.getRed() > 30)
                return true;
        return false;
    }));
    EXPECT_EQ (plain.getPixelAt (5, 5), juce::Colour (0xffd3d3d3));
    EXPECT_EQ (plain.getPixelAt (594, 244), juce::Colour (0xffd3d3d3));
    // Dim petal at the spinner's bottom, empty middle, dark text.
    EXPECT_LT (plain.getPixelAt (300, 105).getBrightness(), 0.75f);
    EXPECT_EQ (plain.getPixelAt (300, 87), juce::Colour (0xffd3d3d3));
    EXPECT_LT (extremeBrightness (plain, { 250, 135, 100, 25 }, false), 0.3f);
    qtx::test::writeSnapshot (plain, "overlay_plain");

    const juce::Colour tint (0xff2f5f8f);
    overlay.setLoadingColour (tint);
    overlay.progress = 0.42;
    // The bar moves toward the new value by itself, on its own timer.
    juce::Image tinted;
    const auto fill = tint.contrasting (0.5f);
    // Filled up to 42 %, the panel colour beyond (no indeterminate stripes).
    auto filled = [&] (const juce::Image& image) {
        const auto inside = image.getPixelAt (50 + 150, 194), beyond = image.getPixelAt (50 + 400, 194);
        return distance (inside, fill) < distance (inside, tint) && distance (beyond, tint) < 60.0f;
    };
    EXPECT_TRUE (pumpUntil ([&] {
        tinted = paintComponent (overlay);
        return filled (tinted);
    }));
    EXPECT_EQ (tinted.getPixelAt (5, 5), tint);
    EXPECT_GT (extremeBrightness (tinted, { 250, 135, 100, 25 }, true), 0.8f) << "light text on the dark panel";
    EXPECT_TRUE (qtx::test::writeSnapshot (tinted, "overlay_tinted"));
    overlay.setLookAndFeel (nullptr);
}

TEST (Spinner, PetalsAreTwelveDimPetalsAroundTheMiddle)
{
    CLoadingComponent overlay;
    overlay.setSize (600, 250);
    auto& spinner = overlay.getSpinner();

    const auto& positions = spinner.getPetalPositions();
    ASSERT_EQ (positions.size(), 13);
    EXPECT_EQ (positions[0], 0.0f);
    EXPECT_NEAR (positions[1], 0.0833f, 1.0e-6f);
    EXPECT_NEAR (positions[12], 0.9996f, 1.0e-4f);

    const auto petal = spinner.getPetalPath().getBounds();
    EXPECT_NEAR (petal.getWidth(), 50.0f / 11.0f, 1.0e-3f);
    EXPECT_NEAR (petal.getHeight(), 50.0f / 3.8f, 1.0e-3f);
    EXPECT_NEAR (petal.getBottom(), 50.0f, 1.0e-3f);

    const auto image = paintComponent (spinner);
    const auto bottom = image.getPixelAt (25, 44);
    EXPECT_NEAR (bottom.getAlpha(), 0x4c, 2);
    EXPECT_NEAR (bottom.getRed(), 0x55, 3);   // dark grey, give or take premultiplied rounding
    EXPECT_EQ (bottom.getRed(), bottom.getBlue());
    EXPECT_EQ (image.getPixelAt (25, 25).getAlpha(), 0);
    // Twelve petals, one every 30 degrees: the one at three o'clock from the pivot.
    EXPECT_NEAR (image.getPixelAt (44, 25).getAlpha(), 0x4c, 2);
    qtx::test::writeSnapshot (enlarged (image, 4, juce::Colour (0xffd3d3d3)), "spinner");
}

TEST (Spinner, EachTickHighlightsTheNextPetalClockwise)
{
    CLoadingComponent overlay;
    overlay.setSize (600, 250);
    auto& spinner = overlay.getSpinner();
    EXPECT_EQ (spinner.getHighlightIndex(), 0);
    EXPECT_NEAR (petalAngle (spinner, 0), 0.0f, 0.01f);

    for (int tick = 1; tick <= 25; ++tick)
    {
        spinner.timerCallback();
        const int expected = (tick - 1) % 12 + 1;
        ASSERT_EQ (spinner.getHighlightIndex(), expected) << "tick " << tick;
        // 0.0833 of a turn per position: position 12 lies just short of the bottom.
        EXPECT_NEAR (petalAngle (spinner, expected), (float) expected * 0.0833f * 360.0f, 0.05f) << "tick " << tick;
        // Headless, the petal is not showing: nothing is left to fade.
        EXPECT_EQ (spinner.getNumChildComponents(), 0);
    }
    EXPECT_NEAR (petalAngle (spinner, 1), 29.988f, 0.01f);   // the first tick: 30 degrees clockwise
    EXPECT_NEAR (petalAngle (spinner, 12), 359.86f, 0.01f);
    EXPECT_FALSE (juce::Desktop::getInstance().getAnimator().isAnimating());
}

TEST (Spinner, TimerRunsWhileTheSpinnerItselfIsVisible)
{
    CLoadingComponent overlay;
    auto& spinner = overlay.getSpinner();
    EXPECT_TRUE (spinner.isTimerRunning());
    EXPECT_EQ (spinner.getTimerInterval(), 75);
    overlay.setVisible (false);
    EXPECT_TRUE (spinner.isTimerRunning());
    spinner.setVisible (false);
    EXPECT_FALSE (spinner.isTimerRunning());
    spinner.setVisible (true);
    EXPECT_TRUE (spinner.isTimerRunning());
    EXPECT_TRUE (pumpUntil ([&] { return spinner.getHighlightIndex() >= 2; }));
}

// In a window: the highlight is a snapshot that the desktop's animator fades.
TEST (SpinnerGui, HighlightFadesOverTheDimPetalsOnlyWhileShown)
{
    if (! haveDisplay())
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    CLoadingComponent overlay;
    overlay.setSize (600, 250);
    auto& spinner = overlay.getSpinner();
    spinner.stopTimer();   // ticks come from the test
    overlay.addToDesktop (0);
    overlay.setVisible (true);
    ASSERT_TRUE (pumpUntil ([&] { return spinner.isShowing(); }));
    auto& animator = juce::Desktop::getInstance().getAnimator();

    spinner.timerCallback();
    EXPECT_EQ (spinner.getHighlightIndex(), 1);
    EXPECT_TRUE (animator.isAnimating());
    ASSERT_EQ (spinner.getNumChildComponents(), 1) << "the fading snapshot";

    // The lit petal (30 degrees clockwise from the bottom) stands out from
    // a dim one at once.
    const auto lit = spinner.createComponentSnapshot (spinner.getLocalBounds(), true, 1.0f);
    auto centreOf = [&] (int position) {
        auto c = spinner.getPetalPath().getBounds().getCentre();
        c.applyTransform (spinner.getPetalTransform (position));
        return c.roundToInt();
    };
    const auto litPetal = centreOf (1), dimPetal = centreOf (6);
    EXPECT_GT (lit.getPixelAt (litPetal.x, litPetal.y).getAlpha(), lit.getPixelAt (dimPetal.x, dimPetal.y).getAlpha() + 60);

    // It fades out and goes within the fade's time.
    EXPECT_TRUE (pumpUntil ([&] { return ! animator.isAnimating() && spinner.getNumChildComponents() == 0; }, 5000));

    // Hidden, a tick starts no fade.
    overlay.setVisible (false);
    spinner.timerCallback();
    EXPECT_EQ (spinner.getHighlightIndex(), 2);
    EXPECT_FALSE (animator.isAnimating());
    EXPECT_EQ (spinner.getNumChildComponents(), 0);
    overlay.removeFromDesktop();
}
