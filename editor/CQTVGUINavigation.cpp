#include "editor/CQTVGUI.h"

#include "processor/CQTV.h"

// Skeleton: filled in by the navigation work.

void CQTVGUI::mouseDown (const juce::MouseEvent&) {}
void CQTVGUI::mouseDoubleClick (const juce::MouseEvent&) {}
void CQTVGUI::showInstrumentMenu() {}
void CQTVGUI::showGroupMenu() {}
void CQTVGUI::openInstrumentChooser() {}
void CQTVGUI::locateInstrumentFolder() {}
juce::PopupMenu CQTVGUI::buildInstrumentMenu() const { return {}; }
juce::PopupMenu CQTVGUI::buildGroupMenu() const { return {}; }
void CQTVGUI::instrumentMenuChosen (int) {}
void CQTVGUI::groupMenuChosen (int) {}
void CQTVGUI::refreshInstrumentLabel() {}
void CQTVGUI::refreshGroupLabels() {}
CQTVGUI::MenuShower CQTVGUI::makeDefaultMenuShower() { return [] (const juce::PopupMenu&, std::function<void (int)>) {}; }
CQTVGUI::FileChoice CQTVGUI::makeDefaultFileChoice()
{
    return [] (const juce::String&, const juce::File&, const juce::String&, bool, std::function<void (const juce::File&)>) {};
}
