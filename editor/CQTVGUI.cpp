#include "editor/CQTVGUI.h"

#include "processor/CQTV.h"

// Skeleton: the window's construction, timers and load operations are filled
// in by the editor-core work. What is here is the least the handler and
// navigation work needs to run: a player window that a load rebuilds.

CQTVGUI::CQTVGUI (CQTV& p) : juce::AudioProcessorEditor (p), processor (p), vocabulary (p)
{
    showMenu = makeDefaultMenuShower();
    chooseFile = makeDefaultFileChoice();
    openLink = makeDefaultLinkOpener();
    setSize (600, 250);
    player = new CPlayerGUI (&processor.engine, processor.keyboardState, this);
    addAndMakeVisible (player);
    loadingOverlay = std::make_unique<CLoadingComponent>();
    if (! processor.loading && processor.getCurrentInstrumentPath().isNotEmpty())
        refreshAfterLoad();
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

void CQTVGUI::refreshAfterLoad()
{
    if (player == nullptr)
        return;
    player->buildFromLayout();
    setBounds (0, 0, player->getWidth(), player->getHeight());
    refreshControls();
    player->setVisible (true);
}

void CQTVGUI::refreshControls()
{
    if (player == nullptr)
        return;
    refreshKnobsAndFaders();
    refreshCombos();
    refreshButtons();
    refreshInstrumentLabel();
    refreshGroupLabels();
}

void CQTVGUI::refreshKnobsAndFaders() { vocabulary.refreshKnobsAndFaders (player->knobs, player->faders); }
void CQTVGUI::refreshCombos() { vocabulary.refreshCombos (player->combos); }
void CQTVGUI::refreshButtons() { vocabulary.refreshButtons (player->buttons); }
void CQTVGUI::updateMeters() {}
void CQTVGUI::takeProcessorSignals() {}
