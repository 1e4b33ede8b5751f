#pragma once
// The audio processor the host drives through the VST3 wrapper. It owns the
// engine of one plug-in instance, the instrument list, the loader thread, the
// settings file, the look-and-feel and the peak array.

#include "editor/look/CLookAndFeel.h"
#include "engine/MInstrument.h"
#include "engine/QTXDelegate.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <functional>

class CQTVGUI;

class CQTV : public juce::AudioProcessor, public QTXDelegate
{
public:
    CQTV();
    ~CQTV() override;

    //==========================================================================
    const juce::String getName() const override { return pluginName; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }
    void releaseResources() override {}
    bool isBusesLayoutSupported (const BusesLayout& layout) const override;

    // Audio path.
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void reset() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    /** Sets all 34 peak entries to 0. */
    void clearPeakMeters();
    /** Entry 0..33 of the peak array; 0 for any other index. Any thread. */
    float getPeakMeter (int index) const;

    // Programs: one per listed instrument.
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int, const juce::String&) override {}

    // Host state.
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    /** Applies a saved state block (the chunk behind the path) to the engine. Loader thread. */
    void applyState (juce::MemoryBlock state);

    // Library and loading.
    /** Rebuilds the instrument list from a folder (or ';'-separated folders). Message thread. */
    void scanInstrumentFolder (juce::String folder);
    /** Every change of instrument goes through here. Message thread (or the host's calling thread). */
    void loadInstrument (int index, juce::String path, juce::MemoryBlock savedState, bool applyIfSame);
    /** The load job's body. Loader thread. */
    void runLoadJob (const juce::String& path, int index, const juce::MemoryBlock& savedState);
    /** The path of the instrument that loaded last, read safely from any thread. */
    juce::String getCurrentInstrumentPath() const;
    /** Completion of a load, with an editor open. Message thread. */
    void onLoadFinished();

    // Missing samples.
    /** Looks for a replacement of a missing sample: below its own folder, below
        the folder chosen last, then by asking for a folder. Message thread;
        the answer may come later, through done. */
    void locateSampleFolder (juce::String samplePath, std::function<void (juce::String)> done);
    /** Full path of the first file named exactly fileName in or below the
        folders of searchPath (';'-separated), or empty. Any thread. */
    static juce::String findFileInFolder (juce::String searchPath, juce::String fileName);
    /** Asks the user for a folder; calls done with the folder, or with no file
        when cancelled. Tests replace it. Message thread. */
    std::function<void (const juce::String& title, const juce::File& start,
                        std::function<void (const juce::File&)> done)> folderChooser;
    /** Whether a folder may be asked for now: not while rendering offline and
        not without a display. Tests replace it. */
    std::function<bool()> canAskForFolder;

    // QTXDelegate
    bool reportProgress (float fraction, const std::string& groupName, const std::string& sampleName) override;
    void activeGroupsChanged() override;
    void locateMissingSample (const std::string& samplePath, char* answer) override;
    void parametersChanged() override;

    /** Takes the engine-write lock unless a load holds it; parameters and
        set-up calls use it so they never touch groups a load is replacing. */
    bool tryLockEngineWrites() { return engineWriteLock.tryEnter(); }
    void unlockEngineWrites() { engineWriteLock.exit(); }

    /** The module file the processor lives in; tests may replace the lookup. */
    static std::function<juce::String()>& moduleFileLookup();
    /** Default instruments folder for a module file: its parent, a separator,
        its base name and ".instruments". */
    static juce::String defaultInstrumentsFolderFor (const juce::String& moduleFile);
    /** The instruments settings key for a vendor and plug-in name. */
    static juce::String instrumentsSettingsKey (const juce::String& vendor, const juce::String& plugin);

    /** Notes, controllers and pitch bend echoed from the audio thread for an
        open editor; the editor drains it on the message thread. */
    struct EchoQueue
    {
        static constexpr int capacity = 1024;
        juce::AbstractFifo fifo { capacity };
        std::array<juce::MidiMessage, capacity> messages;
        bool push (const juce::MidiMessage& m);       // audio thread
        bool pop (juce::MidiMessage& m);              // message thread
    };

    /** The editor tells the audio thread whether it is open and visible. */
    void setEditorVisible (bool visible) { editorVisible.store (visible, std::memory_order_release); }

    //==========================================================================
    MInstrument engine;
    juce::String vendorName;
    juce::String pluginName;
    juce::Array<juce::File> instrumentFiles;
    juce::HashMap<juce::String, juce::String> instrumentNames;
    juce::String currentInstrumentPath;
    std::atomic<int> currentInstrumentIndex { -1 };
    juce::String loadingInstrumentPath;
    std::atomic<bool> loading { false };
    std::atomic<bool> lastLoadSucceeded { true };
    juce::String locateRequest;
    juce::PropertiesFile* settingsFile = nullptr;
    CLookAndFeel lookAndFeel;
    juce::String instrumentsFolder;
    std::array<std::atomic<float>, 34> peakLevels;
    juce::ThreadPool loadPool { 1 };

    juce::MidiKeyboardState keyboardState;
    EchoQueue echoQueue;

    /** Re-runs host parameter writes that a load made wait. Loader thread. */
    void reapplyDeferredParameters();

private:
    static BusesProperties makeBuses();
    /** The state chunk of the engine as it is; the engine-write lock is held. */
    void writeStateChunk (juce::MemoryBlock& destData);
    CQTVGUI* activeGui() const;
    void createParameters();

    void defaultFolderChooser (const juce::String& title, const juce::File& start,
                               std::function<void (const juce::File&)> done);

    juce::CriticalSection engineWriteLock;
    // Guards the instrument paths and the restored chunk between the
    // loader thread and the threads the host and editor call from.
    juce::CriticalSection pathLock;
    juce::MemoryBlock restoredChunk;
    std::unique_ptr<juce::FileChooser> activeChooser;
    std::atomic<bool> editorVisible { false };
    std::atomic<float> pendingSampleRate { 0.0f };
    std::atomic<bool> closing { false };
    std::atomic<int> pendingLoadJobs { 0 };
    friend struct LoadTicket;
    bool wasBypassed = false;
    juce::MemoryBlock lastSavedState;   // the replaced instrument's state, while a load runs
    std::atomic<bool> loadRunning { false };
    // The first load job may run while the constructor still adds parameters.
    std::atomic<bool> parametersReady { false };

    friend class CQTVParameter;
    friend class CQTVBoolParameter;
    friend class CQTVGroupParameter;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CQTV)
};
