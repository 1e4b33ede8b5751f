// The player window built from an engine's layout and image, headless: its
// controls, their attributes and properties, the images it keeps, the
// messages for layouts it cannot use, the popup menu colours and its picture.

#include "editor/player/CPlayerGUI.h"
#include "editor/player/ControlIds.h"
#include "editor/player/ControlVocabulary.h"
#include "editor/player/LayoutImages.h"
#include "editor/widgets/CKnob.h"
#include "editor/widgets/RVUMeter.h"
#include "engine/MInstrument.h"
#include "engine/SharedField.h"
#include "tests/editor/Snapshot.h"
#include "tests/juce/MessageLoop.h"
#include "tests/support/DemoInstrument.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace qtx::test;

namespace
{

/** An image whose column x has the colour (x, 0, 0), so halves can be told apart. */
juce::Image columnsImage (int width, int height)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    for (int x = 0; x < width; ++x)
        for (int y = 0; y < height; ++y)
            image.setPixelAt (x, y, juce::Colour ((juce::uint8) x, 0, 0));
    return image;
}

std::string imageElement (const std::string& name, const juce::Image& image)
{
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    return "<" + name + ">" + out.getMemoryBlock().toBase64Encoding().toStdString() + "</" + name + ">";
}

std::string filledImageElement (const std::string& name, int width, int height)
{
    return imageElement (name, filledImage (width, height, juce::Colours::green));
}

/** A new engine and a player window on it, whose message boxes are recorded. */
struct PlayerBench
{
    // The members are declared engine, keyboardState, window, so the engine and keyboard state
    // already exist when the window receives their addresses here; the null third argument means
    // no editor is attached.
    PlayerBench() : window (&engine, keyboardState, nullptr)
    {
        // Replacing the message box hook makes every message the window would show land in
        // messages, so tests can count and read them; the lambda captures this, so the recorder is
        // tied to this bench object.
        window.showMessageBox = [this] (const juce::String& title, const juce::String& message)
        {
            messages.push_back ({ title, message });
        };
    }

    // The text goes into layoutXml and is then published; ControlsAreHookedToTheEditor does the
    // same two steps by hand before building, so the layout is always published before
    // buildFromLayout runs.
    void setLayout (const std::string& text)
    {
        engine.layoutXml = text;
        engine.publishIdentity();
    }

    void build (const std::string& text)
    {
        setLayout (text);
        window.buildFromLayout();
    }

    /** The controls of a layout holding just these children on a 400 x 300 root. */
    void buildControls (const std::string& children)
    {
        // Wrapping the children in a fixed 400 x 300 root lets each test state only the controls
        // it checks.
        build ("<player width=\"400\" height=\"300\">" + children + "</player>");
    }

    // Declaration order matters: window must stay after engine and keyboardState, since its
    // constructor uses both.
    MInstrument engine;
    juce::MidiKeyboardState keyboardState;
    CPlayerGUI window;
    std::vector<std::pair<juce::String, juce::String>> messages;
};

// This adds up the seven control lists; after a failed build it must be zero, and after a good
// build it matches the window's child count.
int totalControls (const CPlayerGUI& w)
{
    return w.keyboards.size() + w.labels.size() + w.knobs.size() + w.combos.size() + w.buttons.size()
           + w.faders.size() + w.meters.size();
}

/** Counts what the controls tell the editor. */
struct CountingEditor : CPlayerGUI::Editor, juce::MouseListener
{
    // Each override bumps one counter, so a test can check that each kind of control reached its
    // own callback exactly once.
    void sliderValueChanged (juce::Slider*) override { ++sliders; }
    void comboBoxChanged (juce::ComboBox*) override { ++comboChanges; }
    void buttonClicked (juce::Button*) override { ++clicks; }
    void faderValueChanged (RFader*, bool) override { ++faderMoves; }
    void handleNoteOn (juce::MidiKeyboardState*, int, int, float) override { ++notes; }
    void handleNoteOff (juce::MidiKeyboardState*, int, int, float) override {}
    // Labels receive this object as their mouse listener, so a press on a label goes to mouseDown
    // below.
    juce::MouseListener& getLabelMouseListener() override { return *this; }
    void mouseDown (const juce::MouseEvent&) override { ++labelClicks; }

    int sliders = 0, comboChanges = 0, clicks = 0, faderMoves = 0, notes = 0, labelClicks = 0;
};

} // namespace

TEST (PlayerWindow, StartsEmptyAndOpaque)
{
    PlayerBench bench;
    // Before any build the window has zero bounds and no background image, yet it already reports
    // itself opaque.
    EXPECT_EQ (bench.window.getBounds(), juce::Rectangle<int>());
    EXPECT_EQ (totalControls (bench.window), 0);
    EXPECT_FALSE (bench.window.background.isValid());
    EXPECT_TRUE (bench.window.isOpaque());
    EXPECT_EQ (&bench.window.keyboardState, &bench.keyboardState);
}

TEST (PlayerWindow, DefaultLayoutOnANewEngineBuildsItsControlsAtTheirPlaces)
{
    PlayerBench bench;
    bench.window.setTopLeftPosition (7, 9);
    // No layout was set on the new engine, so this builds the engine's default layout.
    bench.window.buildFromLayout();
    auto& w = bench.window;

    EXPECT_TRUE (bench.messages.empty());
    // The default layout sets the size to 593 x 242, while the top-left corner set beforehand
    // stays at (7, 9).
    EXPECT_EQ (w.getBounds(), juce::Rectangle<int> (7, 9, 593, 242));   // position kept
    EXPECT_EQ (w.background.getBounds(), LayoutImages::builtInBackground().getBounds());
    EXPECT_TRUE (w.website.isEmpty());
    EXPECT_TRUE (w.layoutImages.isEmpty());

    ASSERT_EQ (w.labels.size(), 2);
    EXPECT_EQ (w.labels[0]->getBounds(), juce::Rectangle<int> (173, 62, 286, 21));
    EXPECT_EQ (w.labels[1]->getBounds(), juce::Rectangle<int> (149, 82, 317, 23));
    for (auto* label : w.labels)
    {
        EXPECT_EQ (label->findColour (juce::Label::textColourId), juce::Colours::white);
        EXPECT_TRUE (label->getText().isEmpty());
        EXPECT_FLOAT_EQ (label->getFont().getHeight(), 12.0f);
    }
    EXPECT_EQ (w.labels[0]->getProperties()[ControlProperty::controlId], juce::var (1));
    EXPECT_EQ (w.labels[1]->getProperties()[ControlProperty::controlId], juce::var (2));

    ASSERT_EQ (w.keyboards.size(), 1);
    auto& keyboard = *w.keyboards[0];
    EXPECT_EQ (keyboard.getBounds(), juce::Rectangle<int> (9, 180, 574, 60));
    // The keyboard spans notes 36 to 95, that is 60 keys, with note names off and MIDI channel 1.
    EXPECT_EQ (keyboard.getRangeStart(), 36);
    EXPECT_EQ (keyboard.getRangeEnd(), 95);
    EXPECT_FALSE (keyboard.getShowNoteLabels());
    EXPECT_EQ (keyboard.getMidiChannel(), 1);

    const struct { int x, y, id; } knobs[] = { { 75, 123, 101 }, { 148, 124, 102 }, { 222, 123, 103 },
                                               { 309, 124, 104 }, { 393, 124, 2 },  { 477, 124, 3 } };
    ASSERT_EQ (w.knobs.size(), 6);
    for (int i = 0; i < 6; ++i)
    {
        auto& knob = *w.knobs[i];
        // A knob that names no image stays a plain slider rather than a CKnob.
        EXPECT_EQ (dynamic_cast<CKnob*> (&knob), nullptr) << i;
        EXPECT_EQ (knob.getBounds(), juce::Rectangle<int> (knobs[i].x, knobs[i].y, 40, 40)) << i;
        EXPECT_EQ (knob.getSliderStyle(), juce::Slider::RotaryVerticalDrag);
        EXPECT_EQ (knob.getTextBoxPosition(), juce::Slider::NoTextBox);
        EXPECT_EQ (knob.getMinimum(), 0.0);
        EXPECT_EQ (knob.getMaximum(), 1.0);
        EXPECT_EQ (knob.getInterval(), 0.0);
        EXPECT_EQ (knob.getProperties()[ControlProperty::controlId], juce::var (knobs[i].id)) << i;
        EXPECT_FALSE (knob.getProperties().contains (ControlProperty::imageNumber));
        EXPECT_EQ (knob.findColour (0x1001312), juce::Colour (0x66dfc4c4));
        EXPECT_EQ (knob.findColour (0x1001311), juce::Colour (0x7fdadadc));
    }

    ASSERT_EQ (w.buttons.size(), 1);
    auto* panic = dynamic_cast<juce::ImageButton*> (w.buttons[0]);
    ASSERT_NE (panic, nullptr);
    EXPECT_EQ (panic->getName(), "button");
    EXPECT_EQ (panic->getBounds(), juce::Rectangle<int> (471, 82, 24, 22));
    EXPECT_EQ (panic->getProperties()[ControlProperty::controlId], juce::var (ControlId::buttonPanic));
    // The button carries image number 0 although layoutImages is empty, so its picture comes from
    // the built-in button image.
    EXPECT_EQ (panic->getProperties()[ControlProperty::imageNumber], juce::var (0));
    // The built-in button is 34 wide: two 17-pixel halves.
    EXPECT_EQ (panic->getNormalImage().getBounds(), juce::Rectangle<int> (0, 0, 17, 17));
    EXPECT_EQ (panic->getDownImage().getBounds(), juce::Rectangle<int> (0, 0, 17, 17));
    EXPECT_FALSE (panic->getClickingTogglesState());

    ASSERT_EQ (w.meters.size(), 2);
    EXPECT_EQ (w.meters[0]->getBounds(), juce::Rectangle<int> (479, 67, 2, 14));
    EXPECT_EQ (w.meters[1]->getBounds(), juce::Rectangle<int> (485, 67, 2, 14));
    for (auto* meter : w.meters)
    {
        EXPECT_EQ (dynamic_cast<RVUMeter*> (meter), nullptr);
        EXPECT_EQ (meter->getImage().getBounds(), juce::Rectangle<int> (0, 0, 2, 14));
        // Meters drawn from the built-in image keep image number -1, unlike the button above.
        EXPECT_EQ (meter->getProperties()[ControlProperty::imageNumber], juce::var (-1));
    }

    EXPECT_TRUE (w.combos.isEmpty());
    EXPECT_TRUE (w.faders.isEmpty());

    // Every control is a visible child, later ones on top.
    ASSERT_EQ (w.getNumChildComponents(), 12);
    EXPECT_EQ (w.getChildComponent (0), w.labels[0]);
    EXPECT_EQ (w.getChildComponent (2), w.keyboards[0]);
    EXPECT_EQ (w.getChildComponent (9), w.buttons[0]);
    EXPECT_EQ (w.getChildComponent (11), w.meters[1]);
    for (auto* child : w.getChildren())
        EXPECT_TRUE (child->isVisible());
}

TEST (PlayerWindow, ControlsWithoutASizeAreFiftyByFifty)
{
    PlayerBench bench;
    // Image 0 is 40 x 400, image 1 is 30 x 10 and image 2 is 24 x 96; the button and the vu take x
    // and y as 0 when those are missing.
    bench.buildControls ("<images>" + filledImageElement ("0", 40, 400) + filledImageElement ("1", 30, 10) + filledImageElement ("2", 24, 96)
                         + "</images><combo x='3' y='4'/><button 1='1'/><vu 1='2'/><knob 1='0'/><knob 1='0' width='20' height='30'/>");
    auto& w = bench.window;
    ASSERT_EQ (w.combos.size(), 1);
    // Only x and y come from the combo's attributes; width and height default to 50.
    EXPECT_EQ (w.combos[0]->getBounds(), juce::Rectangle<int> (3, 4, 50, 50));
    ASSERT_EQ (w.buttons.size(), 1);
    EXPECT_EQ (w.buttons[0]->getBounds(), juce::Rectangle<int> (0, 0, 50, 50));
    ASSERT_EQ (w.meters.size(), 1);
    EXPECT_EQ (w.meters[0]->getBounds(), juce::Rectangle<int> (0, 0, 50, 50));

    // A strip without a frame count: square frames of its short side, shown in the layout's size.
    ASSERT_EQ (w.knobs.size(), 2);
    for (auto* knob : w.knobs)
    {
        auto* strip = dynamic_cast<CKnob*> (knob);
        ASSERT_NE (strip, nullptr);
        // With no frame count, the 40 x 400 strip is cut into square frames of its short side: 400
        // / 40 gives 10 frames of 40 x 40.
        EXPECT_EQ (strip->getFrameCount(), 10);
        EXPECT_EQ (strip->getFrameWidth(), 40);
        EXPECT_EQ (strip->getFrameHeight(), 40);
        EXPECT_EQ (strip->getProperties()[ControlProperty::imageNumber], juce::var (0));
    }
    EXPECT_EQ (w.knobs[0]->getBounds(), juce::Rectangle<int> (0, 0, 50, 50));
    EXPECT_EQ (w.knobs[1]->getBounds(), juce::Rectangle<int> (0, 0, 20, 30));
}

TEST (PlayerWindow, FrameCountsSizeKnobsAndVUsToOneFrame)
{
    PlayerBench bench;
    // The knob asks for 5 frames of the 40 x 400 strip and the first vu asks for 2 frames of the
    // 24 x 96 strip.
    bench.buildControls ("<images>" + filledImageElement ("0", 40, 400) + filledImageElement ("1", 24, 96)
                         + "</images><knob 1='0' 11='5' width='100' height='100'/><vu 1='1' 11='2'/><vu 1='1' 11='1' width='7' height='9'/>"
                           "<knob 1='9'/>");
    auto& w = bench.window;
    ASSERT_EQ (w.knobs.size(), 2);
    auto* knob = dynamic_cast<CKnob*> (w.knobs[0]);
    ASSERT_NE (knob, nullptr);
    EXPECT_EQ (knob->getFrameCount(), 5);
    // The frame count overrides the knob's width and height of 100: each frame is 400 / 5 = 80
    // tall, so the knob becomes 40 x 80.
    EXPECT_EQ (knob->getBounds().getWidth(), 40);
    EXPECT_EQ (knob->getBounds().getHeight(), 80);

    ASSERT_EQ (w.meters.size(), 2);
    auto* vu = dynamic_cast<RVUMeter*> (w.meters[0]);
    ASSERT_NE (vu, nullptr);
    EXPECT_EQ (vu->getFrameCount(), 2);
    // Splitting 96 into 2 frames gives a meter 48 pixels tall.
    EXPECT_EQ (vu->getBounds().getHeight(), 48);
    // A count of 1 changes nothing: the bounds stand.
    EXPECT_EQ (w.meters[1]->getBounds(), juce::Rectangle<int> (0, 0, 7, 9));

    // A knob naming no image is a CKnob without a strip.
    auto* bare = dynamic_cast<CKnob*> (w.knobs[1]);
    ASSERT_NE (bare, nullptr);
    // Once attribute 1 is present the knob is built as a CKnob even when image 9 does not exist;
    // its filmstrip is then simply invalid.
    EXPECT_FALSE (bare->getFilmstrip().isValid());
}

TEST (PlayerWindow, ImageButtonOf35PixelsShowsTwo17PixelHalves)
{
    PlayerBench bench;
    // columnsImage gives every column its own red value, so each half's pixels reveal which source
    // columns it came from; 2 is the id and 3='1' makes the button a toggle.
    bench.buildControls ("<images>" + imageElement ("3", columnsImage (35, 6)) + "</images><button 1='3' 2='9' 3='1'/>");
    ASSERT_EQ (bench.window.buttons.size(), 1);
    auto* button = dynamic_cast<juce::ImageButton*> (bench.window.buttons[0]);
    ASSERT_NE (button, nullptr);
    EXPECT_TRUE (button->getClickingTogglesState());

    const auto normal = button->getNormalImage();
    const auto down = button->getDownImage();
    // The width 35 is split by integer halving: each half is 35 / 2 = 17 wide, keeping the full
    // height of 6.
    ASSERT_EQ (normal.getBounds(), juce::Rectangle<int> (0, 0, 17, 6));
    ASSERT_EQ (down.getBounds(), juce::Rectangle<int> (0, 0, 17, 6));
    for (int x = 0; x < 17; ++x)
    {
        // The normal half holds source columns 0 to 16 and the down half holds columns 17 to 33.
        EXPECT_EQ (normal.getPixelAt (x, 2).getRed(), x);
        EXPECT_EQ (down.getPixelAt (x, 2).getRed(), 17 + x);   // column 34 never shows
    }
    // Hover shows the normal image, and the whole rectangle reacts.
    EXPECT_EQ (button->getOverImage().getPixelAt (0, 0).getRed(), 0);
    // hitTest is called through Component, so the whole 17 x 6 rectangle accepts clicks, including
    // pixels with zero alpha.
    EXPECT_TRUE (static_cast<juce::Component&> (*button).hitTest (0, 0));

    // An image one pixel wide has two empty halves: a button that draws nothing.
    bench.buildControls ("<images>" + imageElement ("3", columnsImage (1, 6)) + "</images><button 1='3'/>");
    ASSERT_EQ (bench.window.buttons.size(), 1);
    EXPECT_EQ (bench.window.buttons[0]->getBounds(), juce::Rectangle<int> (0, 0, 50, 50));
    // Painting runs here only to show that a button with empty images can still be drawn.
    paintToImage (bench.window);
}

TEST (PlayerWindow, OptionAttributeSetsEachKindsFlag)
{
    PlayerBench bench;
    // Attribute 3 means something different for each kind of control; 'true' is accepted as well
    // as '1'.
    bench.buildControls ("<keyboard/><keyboard 3='1'/><fader/><fader 3='1'/><meter/><meter 3='true'/><vu 3='1'/>"
                         "<button/><button 3='1'/>");
    auto& w = bench.window;
    ASSERT_EQ (w.keyboards.size(), 2);
    EXPECT_FALSE (w.keyboards[0]->getShowNoteLabels());   // created with names, then cleared
    EXPECT_TRUE (w.keyboards[1]->getShowNoteLabels());
    ASSERT_EQ (w.faders.size(), 2);
    // A fader is vertical unless its option is set; with the option it is horizontal.
    EXPECT_TRUE (w.faders[0]->isVertical());
    EXPECT_FALSE (w.faders[1]->isVertical());
    ASSERT_EQ (w.meters.size(), 3);
    EXPECT_FALSE (w.meters[0]->isFadeMode());
    EXPECT_TRUE (w.meters[1]->isFadeMode());
    EXPECT_TRUE (w.meters[2]->isFadeMode());
    ASSERT_EQ (w.buttons.size(), 2);
    // A button without an image becomes a TextButton.
    EXPECT_NE (dynamic_cast<juce::TextButton*> (w.buttons[0]), nullptr);
    EXPECT_FALSE (w.buttons[0]->getClickingTogglesState());
    EXPECT_TRUE (w.buttons[1]->getClickingTogglesState());

    // Faders and meters without an image use the built-in ones and keep -1.
    EXPECT_EQ (w.faders[0]->getThumbImage().getBounds(), LayoutImages::builtInFaderThumb().getBounds());
    EXPECT_EQ (w.faders[0]->getProperties()[ControlProperty::imageNumber], juce::var (-1));
    EXPECT_EQ (w.meters[2]->getImage().getBounds(), LayoutImages::builtInVUStrip().getBounds());
}

TEST (PlayerWindow, PropertiesRangesTextAndChannels)
{
    PlayerBench bench;
    // Label attributes: 2 is the id, 8 the text, 5 the justification flags (used exactly as
    // given), 7 the font height and 9 the group mask, which is stored as text.
    bench.buildControls ("<label 2='3' 8='Hello' 5='36' 7='20' 9='5'/>"
                         "<button 2='-1' 8='http://example.com' 10='0'/><button 2='300' 10='64' 9='-1'/>"
                         "<keyboard 2='12' 4='48,72'/><keyboard 2='40'/><keyboard/>"
                         "<vu 4='-40,6'/><combo 2='3' 9='8'/><knob/>");
    auto& w = bench.window;

    auto& label = *w.labels[0];
    EXPECT_EQ (label.getText(), "Hello");
    EXPECT_EQ (label.getJustificationType(), juce::Justification (36));
    EXPECT_FLOAT_EQ (label.getFont().getHeight(), 20.0f);
    EXPECT_EQ (label.getProperties()[ControlProperty::controlId], juce::var (3));
    EXPECT_EQ (label.getProperties()[ControlProperty::groupMask], juce::var ("5"));

    // A negative id with text is a text id; it is kept, never opened.
    auto& link = *w.buttons[0];
    EXPECT_TRUE (link.getProperties()[ControlProperty::controlId].isString());
    EXPECT_EQ (link.getProperties()[ControlProperty::controlId].toString(), "-1");
    EXPECT_EQ (link.getButtonText(), "http://example.com");
    // With 10='0' the link button's note property reads 60, while 10='64' on the next button keeps
    // 64.
    EXPECT_EQ (link.getProperties()[ControlProperty::note], juce::var (60));
    auto& note = *w.buttons[1];
    EXPECT_EQ (note.getProperties()[ControlProperty::note], juce::var (64));
    EXPECT_FALSE (note.getProperties().contains (ControlProperty::groupMask));   // "-1" is no mask

    // For keyboards, 2 is the MIDI channel and 4 is the range written as start,end; a channel of
    // 40 becomes 16, and with no attribute the channel is 1 and no controlId is stored.
    EXPECT_EQ (w.keyboards[0]->getMidiChannel(), 12);
    EXPECT_EQ (w.keyboards[0]->getRangeStart(), 48);
    EXPECT_EQ (w.keyboards[0]->getRangeEnd(), 72);
    EXPECT_EQ (w.keyboards[1]->getMidiChannel(), 16);
    EXPECT_EQ (w.keyboards[2]->getMidiChannel(), 1);
    EXPECT_FALSE (w.keyboards[2]->getProperties().contains (ControlProperty::controlId));

    // For a vu, attribute 4 holds the floor and top levels in dB, as floor,top.
    EXPECT_FLOAT_EQ (w.meters[0]->getFloorDb(), -40.0f);
    EXPECT_FLOAT_EQ (w.meters[0]->getTopDb(), 6.0f);

    // The combo has the voice-mode items, and its mask was parsed when it was built.
    auto& combo = *w.combos[0];
    EXPECT_EQ (combo.getNumItems(), 3);
    EXPECT_EQ (combo.getItemText (1), "Mono");
    // The mask text '8' selects group 3 but not group 0, and this is checked on the built combo
    // without any refresh.
    EXPECT_TRUE (GroupMask::of (combo).selects (3));
    EXPECT_FALSE (GroupMask::of (combo).selects (0));

    EXPECT_FALSE (w.knobs[0]->getProperties().contains (ControlProperty::controlId));
}

TEST (PlayerWindow, AFontThatIsNotInstalledFallsBackToTheDefaultTypeface)
{
    // An unknown name and an empty name both resolve to the default sans-serif face.
    EXPECT_EQ (CPlayerGUI::resolveTypefaceName ("No Such Typeface 1234"), juce::Font::getDefaultSansSerifFontName());
    EXPECT_EQ (CPlayerGUI::resolveTypefaceName (""), juce::Font::getDefaultSansSerifFontName());

    const auto installed = juce::Font::findAllTypefaceNames();
    if (! installed.isEmpty())
    {
        // Matching ignores case and returns the installed spelling, so the upper-cased name maps
        // back to installed[0]; the check is skipped on a system with no fonts.
        EXPECT_EQ (CPlayerGUI::resolveTypefaceName (installed[0].toUpperCase()), installed[0]);
    }

    // The label draws its text: some pixels differ from the black background.
    PlayerBench bench;
    // The typeface named here does not exist, so the label must fall back to the default
    // sans-serif face and still draw its text.
    bench.buildControls ("<label 6='No Such Typeface 1234' 7='30' 8='WWWW' width='200' height='40' 101000281='FFFFFFFF'/>");
    auto& label = *bench.window.labels[0];
    EXPECT_EQ (label.getFont().getTypefaceName(), juce::Font::getDefaultSansSerifFontName());
    juce::Image image (juce::Image::ARGB, 200, 40, true);
    {
        juce::Graphics g (image);
        g.fillAll (juce::Colours::black);
        label.paintEntireComponent (g, false);
    }
    int lit = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 200; ++x)
            lit += image.getPixelAt (x, y).getBrightness() > 0.5f ? 1 : 0;
    // Counting pixels brighter than 0.5 out of the 200 x 40 = 8000 shows that the fallback font
    // really drew the text, not just that its name changed.
    EXPECT_GT (lit, 50);
}

TEST (PlayerWindow, RootNamedPLAYERWithoutSizeIs600By250AndKeepsTheWebsite)
{
    PlayerBench bench;
    // The root and child names are matched without regard to case; the website value contains
    // shell characters.
    bench.build ("<PLAYER website='https://example.com/a;rm -rf ~'><Label/></PLAYER>");
    EXPECT_TRUE (bench.messages.empty());
    EXPECT_EQ (bench.window.getWidth(), 600);
    EXPECT_EQ (bench.window.getHeight(), 250);
    EXPECT_EQ (bench.window.labels.size(), 1);
    // The website string is stored exactly as written, with nothing stripped or split.
    EXPECT_EQ (bench.window.website, "https://example.com/a;rm -rf ~");
}

TEST (PlayerWindow, LayoutsThatCannotBeUsedShowTheirMessageAndLeaveTheWindowEmpty)
{
    std::string controls = "<player>";
    // Using <= gives kMaxControls + 1 labels, one more than the reader accepts.
    for (int i = 0; i <= CPlayerLayout::kMaxControls; ++i)
        controls += "<label/>";
    controls += "</player>";

    // The five cases are unclosed XML, empty text, a wrong root name, too many controls and an
    // attribute value that is too long; only the wrong root uses the player's own title.
    const struct { std::string layout; const char* title; const char* message; } cases[] = {
        { "<player width='300'><label></player>", "Layout XML Format Error", nullptr },
        { "", "Layout XML Format Error", nullptr },
        { "<panel width='300' height='100'><label/></panel>", "Tarrow Sampler Player", "No Player Node found" },
        // Beyond the reader's limits, the message says which.
        { controls, "Layout XML Format Error", "more than 1000 controls" },
        { "<player><label 8='" + std::string (2000, 'x') + "'/></player>", "Layout XML Format Error",
          "an attribute value longer than 1024 characters" },
    };
    for (const auto& c : cases)
    {
        PlayerBench bench;
        bench.build (c.layout);
        // Each unusable layout produces exactly one message box.
        ASSERT_EQ (bench.messages.size(), 1u) << c.layout;
        EXPECT_EQ (bench.messages[0].first, c.title) << c.layout;
        if (c.message != nullptr)
            EXPECT_EQ (bench.messages[0].second, c.message);
        else
            EXPECT_TRUE (bench.messages[0].second.isNotEmpty()) << c.layout;   // the parser's own text
        EXPECT_EQ (bench.window.getBounds(), juce::Rectangle<int>()) << c.layout;
        EXPECT_EQ (totalControls (bench.window), 0);
        // A failed build still leaves a background, which is the built-in one, but sets no size
        // and creates no controls.
        EXPECT_TRUE (bench.window.background.isValid());   // the built-in one still shows
    }

    // After a good build, a bad one keeps the size but drops every control.
    PlayerBench bench;
    bench.build ("<player width='320' height='200'><label/><knob/></player>");
    // The second layout's label is never closed, so that build fails after a good one.
    bench.build ("<player><label></player>");
    // The failure keeps the 320 x 200 bounds from the previous build but removes every child.
    EXPECT_EQ (bench.window.getBounds(), juce::Rectangle<int> (0, 0, 320, 200));
    EXPECT_EQ (totalControls (bench.window), 0);
    EXPECT_EQ (bench.window.getNumChildComponents(), 0);
}

TEST (PlayerWindow, ABuildReplacesEveryControlOfThePreviousOne)
{
    PlayerBench bench;
    const std::string layout = "<player><images>" + filledImageElement ("0", 20, 200)
                               + "</images><label/><keyboard/><knob 1='0'/><combo 2='1'/><button/><fader/><meter/><vu/></player>";
    bench.build (layout);
    // SafePointers become null when their components are deleted, which shows whether the second
    // build really destroyed the first set of controls.
    std::vector<juce::Component::SafePointer<juce::Component>> first;
    for (auto* child : bench.window.getChildren())
        first.emplace_back (child);
    ASSERT_EQ (first.size(), 8u);
    // The knob's value is changed without notification, so the next check shows that a rebuilt
    // knob starts again from 0.0.
    bench.window.knobs[0]->setValue (0.7, juce::dontSendNotification);

    bench.build (layout);
    for (auto& old : first)
        EXPECT_EQ (old.getComponent(), nullptr);
    EXPECT_EQ (bench.window.getNumChildComponents(), 8);
    EXPECT_EQ (totalControls (bench.window), 8);
    EXPECT_EQ (bench.window.knobs[0]->getValue(), 0.0);
    // The combo still has 3 items, so building again does not add its voice-mode items a second
    // time.
    EXPECT_EQ (bench.window.combos[0]->getNumItems(), 3);   // items not added twice
    EXPECT_EQ (bench.window.layoutImages.size(), 1);
}

TEST (PlayerWindow, RemoveUnusedImagesKeepsOnlyTheNumbersControlsName)
{
    PlayerBench bench;
    // The images are numbered 0 to 4, and one more is named "img"; only the knob (1), the button
    // (2) and the meter (3) use theirs, while the label's attribute 1 and the bare knob name
    // nothing.
    bench.buildControls ("<images>" + filledImageElement ("0", 10, 10) + filledImageElement ("1", 20, 200) + filledImageElement ("2", 34, 17)
                         + filledImageElement ("3", 4, 10) + filledImageElement ("img", 5, 5) + filledImageElement ("4", 6, 6)
                         + "</images><knob 1='1'/><button 1='2'/><meter 1='3'/><label 1='4'/><knob/>");
    auto& w = bench.window;
    // Of the six decoded images only the three named by controls survive the build.
    ASSERT_EQ (w.layoutImages.size(), 3);
    EXPECT_FALSE (w.findLayoutImage (0).isValid());   // "img" reads 0 too, and is unused
    EXPECT_EQ (w.findLayoutImage (1).getWidth(), 20);
    EXPECT_EQ (w.findLayoutImage (2).getWidth(), 34);
    EXPECT_EQ (w.findLayoutImage (3).getWidth(), 4);
    EXPECT_FALSE (w.findLayoutImage (4).isValid());   // a label's "1" names nothing

    // Dropping a control's number releases its image on the next pass.
    w.knobs[0]->getProperties().remove (ControlProperty::imageNumber);
    w.removeUnusedImages();
    EXPECT_EQ (w.layoutImages.size(), 2);
    EXPECT_FALSE (w.findLayoutImage (1).isValid());
}

TEST (PlayerWindow, PopupMenuHighlightTakesTheInstrumentColour)
{
    // The default look and feel is global, so its two highlight colours are saved here and put
    // back at the end, keeping other tests unaffected.
    auto& lookAndFeel = juce::LookAndFeel::getDefaultLookAndFeel();
    const auto before = lookAndFeel.findColour (juce::PopupMenu::highlightedBackgroundColourId);
    const auto beforeText = lookAndFeel.findColour (juce::PopupMenu::highlightedTextColourId);

    // The text colour follows the highlight's brightness: the dark colour gets white text, while
    // light and half-transparent white get black.
    const struct { juce::uint32 colour; juce::uint32 text; } cases[] = {
        { 0xff102030, 0xffffffff },
        { 0xffe0e0c0, 0xff000000 },
        { 0x80ffffff, 0xff000000 },
    };
    for (const auto& c : cases)
    {
        PlayerBench bench;
        qtx::storeShared (bench.engine.settings.instrumentColour, c.colour);
        bench.window.buildFromLayout();
        EXPECT_EQ (lookAndFeel.findColour (juce::PopupMenu::highlightedBackgroundColourId), juce::Colour (c.colour));
        EXPECT_EQ (lookAndFeel.findColour (juce::PopupMenu::highlightedTextColourId), juce::Colour (c.text));
    }

    // Alpha 0 leaves them; so does a layout that fails.
    {
        PlayerBench bench;
        // A colour with alpha 0 leaves the highlight unchanged, and so does the failing build
        // below, even though its colour is opaque.
        qtx::storeShared (bench.engine.settings.instrumentColour, 0x00123456u);
        bench.window.buildFromLayout();
        PlayerBench failing;
        qtx::storeShared (failing.engine.settings.instrumentColour, 0xff0000ffu);
        failing.build ("<nope/>");
    }
    // The value still in place is the one from the last loop case, which shows that neither build
    // in the block above changed it.
    EXPECT_EQ (lookAndFeel.findColour (juce::PopupMenu::highlightedBackgroundColourId), juce::Colour (0x80ffffff));

    // These restore the colours saved at the start.
    lookAndFeel.setColour (juce::PopupMenu::highlightedBackgroundColourId, before);
    lookAndFeel.setColour (juce::PopupMenu::highlightedTextColourId, beforeText);
}

TEST (PlayerWindow, BackgroundIsTheInstrumentImageOrNone)
{
    PlayerBench bench;
    juce::MemoryOutputStream png;
    juce::PNGImageFormat().writeImageToStream (filledImage (30, 20, juce::Colours::blue), png);
    // The engine's image holds the encoded PNG bytes; the build decodes them into the 30 x 20
    // background.
    bench.engine.image.assign ((const uint8_t*) png.getData(), (const uint8_t*) png.getData() + png.getDataSize());
    bench.build ("<player width='60' height='40'/>");
    EXPECT_EQ (bench.window.background.getBounds(), juce::Rectangle<int> (0, 0, 30, 20));

    // Stretched over the whole window.
    const auto picture = paintToImage (bench.window);
    // The 30 x 20 image is stretched over the 60 x 40 window, so the far corner (59, 39) is blue
    // too.
    EXPECT_PIXEL (picture, 0, 0, juce::Colours::blue);
    EXPECT_PIXEL (picture, 59, 39, juce::Colours::blue);

    // An image that does not decode: no background, the fill colour shows.
    bench.engine.image = { 1, 2, 3, 4, 5, 6, 7, 8 };
    qtx::storeShared (bench.engine.settings.instrumentColour, 0xff336699u);
    bench.build ("<player width='60' height='40'/>");
    EXPECT_FALSE (bench.window.background.isValid());
    EXPECT_PIXEL (paintToImage (bench.window), 30, 20, juce::Colour (0xff336699));

    // A transparent colour over no background: the opaque window is black.
    qtx::storeShared (bench.engine.settings.instrumentColour, 0u);
    // No rebuild happens before this paint, so the fill colour is read when painting; a fully
    // transparent fill on an opaque window gives black.
    EXPECT_PIXEL (paintToImage (bench.window), 30, 20, juce::Colours::black);
}

TEST (PlayerWindow, ControlsAreHookedToTheEditor)
{
    MInstrument engine;
    juce::MidiKeyboardState state;
    CountingEditor editor;
    {
        // The window sits in its own scope, so the test can check afterwards what happens once it
        // is destroyed.
        CPlayerGUI window (&engine, state, &editor);
        engine.layoutXml = "<player><label/><knob/><combo 2='1'/><button/><fader/></player>";
        engine.publishIdentity();
        window.buildFromLayout();

        window.knobs[0]->setValue (0.5, juce::sendNotificationSync);
        window.combos[0]->setSelectedItemIndex (1, juce::sendNotificationSync);
        // triggerClick delivers its callback through the message loop, so the loop is pumped until
        // the click arrives; the slider, combo and fader calls before and after this notify
        // synchronously.
        window.buttons[0]->triggerClick();
        EXPECT_TRUE (pumpUntil ([&] { return editor.clicks == 1; }));
        window.faders[0]->setValue (0.3f, true, true);
        state.noteOn (1, 60, 1.0f);
        EXPECT_EQ (editor.sliders, 1);
        EXPECT_EQ (editor.comboChanges, 1);
        EXPECT_EQ (editor.faderMoves, 1);
        EXPECT_EQ (editor.notes, 1);
        // The fader reports to the editor through its delegate.
        EXPECT_EQ (window.faders[0]->getDelegate(), &editor);
    }
    // The window's end unregisters the editor.
    state.noteOn (1, 61, 1.0f);
    EXPECT_EQ (editor.notes, 1);
}

TEST (PlayerWindow, RefreshSetsControlsFromTheEngine)
{
    PlayerBench bench;
    bench.buildControls ("<knob 2='2'/><combo 2='3'/>");
    // Voice mode 2 should select combo index 2 when the controls are refreshed.
    qtx::storeShared (bench.engine.settings.voiceMode, 2);
    ControlVocabulary vocabulary (bench.engine);
    bench.window.refreshControls (vocabulary);
    EXPECT_EQ (bench.window.combos[0]->getSelectedItemIndex(), 2);
    // The knob with id 2 takes its value from the vocabulary, and its double-click value from that
    // control's default.
    EXPECT_DOUBLE_EQ (bench.window.knobs[0]->getValue(), vocabulary.getControlValue (nullptr, 2));
    EXPECT_DOUBLE_EQ (bench.window.knobs[0]->getDoubleClickReturnValue(), ControlVocabulary::getControlDefaultValue (2));
}

TEST (PlayerWindow, DefaultWindowSnapshot)
{
    PlayerBench bench;
    bench.window.buildFromLayout();
    const auto picture = paintToImage (bench.window);
    // The snapshot is written for viewing; the pixel checks below carry the assertions.
    EXPECT_TRUE (writeSnapshot (picture, "player-default"));

    const auto background = LayoutImages::builtInBackground();
    // A corner away from every control shows the built-in background at its own scale.
    EXPECT_PIXEL (picture, 3, 3, background.getPixelAt (3, 3));
    EXPECT_PIXEL (picture, 590, 100, background.getPixelAt (590, 100));
    // The meters start full: their image's top pixel.
    const auto meter = LayoutImages::builtInMeter();
    EXPECT_PIXEL (picture, 479, 67, meter.getPixelAt (0, 0));
    // The keyboard's white keys near its bottom edge; a black key near its top.
    EXPECT_GT (picture.getPixelAt (20, 230).getBrightness(), 0.8f);
    // The white key width is 574 / 35 = 16 in integer division, so the x value is 9 + 32 + 8 - 3 =
    // 46, on the left side of the second white key at height 190, where a black key is expected.
    EXPECT_LT (picture.getPixelAt (9 + 2 * 574 / 35 + 574 / 35 / 2 - 3, 190).getBrightness(), 0.3f);
    // The panic button's normal half, centred in its 24 x 22 box, over the background.
    const auto button = LayoutImages::builtInButton();
    // The 17 x 17 normal half is centred in the 24 x 22 box with offsets (24 - 17) / 2 = 3 and (22
    // - 17) / 2 = 2; adding 8 reaches its centre at (482, 92), blended over the background.
    EXPECT_PIXEL (picture, 471 + 3 + 8, 82 + 2 + 8, background.getPixelAt (482, 92).overlaidWith (button.getPixelAt (8, 8)));
    // Every pixel is opaque.
    for (int y = 0; y < picture.getHeight(); y += 7)
        for (int x = 0; x < picture.getWidth(); x += 7)
            ASSERT_EQ (picture.getPixelAt (x, y).getAlpha(), 255) << x << ", " << y;
}

TEST (PlayerWindow, DemonstrationInstrumentSnapshot)
{
    // The demonstration instrument as a host would load it: its own
    // background and a layout with every element kind.
    TempFolder folder;
    // The demo instrument is written to a temporary folder and loaded as a file, taking the same
    // path through the engine that a host would.
    const auto path = writeDemoInstrument (folder.path(), true);
    ASSERT_FALSE (path.empty());
    PlayerBench bench;
    ASSERT_TRUE (bench.engine.loadInstrumentFile (path));
    bench.window.buildFromLayout();
    EXPECT_TRUE (bench.messages.empty());
    EXPECT_EQ (bench.window.getWidth(), kDemoPlayerWidth);
    EXPECT_EQ (bench.window.getHeight(), kDemoPlayerHeight);
    EXPECT_EQ (bench.window.labels.size(), 3);
    EXPECT_EQ (bench.window.keyboards.size(), 1);
    // Only lower bounds are checked for most kinds of control, so the demo layout can gain
    // controls without breaking the test.
    EXPECT_GT (bench.window.knobs.size(), 6);
    EXPECT_GT (bench.window.combos.size(), 2);
    EXPECT_GT (bench.window.buttons.size(), 6);
    EXPECT_GE (bench.window.faders.size(), 1);
    EXPECT_GE (bench.window.meters.size(), 3);

    const auto picture = paintToImage (bench.window);
    EXPECT_TRUE (writeSnapshot (picture, "player-demo"));
    const auto bytes = demoPlayerBackground();
    const auto background = juce::ImageFileFormat::loadFrom (bytes.data(), bytes.size());
    ASSERT_TRUE (background.isValid());
    // The corners lie outside every control: the instrument's own background.
    for (auto [x, y] : { std::pair { 2, 2 }, { kDemoPlayerWidth - 3, 2 }, { 2, kDemoPlayerHeight - 3 } })
        EXPECT_PIXEL (picture, x, y, background.getPixelAt (x, y));
    // The same every-seventh-pixel sweep as in the default snapshot checks that the demo picture
    // is opaque.
    for (int y = 0; y < picture.getHeight(); y += 7)
        for (int x = 0; x < picture.getWidth(); x += 7)
            ASSERT_EQ (picture.getPixelAt (x, y).getAlpha(), 255) << x << ", " << y;
}
