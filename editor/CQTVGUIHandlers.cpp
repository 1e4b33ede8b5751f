#include "editor/CQTVGUI.h"

#include "processor/CQTV.h"

// Skeleton: filled in by the control-handler work.

void CQTVGUI::sliderValueChanged (juce::Slider*) {}
void CQTVGUI::faderValueChanged (RFader*, bool) {}
void CQTVGUI::comboBoxChanged (juce::ComboBox*) {}
void CQTVGUI::buttonClicked (juce::Button*) {}
void CQTVGUI::buttonStateChanged (juce::Button*) {}
void CQTVGUI::handleNoteOn (juce::MidiKeyboardState*, int, int, float) {}
void CQTVGUI::handleNoteOff (juce::MidiKeyboardState*, int, int, float) {}
void CQTVGUI::handleMessage (const juce::Message&) {}
void CQTVGUI::postNoteButtonMessage (const juce::MidiMessage&) {}
void CQTVGUI::mirrorMidiMessage (const juce::MidiMessage&) {}
void CQTVGUI::selectGroup (int) {}
void CQTVGUI::loadInstrumentChooser() {}
void CQTVGUI::openLinkText (const juce::String&) {}
CQTVGUI::LinkOpener CQTVGUI::makeDefaultLinkOpener() { return [] (const juce::String&) {}; }
