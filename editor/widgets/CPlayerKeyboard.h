#pragma once
// The player window's on-screen keyboard: the framework's horizontal keyboard
// whose octave-boundary keys carry note labels, or none.

#include <juce_audio_utils/juce_audio_utils.h>

class CPlayerKeyboard : public juce::MidiKeyboardComponent
{
public:
    // Threads: message
    explicit CPlayerKeyboard (juce::MidiKeyboardState& state);
    // Threads: message
    ~CPlayerKeyboard() override;

    // Threads: message
    void setShowNoteLabels (bool shouldShow);
    // Threads: message
    bool getShowNoteLabels() const noexcept { return showNoteLabels; }

    /** The label of a white key: the note name with its octave on keys whose
        note number is a multiple of 12, nothing elsewhere or with labels off. */
    // Threads: message
    juce::String getWhiteNoteText (int midiNoteNumber) override;

private:
    bool showNoteLabels = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CPlayerKeyboard)
};
