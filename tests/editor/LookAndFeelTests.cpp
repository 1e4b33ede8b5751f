// The program's look-and-feel: its colours, menu font and bar, toolbar, the
// combo box it draws in the enabled, pressed, disabled, transparent-button
// and (with a window) focused cases, and the one look that every instance's
// editor keeps while any instance lives.

#include "editor/look/CLookAndFeel.h"
#include "editor/look/SharedLookAndFeel.h"
#include "processor/CQTV.h"
#include "tests/editor/GuiSupport.h"
#include "tests/editor/Snapshot.h"
#include "tests/processor/ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

using namespace qtx::test;

namespace
{

const juce::Colour background (0xFFFFFFFF);
const juce::Colour outline (0xFF2040C0);
const juce::Colour button (0xFF3CB371);
const juce::Colour arrow (0xFFB22222);

constexpr int boxWidth = 160, boxHeight = 24;

// The framework places the text label at (1, 1) and leaves a square button
// area at the right, as wide as the box is high less 4.
constexpr int buttonX = boxWidth + 4 - boxHeight;
constexpr int buttonW = boxHeight - 4;

// Probe points: a point of the button away from the arrows, and the centres
// of the two arrows.
constexpr int lozengeX = buttonX + 3, lozengeY = boxHeight / 2;
constexpr int arrowX = buttonX + buttonW / 2;
constexpr int upperArrowY = boxHeight * 38 / 100, lowerArrowY = boxHeight * 62 / 100;

struct ComboFixture
{
    explicit ComboFixture (CLookAndFeel& lookAndFeel, juce::Colour buttonColour = button)
    {
        box.setLookAndFeel (&lookAndFeel);
        box.setColour (juce::ComboBox::backgroundColourId, background);
        box.setColour (juce::ComboBox::outlineColourId, outline);
        box.setColour (juce::ComboBox::buttonColourId, buttonColour);
        box.setColour (juce::ComboBox::arrowColourId, arrow);
        box.setColour (juce::ComboBox::textColourId, juce::Colours::black);
        box.setColour (juce::ComboBox::focusedOutlineColourId, juce::Colours::magenta);
        box.addItem ("Grand Piano", 1);
        box.addItem ("Strings", 2);
        box.setSelectedId (1, juce::dontSendNotification);
        box.setBounds (0, 0, boxWidth, boxHeight);
    }

    ~ComboFixture() { box.setLookAndFeel (nullptr); }

    juce::ComboBox box;
};

bool isGreenish (juce::Colour c)
{
    return c.getGreen() > c.getRed() + 20 && c.getGreen() > c.getBlue() + 10;
}

void expectOutline (const juce::Image& image, int thickness)
{
    for (int i = 0; i < thickness; ++i)
    {
        EXPECT_PIXEL (image, i, boxHeight / 2, outline);
        EXPECT_PIXEL (image, boxWidth / 2, i, outline);
        EXPECT_PIXEL (image, boxWidth / 2, boxHeight - 1 - i, outline);
    }
    // Inside the outline: the background.
    EXPECT_PIXEL (image, thickness, boxHeight / 2, background);
    EXPECT_PIXEL (image, boxWidth / 2, thickness, background);
}

void expectArrows (const juce::Image& image, bool present)
{
    for (int y : { upperArrowY, lowerArrowY })
    {
        if (present)
            EXPECT_PIXEL (image, arrowX, y, arrow);
        else
            EXPECT_FALSE (colourNear (image.getPixelAt (arrowX, y), arrow, 40)) << "arrow at y " << y;
    }
    // Between the two triangles the button shows (or the background).
    EXPECT_FALSE (colourNear (image.getPixelAt (arrowX, boxHeight / 2), arrow, 40));
}

} // namespace

TEST (LookAndFeel, ConstructorSetsItsFourColours)
{
    CLookAndFeel lookAndFeel;

    struct Case { int id; juce::uint32 expectedId; juce::uint32 argb; };
    const Case cases[] = {
        { juce::TextButton::buttonColourId, 0x1000100, 0xFFFFFAFA },
        { juce::ScrollBar::thumbColourId, 0x1000400, 0xFFD3D3D3 },
        { juce::ProgressBar::backgroundColourId, 0x1001900, 0xFF00FFFF },
        { juce::ProgressBar::foregroundColourId, 0x1001A00, 0xFF87CEEB },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ ((juce::uint32) c.id, c.expectedId);
        EXPECT_EQ (lookAndFeel.findColour (c.id).getARGB(), c.argb) << std::hex << c.id;
    }

    // Everything else is the framework's version 3 look.
    juce::LookAndFeel_V3 base;
    EXPECT_EQ (lookAndFeel.findColour (juce::ComboBox::arrowColourId), base.findColour (juce::ComboBox::arrowColourId));
    EXPECT_EQ (lookAndFeel.findColour (juce::PopupMenu::backgroundColourId), base.findColour (juce::PopupMenu::backgroundColourId));
}

TEST (LookAndFeel, PopupMenusUseAFontOfHeight15)
{
    CLookAndFeel lookAndFeel;
    juce::LookAndFeel_V3 base;
    EXPECT_FLOAT_EQ (lookAndFeel.getPopupMenuFont().getHeight(), 15.0f);
    EXPECT_FLOAT_EQ (base.getPopupMenuFont().getHeight(), 17.0f);
}

TEST (LookAndFeel, MenuBarIsFlatGreyAndToolbarHasNoBackground)
{
    CLookAndFeel lookAndFeel;

    juce::MenuBarComponent menuBar;
    juce::Image bar (juce::Image::ARGB, 60, 30, true);
    {
        juce::Graphics g (bar);
        lookAndFeel.drawMenuBarBackground (g, 50, 20, true, menuBar);
    }
    for (auto [x, y] : { std::pair { 0, 0 }, { 25, 10 }, { 49, 19 } })
        EXPECT_PIXEL (bar, x, y, juce::Colour (0xFFD3D3D3));
    EXPECT_PIXEL (bar, 50, 10, juce::Colours::transparentBlack);
    EXPECT_PIXEL (bar, 25, 20, juce::Colours::transparentBlack);

    juce::Toolbar toolbar;
    juce::Image tools (juce::Image::ARGB, 40, 40, true);
    {
        juce::Graphics g (tools);
        lookAndFeel.paintToolbarBackground (g, 40, 40, toolbar);
    }
    for (auto [x, y] : { std::pair { 0, 0 }, { 20, 20 }, { 39, 39 } })
        EXPECT_PIXEL (tools, x, y, juce::Colours::transparentBlack);
}

TEST (LookAndFeel, ProcessorInstallsItsLookAndFeelAsTheDesktopDefault)
{
    const juce::TemporaryFile moduleFolder;
    moduleFolder.getFile().createDirectory();
    const auto previousLookup = CQTV::moduleFileLookup();
    const auto module = moduleFolder.getFile().getChildFile ("QTVWin.vst3").getFullPathName();
    CQTV::moduleFileLookup() = [module] { return module; };

    {
        CQTV processor;
        auto* installed = dynamic_cast<CLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel());
        ASSERT_NE (installed, nullptr);
        EXPECT_EQ (installed->findColour (juce::ProgressBar::foregroundColourId).getARGB(), 0xFF87CEEBu);

        // Components without a look of their own draw with it.
        juce::ComboBox box;
        EXPECT_EQ (&box.getLookAndFeel(), installed);
    }
    EXPECT_EQ (dynamic_cast<CLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);

    CQTV::moduleFileLookup() = previousLookup;
    moduleFolder.getFile().deleteRecursively();
}

namespace
{
struct SharedLookAndFeelTest : qtx::test::ProcessorFolderTest
{
    // The "Choose folder..." button of an editor on an empty list, away from
    // its text: the look's snow-white button colour, or the framework's dark
    // default.
    static juce::Colour chooseButtonPixel (juce::Component& editor)
    {
        return paintToImage (editor).getPixelAt (235, 125);
    }

    static void expectProductLook (juce::AudioProcessorEditor& editor, const char* when)
    {
        SCOPED_TRACE (when);
        EXPECT_NE (dynamic_cast<CLookAndFeel*> (&editor.getLookAndFeel()), nullptr);
        EXPECT_FLOAT_EQ (editor.getLookAndFeel().getPopupMenuFont().getHeight(), 15.0f);
        const auto button = chooseButtonPixel (editor);
        EXPECT_GT (button.getBrightness(), 0.85f) << button.toDisplayString (true);
    }

    static void close (CQTV& processor, std::unique_ptr<juce::AudioProcessorEditor>& editor)
    {
        // As the plug-in wrapper does before it deletes the editor.
        processor.editorBeingDeleted (editor.get());
        editor.reset();
    }
};
} // namespace

// Two instances with open editors: whichever goes first, the other's editor
// keeps the product's look; the last one out takes it off the desktop.
TEST_F (SharedLookAndFeelTest, EveryOpenEditorKeepsTheLookWhicheverInstanceGoesFirst)
{
    for (const bool lastMadeGoesFirst : { true, false })
    {
        SCOPED_TRACE (lastMadeGoesFirst ? "the instance made last goes first" : "the instance made first goes first");
        auto first = qtx::test::makeProcessor (root);
        auto second = qtx::test::makeProcessor (root);
        std::unique_ptr<juce::AudioProcessorEditor> firstEditor (first->createEditorIfNeeded());
        std::unique_ptr<juce::AudioProcessorEditor> secondEditor (second->createEditorIfNeeded());
        expectProductLook (*firstEditor, "both open");
        expectProductLook (*secondEditor, "both open");
        EXPECT_EQ (SharedLookAndFeel::getNumShares(), 2);

        auto& goes = lastMadeGoesFirst ? second : first;
        auto& goesEditor = lastMadeGoesFirst ? secondEditor : firstEditor;
        auto& stays = lastMadeGoesFirst ? first : second;
        auto& staysEditor = lastMadeGoesFirst ? firstEditor : secondEditor;
        close (*goes, goesEditor);
        goes.reset();
        expectProductLook (*staysEditor, "one instance left");

        // A new instance while one lives shares the same look.
        auto third = qtx::test::makeProcessor (root);
        std::unique_ptr<juce::AudioProcessorEditor> thirdEditor (third->createEditorIfNeeded());
        EXPECT_EQ (&thirdEditor->getLookAndFeel(), &staysEditor->getLookAndFeel());
        close (*stays, staysEditor);
        stays.reset();
        expectProductLook (*thirdEditor, "the newest instance left");

        close (*third, thirdEditor);
        third.reset();
        EXPECT_EQ (SharedLookAndFeel::getNumShares(), 0);
        EXPECT_EQ (dynamic_cast<CLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);
    }
}

TEST (LookAndFeel, EnabledComboBoxHasThinOutlineShadedButtonAndArrows)
{
    CLookAndFeel lookAndFeel;
    ComboFixture f (lookAndFeel);
    const auto image = paintToImage (f.box);
    ASSERT_TRUE (writeSnapshot (enlarged (image, 3), "combo-enabled"));

    expectOutline (image, 1);
    expectArrows (image, true);
    EXPECT_TRUE (isGreenish (image.getPixelAt (lozengeX, lozengeY))) << image.getPixelAt (lozengeX, lozengeY).toString();
}

TEST (LookAndFeel, PressedComboBoxButtonTakesTheContrastingColour)
{
    CLookAndFeel lookAndFeel;
    ComboFixture f (lookAndFeel);

    const auto draw = [&] (bool down) {
        juce::Image image (juce::Image::ARGB, boxWidth, boxHeight, true);
        juce::Graphics g (image);
        lookAndFeel.drawComboBox (g, boxWidth, boxHeight, down, buttonX, 0, buttonW, boxHeight, f.box);
        return image;
    };
    const auto up = draw (false);
    const auto down = draw (true);
    ASSERT_TRUE (writeSnapshot (enlarged (down, 3), "combo-pressed"));

    // The lozenge's fill is its base colour shaded; the shading is the same
    // in both, so the pressed button moves the way contrasting moves it.
    const auto base = button.withMultipliedSaturation (0.9f);
    const auto pressed = base.contrasting (0.2f);
    const float upBrightness = up.getPixelAt (lozengeX, lozengeY).getPerceivedBrightness();
    const float downBrightness = down.getPixelAt (lozengeX, lozengeY).getPerceivedBrightness();
    if (pressed.getPerceivedBrightness() > base.getPerceivedBrightness())
        EXPECT_GT (downBrightness, upBrightness);
    else
        EXPECT_LT (downBrightness, upBrightness);
    expectArrows (down, true);
    expectOutline (down, 1);
}

TEST (LookAndFeel, DisabledComboBoxHasHalfAlphaButtonAndNoArrows)
{
    CLookAndFeel lookAndFeel;
    ComboFixture enabled (lookAndFeel);
    ComboFixture disabled (lookAndFeel);
    disabled.box.setEnabled (false);

    const auto on = paintToImage (enabled.box);
    const auto off = paintToImage (disabled.box);
    ASSERT_TRUE (writeSnapshot (enlarged (off, 3), "combo-disabled"));

    expectOutline (off, 1);
    expectArrows (off, false);

    // Half alpha over white: the button lies about halfway between the
    // enabled button and the background.
    const auto a = on.getPixelAt (lozengeX, lozengeY);
    const auto b = off.getPixelAt (lozengeX, lozengeY);
    ASSERT_GT (255 - a.getRed(), 40);
    const float share = float (255 - b.getRed()) / float (255 - a.getRed());
    EXPECT_GT (share, 0.35f) << a.toString() << " " << b.toString();
    EXPECT_LT (share, 0.65f) << a.toString() << " " << b.toString();
    EXPECT_TRUE (isGreenish (b)) << b.toString();
}

TEST (LookAndFeel, TransparentButtonColourDrawsNoButton)
{
    CLookAndFeel lookAndFeel;
    // Only the alpha counts: a transparent colour with a hue draws no button either.
    for (auto transparent : { juce::Colours::transparentBlack, juce::Colour (0x0000FF00) })
    {
        ComboFixture f (lookAndFeel, transparent);
        const auto image = paintToImage (f.box);
        if (transparent == juce::Colours::transparentBlack)
        {
            ASSERT_TRUE (writeSnapshot (enlarged (image, 3), "combo-transparent-button"));
        }

        expectOutline (image, 1);
        expectArrows (image, true);
        for (int x = buttonX; x < boxWidth - 1; ++x)
        {
            if (x < arrowX - buttonW / 5 || x > arrowX + buttonW / 5)
            {
                EXPECT_PIXEL (image, x, lozengeY, background);
            }
        }
    }
}

// Keyboard focus needs a window on a display: run under a virtual display.
TEST (GuiLookAndFeel, FocusedComboBoxHasAThickOutlineInItsOutlineColour)
{
    if (! haveDisplay())
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    CLookAndFeel lookAndFeel;
    ComboFixture unfocused (lookAndFeel);
    const auto plain = paintToImage (unfocused.box);

    juce::Component window;
    window.setSize (boxWidth + 20, boxHeight + 20);
    ComboFixture f (lookAndFeel);
    f.box.setTopLeftPosition (10, 10);
    window.addAndMakeVisible (f.box);
    window.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    window.setVisible (true);

    const bool focused = pumpUntil ([&] {
        if (! f.box.hasKeyboardFocus (false))
            f.box.grabKeyboardFocus();
        return f.box.hasKeyboardFocus (false);
    }, 5000);
    ASSERT_TRUE (focused);

    const auto image = paintToImage (f.box);
    ASSERT_TRUE (writeSnapshot (enlarged (image, 3), "combo-focused"));

    expectOutline (image, 2);
    expectArrows (image, true);
    // The focused button is more saturated than the unfocused one.
    const auto a = plain.getPixelAt (lozengeX, lozengeY);
    const auto b = image.getPixelAt (lozengeX, lozengeY);
    EXPECT_GT (b.getSaturation(), a.getSaturation() + 0.05f) << a.toString() << " " << b.toString();

    window.removeFromDesktop();
}

// The last share going on the message thread while another thread makes a
// share and installs it (a processor built on a host's worker thread): the
// desktop is touched only on the message thread, and the new share's look is
// the default once that thread has run what was handed to it.
TEST (LookAndFeel, AShareMadeOnAnotherThreadKeepsItsLookWhenTheLastOtherGoes)
{
    ASSERT_EQ (SharedLookAndFeel::getNumShares(), 0);
    constexpr int kRounds = 300;
    int lost = 0;
    for (int round = 0; round < kRounds && lost < 3; ++round)
    {
        auto first = std::make_unique<SharedLookAndFeel>();
        first->installAsDesktopDefault();
        std::unique_ptr<SharedLookAndFeel> second;
        std::atomic<bool> go { false };
        std::thread maker ([&] {
            while (! go.load())
                std::this_thread::yield();
            second = std::make_unique<SharedLookAndFeel>();
            second->installAsDesktopDefault();
        });
        go = true;
        // Lines the two up differently each round.
        for (volatile int spin = 0; spin < (round % 16) * 50; spin = spin + 1)
        {
        }
        first.reset();
        maker.join();
        if (! pumpUntil ([&] { return &juce::LookAndFeel::getDefaultLookAndFeel() == &second->get(); }, 2000))
            ++lost;
        second.reset();
        ASSERT_TRUE (pumpUntil ([] {
            return dynamic_cast<CLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()) == nullptr;
        }));
    }
    EXPECT_EQ (lost, 0);
    EXPECT_EQ (SharedLookAndFeel::getNumShares(), 0);
}
