// The on-screen keyboard: note labels on the octave boundaries only, or none.

#include "editor/widgets/CPlayerKeyboard.h"
#include "tests/editor/Snapshot.h"

#include <gtest/gtest.h>

using namespace qtx::test;

namespace
{

// Dark pixels in the part of a white key below the black keys, inside its
// edges: its label.
int labelPixels (const juce::Image& image, CPlayerKeyboard& keyboard, int note)
{
    const auto key = keyboard.getRectangleForKey (note).toNearestInt();
    int count = 0;
    for (int y = key.getY() + key.getHeight() * 4 / 5; y < key.getBottom() - 2; ++y)
        for (int x = key.getX() + 2; x < key.getRight() - 2; ++x)
            if (image.getPixelAt (x, y).getPerceivedBrightness() < 0.6f)
                ++count;
    return count;
}

} // namespace

TEST (PlayerKeyboard, IsHorizontalAndStartsWithLabels)
{
    juce::MidiKeyboardState state;
    CPlayerKeyboard keyboard (state);
    EXPECT_EQ (keyboard.getOrientation(), juce::MidiKeyboardComponent::horizontalKeyboard);
    EXPECT_TRUE (keyboard.getShowNoteLabels());
}

TEST (PlayerKeyboard, LabelsOnlyOnOctaveBoundaries)
{
    juce::MidiKeyboardState state;
    CPlayerKeyboard keyboard (state);

    struct Case { int note; const char* label; };
    const Case cases[] = {
        { 60, "C3" }, { 36, "C1" }, { 0, "C-2" }, { 120, "C8" },
        { 62, "" }, { 64, "" }, { 59, "" }, { 61, "" }, { 127, "" },
        { -12, "" }, { 132, "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (keyboard.getWhiteNoteText (c.note), juce::String (c.label)) << c.note;

    // The octave numbering follows the keyboard's setting for middle C.
    keyboard.setOctaveForMiddleC (4);
    EXPECT_EQ (keyboard.getWhiteNoteText (60), "C4");

    keyboard.setShowNoteLabels (false);
    EXPECT_FALSE (keyboard.getShowNoteLabels());
    for (int note = -12; note < 140; ++note)
        EXPECT_TRUE (keyboard.getWhiteNoteText (note).isEmpty()) << note;

    keyboard.setShowNoteLabels (true);
    EXPECT_EQ (keyboard.getWhiteNoteText (48), "C3");
}

TEST (PlayerKeyboard, DrawsLabelsOnTheCKeysOnly)
{
    juce::MidiKeyboardState state;
    CPlayerKeyboard keyboard (state);
    keyboard.setAvailableRange (36, 96);
    keyboard.setSize (560, 64);
    keyboard.setLowestVisibleKey (36);
    state.noteOn (1, 64, 1.0f); // a held key, as when a note plays

    const auto labelled = paintToImage (keyboard);
    ASSERT_TRUE (writeSnapshot (enlarged (labelled, 2), "keyboard-labels"));
    keyboard.setShowNoteLabels (false);
    const auto plain = paintToImage (keyboard);
    ASSERT_TRUE (writeSnapshot (enlarged (plain, 2), "keyboard-no-labels"));

    for (int note : { 36, 48, 60, 72, 84 })
    {
        EXPECT_GT (labelPixels (labelled, keyboard, note), 4) << note;
        EXPECT_EQ (labelPixels (plain, keyboard, note), 0) << note;
    }
    for (int note : { 38, 53, 67, 71 })
        EXPECT_EQ (labelPixels (labelled, keyboard, note), 0) << note;

    // White keys are white below the black keys; the held key is tinted.
    const auto d = keyboard.getRectangleForKey (62).toNearestInt();
    EXPECT_PIXEL (labelled, d.getCentreX(), d.getBottom() - 10, juce::Colours::white);
    const auto e = keyboard.getRectangleForKey (64).toNearestInt();
    EXPECT_FALSE (colourNear (labelled.getPixelAt (e.getCentreX(), e.getBottom() - 10), juce::Colours::white, 10));
}
