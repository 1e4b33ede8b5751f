// The demonstration instrument's player: its layout reads, holds every
// element kind on the right control ids, and every picture it names decodes
// at the size its control needs.

#include "editor/player/CPlayerLayout.h"
#include "editor/player/ControlIds.h"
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
    EXPECT_EQ (idsOf (K::button), (std::multiset<int> { buttonPanic, buttonNote, buttonNote, buttonNote, buttonGroupActive,
                                                        buttonGroupActive, buttonDelayEnable, buttonChorusEnable,
                                                        buttonReverbEnable }));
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
        EXPECT_EQ (c->optionFlag, id != buttonPanic && id != buttonNote) << id;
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
