#pragma once
// The plug-in's editor: the instrument's player window, the loading overlay
// and, when there are no instruments, a panel that offers to choose a
// folder. It is the listener of every control of the player window.
//
// The processor never calls it from another thread: what the loader or the
// audio thread has for it (refresh wanted, overlay colour and schedule,
// progress, echoed MIDI) waits in the processor's atomics and queues, and the
// editor's signal timer takes it on the message thread.

#include "editor/player/CPlayerGUI.h"
#include "editor/player/ControlVocabulary.h"
#include "editor/widgets/CLoadingComponent.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <utility>

class CQTV;

/** One MIDI message for the editor's note buttons and knobs to mirror. */
class CNoteButtonMessage : public juce::Message
{
public:
    explicit CNoteButtonMessage (const juce::MidiMessage& m) : message (m) {}
    const juce::MidiMessage message;
};

class CQTVGUI : public juce::AudioProcessorEditor,
                public CPlayerGUI::Editor,
                public juce::AsyncUpdater,
                public juce::MessageListener,
                public juce::MultiTimer
{
public:
    enum TimerIds
    {
        meterTimerId = 1,     // 50 ms, from the first rebuild on
        loadingTimerId = 2,   // one shot: the overlay, when the load still runs
        signalTimerId = 3     // takes the processor's signals and echoed MIDI
    };

    static constexpr int kMeterPeriodMs = 50;
    static constexpr int kSignalPeriodMs = 20;
    /** How long a load runs before the overlay shows, from its request. */
    static constexpr int kLoadingOverlayDelayMs = 1000;
    static constexpr juce::uint32 kBackgroundColour = 0xFFD3D3D3;

    // Threads: message
    explicit CQTVGUI (CQTV& processor);
    // Threads: message
    ~CQTVGUI() override;

    void paint (juce::Graphics& g) override;
    void visibilityChanged() override;
    void handleAsyncUpdate() override;
    void timerCallback (int timerID) override;

    //==========================================================================
    // What the processor does during a load (all on the message thread; loads
    // requested elsewhere reach these through the signal timer).
    // Threads: message
    void setLoadingColour (juce::Colour colour);
    // Threads: message
    void scheduleLoadingOverlay (int delayMs);
    /** Stores the fraction in the overlay's bar. */
    // Threads: message
    void postProgress (float fraction);
    // Threads: message
    void hideLoadingOverlay();
    /** Rebuilds the player window from the engine and takes its size. */
    // Threads: message
    void refreshAfterLoad();

    /** Sets every control from the engine, sending nothing back. */
    // Threads: message
    void refreshControls();
    // Threads: message
    void refreshKnobsAndFaders();
    // Threads: message
    void refreshCombos();
    // Threads: message
    void refreshButtons();
    // Threads: message
    void refreshInstrumentLabel();
    // Threads: message
    void refreshGroupLabels();
    /** The meter tick: shows and zeroes the processor's peaks. */
    // Threads: message
    void updateMeters();

    //==========================================================================
    // Controls.
    void sliderValueChanged (juce::Slider* slider) override;
    void sliderDragEnded (juce::Slider*) override {}
    void faderValueChanged (RFader* fader, bool notDragging) override;
    void comboBoxChanged (juce::ComboBox* combo) override;
    void buttonClicked (juce::Button* button) override;
    void buttonStateChanged (juce::Button* button) override;
    /** Queues keyboard notes on the message thread only, and never the notes
        the processor or a note button has queued already. */
    // Threads: message, audio; returns at once there
    void handleNoteOn (juce::MidiKeyboardState* state, int channel, int note, float velocity) override;
    // Threads: message, audio; returns at once there
    void handleNoteOff (juce::MidiKeyboardState* state, int channel, int note, float velocity) override;
    /** Mirrors a posted CNoteButtonMessage on note buttons and knobs. */
    void handleMessage (const juce::Message& message) override;
    juce::MouseListener& getLabelMouseListener() override { return *this; }

    /** Posts a CNoteButtonMessage with a copy of m to this editor. */
    // Threads: message
    void postNoteButtonMessage (const juce::MidiMessage& m);
    /** Moves the note buttons and knobs that m concerns; writes nothing. */
    // Threads: message
    void mirrorMidiMessage (const juce::MidiMessage& m);
    /** Makes one group the only active one and the current group. */
    // Threads: message
    void selectGroup (int index);

    //==========================================================================
    // Navigation.
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    // Threads: message
    void showInstrumentMenu();
    // Threads: message
    void showGroupMenu();
    /** The "Open Instrument" chooser of the instrument label. */
    // Threads: message
    void openInstrumentChooser();
    /** The "Load Instrument" chooser of the load button. */
    // Threads: message
    void loadInstrumentChooser();
    // Threads: message
    void locateInstrumentFolder();
    /** The menus as item trees: ids, texts, ticks and sub-menus. */
    // Threads: message
    juce::PopupMenu buildInstrumentMenu() const;
    // Threads: message
    juce::PopupMenu buildGroupMenu() const;
    /** What a menu's choice does (0: dismissed, nothing). */
    // Threads: message
    void instrumentMenuChosen (int result);
    // Threads: message
    void groupMenuChosen (int result);

    //==========================================================================
    // Where menus, choosers and links go; tests replace them. Each callback
    // may run after the editor is gone: the editor's own wrappers check.
    using MenuShower = std::function<void (const juce::PopupMenu& menu, std::function<void (int result)> chosen)>;
    using FileChoice = std::function<void (const juce::String& title, const juce::File& start,
                                            const juce::String& pattern, bool chooseFolder,
                                            std::function<void (const juce::File& chosen)> done)>;
    using LinkOpener = std::function<void (const juce::String& address)>;

    // Threads: message
    MenuShower showMenu;
    // Threads: message
    FileChoice chooseFile;
    // Threads: message
    LinkOpener openLink;

    // Threads: message
    CPlayerGUI* getPlayer() const noexcept { return player; }
    // Threads: message
    CLoadingComponent* getLoadingOverlay() const noexcept { return loadingOverlay.get(); }
    // Threads: message
    juce::Component* getNoInstrumentsPanel() const noexcept { return noInstrumentsPanel; }

private:
    // The framework's own menu, chooser and browser, the defaults of the
    // hooks above.
    static MenuShower makeDefaultMenuShower();
    FileChoice makeDefaultFileChoice();
    static LinkOpener makeDefaultLinkOpener();

    /** Takes what the processor has left for the editor. */
    void takeProcessorSignals();
    /** Leaves a layout error for the message loop to show. */
    void postLayoutMessage (const juce::String& title, const juce::String& text);
    void showPendingLayoutMessage();
    void openLinkText (const juce::String& text);
    /** Whether a key-state note is the user's own, to be queued: on the
        message thread, not echoed, not a note button's. */
    bool queuesKeyboardNote (int channel, int note) const;

    CQTV& processor;
    ControlVocabulary vocabulary;
    CPlayerGUI* player = nullptr;
    std::unique_ptr<CLoadingComponent> loadingOverlay;
    juce::Component* noInstrumentsPanel = nullptr;
    std::unique_ptr<juce::FileChooser> activeChooser;
    /** Title and text of the layout error waiting to be shown. */
    std::pair<juce::String, juce::String> pendingLayoutMessage;
    bool layoutMessagePosted = false;
    /** Set while a note button passes its own note to the key state. */
    bool playingNoteButton = false;
    /** When the scheduled overlay may show, on the millisecond counter: the
        framework's timers can fire early after a busy message thread. */
    juce::uint32 overlayDueTime = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CQTVGUI)
};
