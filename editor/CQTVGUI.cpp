#include "editor/CQTVGUI.h"

#include "processor/CQTV.h"

// Skeleton: the window's construction, timers and load operations are filled
// in by the editor-core work.

CQTVGUI::CQTVGUI (CQTV& p) : juce::AudioProcessorEditor (p), processor (p), vocabulary (p)
{
    setSize (600, 250);
    loadingOverlay = std::make_unique<CLoadingComponent>();
}

CQTVGUI::~CQTVGUI()
{
    loadingOverlay.reset();
    deleteAllChildren();
}

void CQTVGUI::paint (juce::Graphics& g) { g.fillAll (juce::Colour (kBackgroundColour)); }
void CQTVGUI::visibilityChanged() {}
void CQTVGUI::handleAsyncUpdate() {}
void CQTVGUI::timerCallback (int) {}
void CQTVGUI::setLoadingColour (juce::Colour) {}
void CQTVGUI::scheduleLoadingOverlay (int) {}
void CQTVGUI::postProgress (float) {}
void CQTVGUI::hideLoadingOverlay() {}
void CQTVGUI::refreshAfterLoad() {}
void CQTVGUI::refreshControls() {}
void CQTVGUI::refreshKnobsAndFaders() {}
void CQTVGUI::refreshCombos() {}
void CQTVGUI::refreshButtons() {}
void CQTVGUI::updateMeters() {}
void CQTVGUI::takeProcessorSignals() {}
