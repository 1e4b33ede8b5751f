#include "editor/CQTVGUI.h"

#include "processor/CQTV.h"

#include <array>
#include <utility>

namespace
{
// The panel of an empty instrument list owns its label and button.
class NoInstrumentsPanel : public juce::Component
{
public:
    NoInstrumentsPanel (int width, int height, std::function<void()> chooseFolder)
    {
        setBounds (0, 0, width, height);
        label.setJustificationType (juce::Justification::centred);
        label.setBounds (0, 0, width, height - 60);
        addAndMakeVisible (label);
        addAndMakeVisible (button);
        button.centreWithSize (150, 30);
        button.onClick = std::move (chooseFolder);
    }

private:
    juce::Label label { {}, "Cannot find any instruments." };
    juce::TextButton button { "Choose folder..." };
};
} // namespace

CQTVGUI::CQTVGUI (CQTV& p) : juce::AudioProcessorEditor (p), processor (p), vocabulary (p)
{
    showMenu = makeDefaultMenuShower();
    chooseFile = makeDefaultFileChoice();
    openLink = makeDefaultLinkOpener();

    // Opened during a load, the editor takes the size the load will give it:
    // some hosts size their window once, from the view's first size, and
    // ignore a later request for the size the view already reports.
    const juce::Rectangle<int> waitingSize (600, 250);
    const auto openingSize = processor.loading.load() ? processor.getEditorSizeDuringLoad (waitingSize) : waitingSize;
    setSize (openingSize.getWidth(), openingSize.getHeight());

    player = new CPlayerGUI (&processor.engine, processor.keyboardState, this);
    player->showMessageBox = [this] (const juce::String& title, const juce::String& text) {
        postLayoutMessage (title, text);
    };
    addAndMakeVisible (player);

    if (processor.instrumentFiles.isEmpty())
    {
        noInstrumentsPanel = new NoInstrumentsPanel (getWidth(), getHeight(), [this] { locateInstrumentFolder(); });
        addAndMakeVisible (noInstrumentsPanel);
        player->setVisible (false);
    }

    loadingOverlay = std::make_unique<CLoadingComponent>();
    // Registered before the load flag is read: a load ending meanwhile either
    // sees this editor (and hides the overlay through it) or has cleared the
    // flag before it is read here.
    processor.setOpenEditor (this);
    processor.takeLoadingSignal();   // older than this editor: the flag below says all
    const bool loadRunning = processor.loading.load();
    if (loadRunning)
    {
        loadingOverlay->setLoadingColour (processor.getLoadingColour());
        addAndMakeVisible (*loadingOverlay);
        loadingOverlay->setBounds (getLocalBounds());
    }

    if (! loadRunning && processor.getCurrentInstrumentPath().isNotEmpty())
        refreshAfterLoad();

    // The retry of a failed last load is asked for from the message loop,
    // right after the constructor: nothing a host does while it builds the
    // editor starts a load.
    if (! processor.lastLoadSucceeded.load())
        juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<CQTVGUI> (this),
                                          path = processor.getCurrentInstrumentPath()] {
            if (auto* gui = safe.getComponent())
                gui->processor.loadInstrument (-1, path, {}, false);
        });

    startTimer (signalTimerId, kSignalPeriodMs);
}

void CQTVGUI::postLayoutMessage (const juce::String& title, const juce::String& text)
{
    // The framework's box waits for the message thread, which a host may hold
    // while it builds or sizes the editor: the box is shown from the message
    // loop. Builds before it shows leave one box, the latest one's.
    pendingLayoutMessage = { title, text };
    if (layoutMessagePosted)
        return;
    layoutMessagePosted = true;
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<CQTVGUI> (this)] {
        if (auto* gui = safe.getComponent())
            gui->showPendingLayoutMessage();
    });
}

void CQTVGUI::showPendingLayoutMessage()
{
    layoutMessagePosted = false;
    const auto message = std::exchange (pendingLayoutMessage, {});
    // Layout errors go where the processor's own messages go. Without a
    // display the framework cannot place a box (it fails on the missing
    // screen): there is no one to read it then.
    if (processor.messageBox)
        processor.messageBox (message.first, message.second);
    else if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr)
        CPlayerGUI::nativeMessageBox() (message.first, message.second);
}

CQTVGUI::~CQTVGUI()
{
    stopTimer (meterTimerId);
    stopTimer (loadingTimerId);
    stopTimer (signalTimerId);
    cancelPendingUpdate();
    if (processor.getOpenEditor() == this)
        processor.setOpenEditor (nullptr);
    processor.setEditorVisible (false);

    loadingOverlay.reset();
    // Last child first: the panel, then the player window with its controls.
    deleteAllChildren();
    player = nullptr;
    noInstrumentsPanel = nullptr;
}

void CQTVGUI::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (kBackgroundColour));
}

void CQTVGUI::visibilityChanged()
{
    processor.setEditorVisible (isVisible());
}

void CQTVGUI::handleAsyncUpdate()
{
    // The loader is filling the engine; the rebuild after the load refreshes.
    if (processor.loading.load() || player == nullptr)
        return;
    refreshControls();
}

void CQTVGUI::timerCallback (int timerID)
{
    switch (timerID)
    {
        case meterTimerId:
            updateMeters();
            break;
        case loadingTimerId:
            if (const auto early = (int) (overlayDueTime - juce::Time::getMillisecondCounter()); early > 0)
            {
                startTimer (loadingTimerId, early);
                break;
            }
            if (processor.loading.load())
            {
                addAndMakeVisible (*loadingOverlay);
                loadingOverlay->toFront (false);
                loadingOverlay->setBounds (getLocalBounds());
            }
            stopTimer (loadingTimerId);
            break;
        case signalTimerId:
            takeProcessorSignals();
            break;
        default:
            break;
    }
}

//==============================================================================
void CQTVGUI::setLoadingColour (juce::Colour colour)
{
    loadingOverlay->setLoadingColour (colour);
}

void CQTVGUI::scheduleLoadingOverlay (int delayMs)
{
    delayMs = juce::jmax (1, delayMs);
    overlayDueTime = juce::Time::getMillisecondCounter() + (juce::uint32) delayMs;
    stopTimer (loadingTimerId);
    startTimer (loadingTimerId, delayMs);
}

void CQTVGUI::postProgress (float fraction)
{
    loadingOverlay->progress = (double) fraction;
}

void CQTVGUI::hideLoadingOverlay()
{
    loadingOverlay->setVisible (false);
    stopTimer (loadingTimerId);
}

void CQTVGUI::refreshAfterLoad()
{
    if (player == nullptr)
        return;
    player->buildFromLayout();
    // A layout that could not be read leaves the player without a size; the
    // editor then keeps its own rather than shrinking to nothing.
    if (! player->getBounds().isEmpty())
    {
        setBounds (0, 0, player->getWidth(), player->getHeight());
        processor.setLastLayoutSize (player->getLocalBounds());
    }
    refreshControls();
    setResizable (false, false);
    startTimer (meterTimerId, kMeterPeriodMs);
    player->setVisible (true);
    if (noInstrumentsPanel != nullptr)
        noInstrumentsPanel->setVisible (false);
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

void CQTVGUI::updateMeters()
{
    // Read and zeroed in one step per entry, so a peak the audio thread
    // writes meanwhile waits for the next tick instead of being lost.
    std::array<float, 34> peaks {};
    for (size_t i = 0; i < peaks.size(); ++i)
        peaks[i] = processor.peakLevels[i].exchange (0.0f, std::memory_order_relaxed);

    if (player == nullptr)
        return;
    for (auto* meter : player->meters)
    {
        const int entry = ControlVocabulary::getMeterPeakIndex (meter->getProperties()[ControlProperty::controlId]);
        meter->setLevel (entry >= 0 && entry < (int) peaks.size() ? peaks[(size_t) entry] : 0.0f);
    }
}

void CQTVGUI::takeProcessorSignals()
{
    if (processor.takeRefreshRequest())
        triggerAsyncUpdate();

    processor.drainEchoQueue ([this] (const juce::MidiMessage& m) { mirrorMidiMessage (m); });

    if (const auto signal = processor.takeLoadingSignal())
    {
        setLoadingColour (signal->colour);
        // The overlay still waits for the delay from the request, and never
        // shows for a load that has ended.
        if (processor.loading.load())
        {
            const auto elapsed = (int) (juce::Time::getMillisecondCounter() - signal->requestTime);
            scheduleLoadingOverlay (kLoadingOverlayDelayMs - juce::jmax (0, elapsed));
        }
    }

    if (const auto fraction = processor.takeLoadProgress())
        postProgress (*fraction);
}
