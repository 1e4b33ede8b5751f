// The demonstration instrument's player: its layout reads, holds every
// element kind on the right control ids, and every picture it names decodes
// at the size its control needs; in the editor, as a musician sees it, the
// combos show their items whole, the fader's thumb rests inside its slot and
// the load button asks for an instrument file.

#include "editor/CQTVGUI.h"
#include "editor/player/CPlayerLayout.h"
#include "editor/player/ControlIds.h"
#include "editor/widgets/RFader.h"
#include "tests/editor/MouseEvents.h"
#include "tests/editor/Snapshot.h"
#include "tests/juce/MessageLoop.h"
#include "tests/processor/ProcessorTestSupport.h"
#include "tests/support/DemoImageData.h"
#include "tests/support/DemoInstrument.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace
{
using K = LayoutControlKind;

const CPlayerLayout& demoLayout()
{
    static const CPlayerLayout layout = CPlayerLayout::read (qtx::test::makeDemoPlayerLayout());
    return layout;
}

int idOf (const LayoutControl& c)
{
    return c.controlId.isInt() ? (int) c.controlId : -1;
}

std::vector<const LayoutControl*> controlsOf (K kind)
{
    std::vector<const LayoutControl*> out;
    for (const auto& c : demoLayout().getControls())
        if (c.kind == kind)
            out.push_back (&c);
    return out;
}

std::multiset<int> idsOf (K kind)
{
    std::multiset<int> ids;
    for (const auto* c : controlsOf (kind))
        ids.insert (idOf (*c));
    return ids;
}
} // namespace

TEST (DemoPlayerLayout, ReadsAsAPlayerOfTheBackgroundsSize)
{
    const auto& layout = demoLayout();
    ASSERT_TRUE (layout.isValid()) << layout.getError();
    EXPECT_EQ (layout.getWidth(), qtx::test::kDemoPlayerWidth);
    EXPECT_EQ (layout.getHeight(), qtx::test::kDemoPlayerHeight);

    const auto background = qtx::test::demoPlayerBackground();
    const auto image = juce::ImageFileFormat::loadFrom (background.data(), background.size());
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getBounds(), juce::Rectangle<int> (0, 0, layout.getWidth(), layout.getHeight()));
}

TEST (DemoPlayerLayout, HoldsEveryElementKindOnItsControlIds)
{
    using namespace ControlId;
    EXPECT_EQ (idsOf (K::label), (std::multiset<int> { labelInstrumentName, labelGroupName, labelActiveGroups }));
    EXPECT_EQ (idsOf (K::knob), (std::multiset<int> { knobGain, knobPan, knobGroupTune, knobFilterCutoff, knobDelayTime,
                                                      knobDelayFeedback, knobDelayMix, knobChorusMix, knobReverbSize,
                                                      knobReverbMix }));
    EXPECT_EQ (idsOf (K::combo), (std::multiset<int> { comboInterpolation, comboVoiceMode, comboDelaySyncLeft,
                                                       comboDelaySyncRight }));
    EXPECT_EQ (idsOf (K::button), (std::multiset<int> { buttonPanic, buttonLoadInstrument, buttonNote, buttonNote, buttonNote,
                                                        buttonGroupActive, buttonGroupActive, buttonDelayEnable,
                                                        buttonChorusEnable, buttonReverbEnable }));
    EXPECT_EQ (idsOf (K::fader), (std::multiset<int> { knobGroupGain }));
    EXPECT_EQ (idsOf (K::meter), (std::multiset<int> { 1, 2 }));
    EXPECT_EQ (idsOf (K::vu), (std::multiset<int> { 1 }));

    const auto keyboards = controlsOf (K::keyboard);
    ASSERT_EQ (keyboards.size(), 1u);
    EXPECT_EQ (keyboards[0]->midiChannel, 1);
    EXPECT_EQ (*keyboards[0]->keyRange(), (LayoutValues::Pair { 36, 96 }));
    EXPECT_TRUE (keyboards[0]->optionFlag);

    // Labels take their text from the engine, never from the layout.
    for (const auto* c : controlsOf (K::label))
        EXPECT_TRUE (c->text.isEmpty()) << idOf (*c);
}

TEST (DemoPlayerLayout, ButtonsAndGroupControlsCarryTheirOptions)
{
    using namespace ControlId;
    std::set<int> notes;
    std::set<juce::String> groupSwitchMasks;
    for (const auto* c : controlsOf (K::button))
    {
        const int id = idOf (*c);
        // Every button is an image button; switches toggle, the others do not.
        EXPECT_GE (c->imageIndex, 0) << id;
        EXPECT_EQ (c->optionFlag, id != buttonPanic && id != buttonNote && id != buttonLoadInstrument) << id;
        if (id == buttonNote)
            notes.insert (c->noteNumber.value_or (-1));
        else
            EXPECT_FALSE (c->noteNumber.has_value()) << id;
        if (id == buttonGroupActive)
            groupSwitchMasks.insert (c->groupMaskText);
    }
    EXPECT_EQ (notes, (std::set<int> { 48, 60, 72 }));
    // One switch for "Body" (group 0), one for "Air" (group 1).
    EXPECT_EQ (groupSwitchMasks, (std::set<juce::String> { "1", "2" }));

    const auto fader = controlsOf (K::fader).front();
    EXPECT_EQ (fader->groupMask.toInteger(), 2);
    for (const auto* c : controlsOf (K::knob))
        EXPECT_EQ (c->hasGroupMask(), idOf (*c) == knobGroupTune) << idOf (*c);
}

TEST (DemoPlayerLayout, EveryImageDecodesAtTheSizeItsControlNeeds)
{
    const auto& layout = demoLayout();
    const auto& files = qtx::test::demo_images::files();
    ASSERT_EQ (layout.getImages().size(), files.size() - 1);
    for (size_t i = 0; i < layout.getImages().size(); ++i)
    {
        const auto& image = layout.getImages()[i];
        EXPECT_EQ (image.number, (int) i);
        // The base64 form carries each file unchanged.
        const auto direct = juce::ImageFileFormat::loadFrom (files[i + 1].data, files[i + 1].size);
        ASSERT_TRUE (image.image.isValid()) << files[i + 1].name;
        EXPECT_EQ (image.image.getBounds(), direct.getBounds()) << files[i + 1].name;
    }

    // What each kind takes from its image: a knob or vu one frame of its strip,
    // a button two halves of its size, a meter its size.
    for (const auto& c : layout.getControls())
    {
        const auto image = layout.imageFor (c);
        const int id = idOf (c);
        switch (c.kind)
        {
            case K::knob:
                ASSERT_TRUE (image.isValid()) << id;
                EXPECT_EQ (c.frameCount, 64) << id;
                EXPECT_EQ (image.getHeight(), image.getWidth() * c.frameCount) << id;
                break;
            case K::vu:
                ASSERT_TRUE (image.isValid());
                EXPECT_EQ (c.frameCount, 48);
                EXPECT_EQ (image.getHeight() % c.frameCount, 0);
                EXPECT_EQ (image.getWidth(), 104);
                EXPECT_EQ (image.getHeight() / c.frameCount, 64);
                break;
            case K::button:
                ASSERT_TRUE (image.isValid()) << id;
                EXPECT_EQ (image.getWidth(), c.bounds.getWidth() * 2) << id;
                EXPECT_EQ (image.getHeight(), c.bounds.getHeight()) << id;
                break;
            case K::meter:
                EXPECT_EQ (image.getBounds(), c.bounds.withZeroOrigin()) << id;
                break;
            case K::fader:
                EXPECT_EQ (image.getWidth(), c.bounds.getWidth());
                EXPECT_LT (image.getHeight(), c.bounds.getHeight());
                break;
            case K::label:
            case K::keyboard:
            case K::combo:
                break;
        }
        // No control falls back to a built-in picture: each names its own.
        if (c.imageIndex >= 0)
        {
            EXPECT_TRUE (layout.findImage (c.imageIndex, c.imagesBefore).isValid()) << id;
        }
    }
}

TEST (DemoPlayerLayout, ControlsLieInsideTheWindowWithoutOverlapping)
{
    const auto& layout = demoLayout();
    const juce::Rectangle<int> window (0, 0, layout.getWidth(), layout.getHeight());
    std::vector<juce::Rectangle<int>> placed;
    for (const auto& c : layout.getControls())
    {
        auto bounds = c.bounds;
        // A strip's frame size replaces the layout's size.
        if ((c.kind == K::knob || c.kind == K::vu) && c.frameCount > 1)
        {
            const auto image = layout.imageFor (c);
            bounds.setSize (image.getWidth(), image.getHeight() / c.frameCount);
        }
        EXPECT_TRUE (window.contains (bounds)) << c.elementName << " " << idOf (c);
        for (const auto& other : placed)
            EXPECT_FALSE (bounds.intersects (other)) << c.elementName << " " << idOf (c) << " " << bounds.toString();
        placed.push_back (bounds);
    }
}

TEST (DemoPlayerLayout, MemoryBlockBase64MatchesTheFrameworks)
{
    for (const size_t size : { 0, 1, 2, 3, 4, 5, 17, 300 })
    {
        std::vector<uint8_t> bytes (size);
        for (size_t i = 0; i < size; ++i)
            bytes[i] = (uint8_t) (i * 37 + 11);
        const juce::MemoryBlock block (bytes.data(), size);
        EXPECT_EQ (qtx::test::toMemoryBlockBase64 (bytes.data(), size), block.toBase64Encoding().toStdString()) << size;
    }
}

//==============================================================================
namespace
{
using namespace qtx::test;

/** The demonstration instrument loaded in a processor, its editor open. */
struct DemoPlayerInTheEditor : ProcessorFolderTest
{
    void SetUp() override
    {
        ProcessorFolderTest::SetUp();
        writeDemoInstruments (root);
        processor = makeProcessor (root);
        processor->messageBox = [] (const juce::String&, const juce::String&) {};
        ASSERT_TRUE (waitForLoad (*processor));
        ASSERT_TRUE (pumpUntil ([this] { return processor->loaderThread.getNumJobs() == 0; }));

        gui = dynamic_cast<CQTVGUI*> (processor->createEditorIfNeeded());
        ASSERT_NE (gui, nullptr);
        ASSERT_NE (gui->getPlayer(), nullptr);
        gui->getPlayer()->showMessageBox = [] (const juce::String&, const juce::String&) {};
        ASSERT_TRUE (pumpUntil ([this] { return gui->getPlayer()->getWidth() == kDemoPlayerWidth; }));
    }

    void TearDown() override
    {
        delete gui;
        processor.reset();
        ProcessorFolderTest::TearDown();
    }

    CPlayerGUI& player() { return *gui->getPlayer(); }

    /** The player's first control of a kind with this id. */
    template <typename List>
    auto* find (List& list, int id)
    {
        for (auto* control : list)
            if (control->getProperties()[ControlProperty::controlId] == juce::var (id))
                return control;
        ADD_FAILURE() << "no control " << id;
        return static_cast<decltype (list.getFirst())> (nullptr);
    }

    std::unique_ptr<CQTV> processor;
    CQTVGUI* gui = nullptr;
};

/** Dark enough to be the black of a slot, not the panel around it. */
::testing::AssertionResult slotBlack (juce::Colour c)
{
    if (c.getAlpha() == 255 && c.getRed() <= 16 && c.getGreen() <= 16 && c.getBlue() <= 16)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel 0x" << c.toString() << " is not the slot's black";
}
} // namespace

TEST_F (DemoPlayerInTheEditor, EveryComboShowsItsLongestItemWhole)
{
    // The combo's text is the label inside it, in the font and border the
    // look-and-feel gives it; an item wider than that area is squeezed, then
    // cut with an ellipsis.
    ASSERT_EQ (player().combos.size(), 4);
    for (auto* combo : player().combos)
    {
        const int id = combo->getProperties()[ControlProperty::controlId];
        juce::Label* text = nullptr;
        for (auto* child : combo->getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                text = label;
        ASSERT_NE (text, nullptr) << id;
        auto* look = dynamic_cast<juce::Label::LookAndFeelMethods*> (&text->getLookAndFeel());
        ASSERT_NE (look, nullptr);
        const auto area = look->getLabelBorderSize (*text).subtractedFrom (text->getLocalBounds());
        const auto font = look->getLabelFont (*text);
        ASSERT_GT (combo->getNumItems(), 2) << id;
        for (int i = 0; i < combo->getNumItems(); ++i)
            EXPECT_LE (font.getStringWidthFloat (combo->getItemText (i)), (float) area.getWidth())
                << "combo " << id << ": \"" << combo->getItemText (i) << "\" in " << area.getWidth() << " pixels";
    }

    // The picture a musician sees with the longest tempo division chosen on both sides.
    find (player().combos, ControlId::comboDelaySyncLeft)->setSelectedItemIndex (13, juce::dontSendNotification);
    find (player().combos, ControlId::comboDelaySyncRight)->setSelectedItemIndex (12, juce::dontSendNotification);
    const auto picture = paintToImage (*gui);
    EXPECT_TRUE (writeSnapshot (picture, "demo-player-in-editor"));
    EXPECT_TRUE (writeSnapshot (enlarged (picture.getClippedImage ({ 262, 132, 210, 136 }), 3), "demo-delay-sync"));
}

TEST_F (DemoPlayerInTheEditor, TheFaderThumbRestsInsideItsSlotAtBothEnds)
{
    auto* fader = find (player().faders, ControlId::knobGroupGain);
    ASSERT_NE (fader, nullptr);
    const int thumbHeight = fader->getThumbImage().getHeight();
    ASSERT_GT (thumbHeight, 0);
    // The slot runs down the fader's middle.
    const int x = fader->getX() + fader->getWidth() / 2;
    for (const float value : { 1.0f, 0.0f })
    {
        SCOPED_TRACE (value);
        fader->setValue (value, true, false);
        const auto picture = paintToImage (*gui);
        EXPECT_TRUE (writeSnapshot (enlarged (picture.getClippedImage (fader->getBounds().expanded (14, 10)), 4),
                                    value > 0.5f ? "demo-fader-at-1" : "demo-fader-at-0"));
        const int top = fader->getY() + fader->getThumbOffset();
        const int bottom = top + thumbHeight; // first row below the thumb
        // The cap is drawn here, light on the dark slot.
        EXPECT_GT (picture.getPixelAt (x, top + 3).getBrightness(), 0.5f);
        // The slot goes on past the cap's end, whichever end it rests at.
        for (const int y : value > 0.5f ? std::vector<int> { top - 1, top - 2 } : std::vector<int> { bottom, bottom + 1 })
            EXPECT_TRUE (slotBlack (picture.getPixelAt (x, y))) << "at (" << x << ", " << y << ")";
    }
}

TEST_F (DemoPlayerInTheEditor, TheLoadButtonAsksForAnInstrumentFileAndLoadsIt)
{
    auto* load = dynamic_cast<juce::ImageButton*> (find (player().buttons, ControlId::buttonLoadInstrument));
    ASSERT_NE (load, nullptr);
    // Its own picture: the folder in the accent colour on the dark button.
    const auto picture = paintToImage (*gui);
    EXPECT_TRUE (writeSnapshot (enlarged (picture.getClippedImage (load->getBounds().expanded (4)), 6), "demo-load-button"));
    EXPECT_TRUE (colourNear (picture.getPixelAt (load->getX() + 15, load->getY() + 12), juce::Colour (0xff4fb0f0), 24));

    struct Request
    {
        juce::String title, pattern;
        std::function<void (const juce::File&)> done;
    };
    std::vector<Request> requests;
    gui->chooseFile = [&requests] (const juce::String& title, const juce::File&, const juce::String& pattern, bool,
                                   std::function<void (const juce::File&)> done) {
        requests.push_back ({ title, pattern, std::move (done) });
    };

    // A press and release on the button, as the mouse makes them.
    juce::Component& pressed = *load;
    pressed.mouseDown (pressOn (*load, 1));
    pressed.mouseUp (pressOn (*load, 1));
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].title, "Load Instrument");
    EXPECT_EQ (requests[0].pattern, "*.qtx");

    // A file outside the list loads as well.
    const auto elsewhere = root.getChildFile ("elsewhere");
    ASSERT_TRUE (elsewhere.createDirectory());
    const auto chosen = juce::File (writeDemoInstrument (elsewhere.getFullPathName().toStdString(), true));
    ASSERT_TRUE (chosen.existsAsFile());
    requests[0].done (chosen);
    EXPECT_TRUE (pumpUntil ([this, &chosen] {
        return ! processor->loading.load() && processor->loaderThread.getNumJobs() == 0
               && processor->getCurrentInstrumentPath() == chosen.getFullPathName();
    }));
}
