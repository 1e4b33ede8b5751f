/*
 * Adds a switch to the framework keyboard that blanks the white-key labels and repaints on each
 * change; labels that show come from the framework's own text.
 */
#include "editor/widgets/CPlayerKeyboard.h"

CPlayerKeyboard::CPlayerKeyboard (juce::MidiKeyboardState& state)
    : juce::MidiKeyboardComponent (state, juce::MidiKeyboardComponent::horizontalKeyboard)
{
}

CPlayerKeyboard::~CPlayerKeyboard() = default;

void CPlayerKeyboard::setShowNoteLabels (bool shouldShow)
{
    showNoteLabels = shouldShow;
    repaint();
}

juce::String CPlayerKeyboard::getWhiteNoteText (int midiNoteNumber)
{
    // Note numbers outside 0..127 get no label.
    if (! showNoteLabels || midiNoteNumber < 0 || midiNoteNumber > 127)
        return {};

    return juce::MidiKeyboardComponent::getWhiteNoteText (midiNoteNumber);
}
