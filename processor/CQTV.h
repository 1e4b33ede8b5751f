#pragma once
// The audio processor the host drives through the VST3 wrapper. It owns the
// engine of one plug-in instance, the instrument list, the loader thread, the
// settings file, the look-and-feel and the peak array.

#include "editor/look/SharedLookAndFeel.h"
#include "engine/MInstrument.h"
#include "engine/QTXDelegate.h"
#include "processor/LoaderThread.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class CQTVGUI;
class CQTVEngineParameter;
struct LoadTicket;

class CQTV : public juce::AudioProcessor, public QTXDelegate
{
public:
    CQTV();
    ~CQTV() override;

    //==========================================================================
    // Threads: any
    const juce::String getName() const override { return pluginName; }
    // Threads: message
    juce::AudioProcessorEditor* createEditor() override;
    // Threads: any
    bool hasEditor() const override { return true; }
    // Threads: any
    bool acceptsMidi() const override { return true; }
    // Threads: any
    bool producesMidi() const override { return false; }
    // Threads: any
    double getTailLengthSeconds() const override { return 0.0; }
    // Threads: any but audio
    void releaseResources() override {}
    // Threads: any but audio
    bool isBusesLayoutSupported (const BusesLayout& layout) const override;

    // Audio path.
    /** Sets the engine's largest block and sample rate; the rate waits for
        the engine-write lock unless a load holds it, which then applies the
        latest rate after it. */
    // Threads: any but audio
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    /** Asks the engine to release its sounding voices at its next block. */
    // Threads: any but audio
    void reset() override;
    // Threads: audio
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    // Threads: audio
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    /** Sets all 34 peak entries to 0. */
    // Threads: any
    void clearPeakMeters();
    /** Entry 0..33 of the peak array; 0 for any other index. */
    // Threads: any
    float getPeakMeter (int index) const;

    // Programs: one per listed instrument. The list changes only in a scan.
    // Threads: any but audio
    int getNumPrograms() override;
    /** The list position of the latest load request (0 when it names no
        entry), so that choosing any other program reaches setCurrentProgram. */
    // Threads: any
    int getCurrentProgram() override;
    // Threads: any but audio
    void setCurrentProgram (int index) override;
    // Threads: any but audio
    const juce::String getProgramName (int index) override;
    // Threads: message
    void changeProgramName (int, const juce::String&) override {}

    // Host state.
    // Threads: any but audio
    void getStateInformation (juce::MemoryBlock& destData) override;
    /** Every call replaces what an earlier restore left remembered. */
    // Threads: any but audio
    void setStateInformation (const void* data, int sizeInBytes) override;
    /** Called by setStateInformation after it has counted the host's writes
        for the restore and before it asks for the restore's load; tests make
        a host write here. */
    // Threads: the thread restoring; set while no restore runs
    std::function<void()> betweenRestoreAndLoadRequest;
    /** Applies a saved state block (the chunk behind the path) to the engine. */
    // Threads: loader
    void applyState (juce::MemoryBlock state);

    // Library and loading.
    /** Rebuilds the instrument list from a folder (or ';'-separated folders):
        the constructor's scan, then the editor's. */
    // Threads: message, or the constructing thread
    void scanInstrumentFolder (juce::String folder);
    /** Every change of instrument goes through here: the editor, the host's
        program and state calls, a scan. */
    // Threads: any but audio
    void loadInstrument (int index, juce::String path, juce::MemoryBlock savedState, bool applyIfSame);
    /** The load job's body; lets go of the job's ticket before the completion. */
    // Threads: loader
    void runLoadJob (const juce::String& path, int index, const juce::MemoryBlock& savedState,
                     std::shared_ptr<LoadTicket> ticket);
    /** Called by a load job once its instrument is in the engine and the
        engine-write lock is free again, before its completion; tests render
        a block here. */
    // Threads: loader; set while no load runs
    std::function<void()> afterLoadPublished;
    /** The path of the instrument that loaded last. */
    // Threads: any but audio
    juce::String getCurrentInstrumentPath() const;
    /** The player size of the latest load request's layout, read from its
        file when the request was made; empty when that layout could not be
        read. */
    // Threads: any
    juce::Rectangle<int> getRequestedLayoutSize() const noexcept { return unpackSize (requestedLayoutSize.load()); }
    /** The size of the player window an editor built last; empty before the first. */
    // Threads: any
    juce::Rectangle<int> getLastLayoutSize() const noexcept { return unpackSize (lastLayoutSize.load()); }
    // Threads: message
    void setLastLayoutSize (juce::Rectangle<int> size) noexcept { lastLayoutSize.store (packSize (size)); }
    /** The size an editor opened now is to take, so that a host that sizes
        its window once, when it opens the view, needs no resize later: while
        a load runs, the size of the loading instrument's layout, else the
        last layout's, else the given default. */
    // Threads: any
    juce::Rectangle<int> getEditorSizeDuringLoad (juce::Rectangle<int> fallback) const noexcept;
    /** Completion of a load, with an editor open: the job's path and result. */
    // Threads: message
    void onLoadFinished (const juce::String& path, bool succeeded);
    /** Shows a message box with one "OK" button and returns at once. Tests
        replace it. */
    // Threads: message
    std::function<void (const juce::String& title, const juce::String& text)> messageBox;

    // Missing samples.
    /** Looks for a replacement of a missing sample: below its own folder, below
        the folder chosen last, then by asking for a folder. The answer may
        come later, through done. */
    // Threads: message
    void locateSampleFolder (juce::String samplePath, std::function<void (juce::String)> done);
    /** Full path of the first file named exactly fileName in or below the
        folders of searchPath (';'-separated), or empty. */
    // Threads: any but audio
    static juce::String findFileInFolder (juce::String searchPath, juce::String fileName);
    /** Asks the user for a folder; calls done with the folder, or with no file
        when cancelled. Tests replace it. */
    // Threads: message
    std::function<void (const juce::String& title, const juce::File& start,
                        std::function<void (const juce::File&)> done)> folderChooser;
    /** Whether a folder may be asked for now: not while rendering offline and
        not without a display. Tests replace it. */
    // Threads: message
    std::function<bool()> canAskForFolder;

    // QTXDelegate
    // Threads: loader
    bool reportProgress (float fraction, const std::string& groupName, const std::string& sampleName) override;
    /** True once the processor is closing, so a long read ends soon and the
        destructor's join is short. */
    // Threads: loader
    bool shouldAbandonLoad() override { return closing.load (std::memory_order_acquire); }
    /** Lock-free and allocation-free: only asks the editor to refresh. */
    // Threads: any
    void activeGroupsChanged() override;
    // Threads: loader
    void locateMissingSample (const std::string& samplePath, char* answer) override;
    /** Lock-free and allocation-free: only asks the editor to refresh. */
    // Threads: any
    void parametersChanged() override;

    /** Takes the engine-write lock if it is free, without waiting: for a
        thread that may do without it (a host parameter write). Host
        parameters, set-up calls, state saves and restores, the editor and
        loads hold it, so nothing touches groups a load is replacing. */
    // Threads: any
    bool tryLockEngineWrites() { return engineWriteLock.tryEnter(); }
    /** Releases the engine-write lock, first writing into the engine every
        host parameter whose latest value is not there yet; a write that came
        while the lock was held is never lost. */
    // Threads: any
    void unlockEngineWrites();

    /** What a thread that must have the engine-write lock gives up for. */
    enum class EngineWait
    {
        untilTaken,          // the loader thread's own jobs
        unlessLoadRuns,      // a save or a set-up call: a running load may wait for its thread
        unlessLoadRequested  // the editor: a requested load may soon wait for the message thread
    };

    /** The one way for a thread that must have the engine-write lock to take
        it: registered as a waiter (host parameter writes meanwhile only mark
        their values, so a stream of them cannot keep it out), it takes the
        lock and first writes every marked value into the engine, so that
        what it reads or replaces holds every write completed before it
        asked. Gives up only for a load, as wait says. True when taken;
        unlockEngineWrites releases it. */
    // Threads: any but audio
    bool lockEngineWrites (EngineWait wait);

    /** Holds the engine-write lock for a scope, taken by lockEngineWrites and
        released by unlockEngineWrites. */
    class ScopedEngineWrite
    {
    public:
        // Threads: any but audio
        explicit ScopedEngineWrite (CQTV& p, EngineWait wait = EngineWait::untilTaken)
            : processor (p), held (p.lockEngineWrites (wait))
        {
        }
        // Threads: any but audio; the thread that took the lock
        ~ScopedEngineWrite()
        {
            if (held)
                processor.unlockEngineWrites();
        }
        ScopedEngineWrite (const ScopedEngineWrite&) = delete;
        ScopedEngineWrite& operator= (const ScopedEngineWrite&) = delete;

        /** False when it gave up for a load. */
        // Threads: the thread that made it
        explicit operator bool() const noexcept { return held; }

    private:
        CQTV& processor;
        const bool held;
    };

    /** Marks the moment of a load or apply-state request by the count of
        host parameter writes read when the request came: writes numbered
        after it are written again after the values its job brings, so the
        newer write wins. Made before the job is queued. The mark only moves
        forward, so of two requests made at once the older count never
        replaces the newer. */
    // Threads: any but audio; the requesting thread
    void noteLoadRequest (juce::uint64 writesAtRequest) noexcept;

    /** The module file the processor lives in; tests may replace the lookup. */
    // Threads: any but audio; the constructing thread
    static std::function<juce::String()>& moduleFileLookup();
    /** Default instruments folder for a module file: its parent, a separator,
        its base name and ".instruments". */
    // Threads: any
    static juce::String defaultInstrumentsFolderFor (const juce::String& moduleFile);
    /** The instruments settings key for a vendor and plug-in name. */
    // Threads: any
    static juce::String instrumentsSettingsKey (const juce::String& vendor, const juce::String& plugin);

    /** Notes, controllers and pitch bend echoed from the audio thread for a
        visible editor; single producer (audio), single consumer (message). */
    struct EchoQueue
    {
        static constexpr int capacity = 1024;
        struct Entry
        {
            juce::uint8 bytes[3];
            juce::uint8 size;
            int samplePosition;
        };
        // Threads: audio, message; audio writes, message reads
        juce::AbstractFifo fifo { capacity };
        // Threads: audio, message; audio writes, message reads
        std::array<Entry, capacity> entries;
        /** False when full: the message is dropped. */
        // Threads: audio
        bool push (const juce::uint8* bytes, int size, int samplePosition) noexcept;
        /** The oldest message, its time stamp the sample position in its block. */
        // Threads: message
        bool pop (juce::MidiMessage& m);
        // Threads: message
        void clear();
    };

    /** The editor says whether it is open and visible. Becoming visible
        empties the echo queue and sets the keyboard state to the keys that
        are down now, so the keyboard never shows notes that ended (or misses
        notes that began) while no editor was looking. */
    // Threads: message
    void setEditorVisible (bool visible);
    /** Moves the echoed messages into the keyboard state (marked as a mirror
        while it runs) and hands each message to forward, if given. Returns
        how many were taken. */
    // Threads: message
    int drainEchoQueue (const std::function<void (const juce::MidiMessage&)>& forward = {});
    /** True while the keyboard state is being set from the audio thread's
        notes: its listeners must not queue these notes into the engine. */
    // Threads: message
    bool isMirroringKeyboard() const noexcept { return mirroringKeyboard; }
    /** Whether a key is down by the MIDI the audio thread has seen (channel 1..16). */
    // Threads: any
    bool isKeyDown (int channel, int key) const noexcept;

    /** The editor registers itself when it opens (gui) and leaves when it
        closes (nullptr). The processor calls only this editor, and only on
        the message thread; other threads leave what they have for it in the
        signals below, which the editor takes on its timer. */
    // Threads: message
    void setOpenEditor (CQTVGUI* gui);
    /** The open editor, or null. */
    // Threads: message
    CQTVGUI* getOpenEditor() const noexcept { return openEditor; }
    /** Whether an editor is open; what the loader and audio threads look at. */
    // Threads: any
    bool isEditorOpen() const noexcept { return editorOpen.load (std::memory_order_seq_cst); }

    /** A load request that could not tint and schedule the editor's overlay
        itself (made off the message thread, or with no editor open). */
    struct LoadingSignal
    {
        juce::Colour colour;
        /** When the load was requested, on the millisecond counter. */
        juce::uint32 requestTime = 0;
    };
    /** The latest such request, once. */
    // Threads: message
    std::optional<LoadingSignal> takeLoadingSignal() noexcept;
    /** The colour of the latest load request. */
    // Threads: any
    juce::Colour getLoadingColour() const noexcept { return juce::Colour (loadingColour.load (std::memory_order_relaxed)); }
    /** The latest progress fraction the loader reported for an open editor, once. */
    // Threads: message
    std::optional<float> takeLoadProgress() noexcept;

    /** Asks the editor to refresh from the engine; lock-free. */
    // Threads: any
    void requestEditorRefresh() noexcept { refreshWanted.store (true, std::memory_order_release); }
    /** True once after each request: the editor polls it on its timer. */
    // Threads: message
    bool takeRefreshRequest() noexcept { return refreshWanted.exchange (false, std::memory_order_acq_rel); }

    //==========================================================================
    // Threads: any; the engine's own contracts hold for each call
    MInstrument engine;
    // Threads: message
    juce::String vendorName;
    /** Set once by the constructor. */
    // Threads: any
    juce::String pluginName;
    // Threads: message
    juce::Array<juce::File> instrumentFiles;
    // Threads: message
    juce::HashMap<juce::String, juce::String> instrumentNames;
    /** Written by the loader under the path lock; other threads read it
        through getCurrentInstrumentPath. */
    // Threads: any but audio; under the path lock
    juce::String currentInstrumentPath;
    // Threads: any
    std::atomic<int> currentInstrumentIndex { -1 };
    /** Guarded by the path lock. */
    // Threads: message, loader
    juce::String loadingInstrumentPath;
    // Threads: any
    std::atomic<bool> loading { false };
    // Threads: any
    std::atomic<bool> lastLoadSucceeded { true };
    // Threads: loader; the message thread fills it while the loader waits
    juce::String locateRequest;
    // Threads: message, loader
    juce::PropertiesFile* settingsFile = nullptr;
    /** This processor's share of the look every instance's editor draws with. */
    // Threads: message
    SharedLookAndFeel lookAndFeel;
    // Threads: message
    juce::String instrumentsFolder;
    /** Raised by the audio thread, read and zeroed by the editor's timer. */
    // Threads: any
    std::array<std::atomic<float>, 34> peakLevels;
    /** The loader thread and its queue of load jobs. */
    // Threads: any but audio; jobs run on the loader
    LoaderThread loaderThread;

    /** The keyboard the editor shows; only the message thread touches it. */
    // Threads: message
    juce::MidiKeyboardState keyboardState;
    // Threads: audio, message; audio pushes, message pops
    EchoQueue echoQueue;

private:
    static BusesProperties makeBuses();
    /** The state chunk of the engine as it is; the engine-write lock is held. */
    void writeStateChunk (juce::MemoryBlock& destData);
    /** Forgets a remembered restore once its instrument has loaded. */
    void forgetRestoredChunk (const juce::String& loadedPath);
    void createParameters();
    /** loadInstrument with the count of host writes the request is marked
        with, read by the caller. */
    void requestLoad (int index, juce::String path, juce::MemoryBlock savedState, bool applyIfSame,
                      juce::uint64 writesAtRequest);
    /** A request whose job could not be queued (no thread could be started)
        counts as a failed load: the flag goes down with the dropped job, and
        an open editor shows the usual box from the message loop. */
    void loadDidNotStart (const juce::String& path);
    /** The box of the latest such request, if an editor is open; message thread. */
    void showFailedStart();
    /** Writes every marked host parameter into the engine; lock held. */
    void applyDirtyParameters() noexcept;
    /** Marks again every host parameter written since the latest load
        request and writes it, so it wins over what the request brought;
        lock held. */
    void reapplyWritesSinceRequest() noexcept;
    /** A load job's success, lock held, before anything else sees the
        engine: the instrument becomes the current one, the request's saved
        state goes in, then the host's writes made since the request. */
    void applyLoadedValues (const juce::String& path, int index, const juce::MemoryBlock& savedState);
    /** Numbers a host parameter write, in the order they come. */
    juce::uint64 numberParameterWrite() noexcept;
    /** Marks a parameter's latest value for the engine and writes it now
        unless the engine-write lock is taken, in which case its holder does. */
    void parameterChanged (CQTVEngineParameter& parameter) noexcept;
    void trackKeys (int status, int data1, int data2) noexcept;
    void resyncKeyboard();

    void defaultFolderChooser (const juce::String& title, const juce::File& start,
                               std::function<void (const juce::File&)> done);

    juce::CriticalSection engineWriteLock;
    // Threads that wait for the engine-write lock: parameter writes and
    // holders letting go leave marked values to them rather than take it.
    std::atomic<int> engineWaiters { 0 };
    // Guards the instrument paths and the restored chunk between the
    // loader thread and the threads the host and editor call from.
    juce::CriticalSection pathLock;
    // The latest restore, returned by saves until what it carries is in the
    // engine (its instrument loaded, or its state applied).
    juce::MemoryBlock restoredChunk;
    juce::String restoredPath;
    // parameterWrites when that restore came: later writes go into its saves.
    juce::uint64 writesAtRestore = 0;
    // The path of the latest request whose job could not start, until its
    // box is shown.
    juce::String failedStartPath;
    struct FailedStartNotice : juce::AsyncUpdater
    {
        explicit FailedStartNotice (CQTV& p) : processor (p) {}
        void handleAsyncUpdate() override { processor.showFailedStart(); }
        CQTV& processor;
    };
    // Declared after the path lock, so it goes first.
    FailedStartNotice failedStartNotice { *this };
    /** Writes into a remembered restore every host parameter written since
        it came, as they will be written after it; path lock held. */
    void addWritesSinceRestore (juce::MemoryBlock& chunk) const noexcept;
    std::unique_ptr<juce::FileChooser> activeChooser;
    std::atomic<bool> editorVisible { false };
    std::atomic<float> pendingSampleRate { 0.0f };
    std::atomic<int> pendingMaximumBlock { 0 };
    /** Applies the latest prepareToPlay values; the engine-write lock is held and no load runs. */
    void applyPendingSetUp();
    std::atomic<bool> closing { false };
    std::atomic<int> pendingLoadJobs { 0 };
    friend struct LoadTicket;
    bool wasBypassed = false;
    juce::MemoryBlock lastSavedState;   // the replaced instrument's state, while a load runs
    std::atomic<bool> loadRunning { false };
    // The first load job may run while the constructor still adds parameters.
    std::atomic<bool> parametersReady { false };
    std::vector<CQTVEngineParameter*> engineParameters;   // set before parametersReady
    std::atomic<bool> parametersDirty { false };
    // Host parameter writes numbered so far, and that number when the
    // latest load or apply-state request was made.
    std::atomic<juce::uint64> parameterWrites { 0 };
    std::atomic<juce::uint64> writesAtLoadRequest { 0 };
    std::atomic<bool> refreshWanted { false };
    CQTVGUI* openEditor = nullptr;   // message thread only
    std::atomic<bool> editorOpen { false };
    // The latest loading signal: colour in the high half, request time in
    // the low half, so the two always belong together.
    std::atomic<juce::uint64> loadingSignal { 0 };
    std::atomic<bool> loadingSignalPending { false };
    std::atomic<juce::uint32> loadingColour { 0 };
    // Window sizes as width << 16 | height (a side never exceeds 16 bits); 0: none.
    std::atomic<juce::uint32> requestedLayoutSize { 0 };
    std::atomic<juce::uint32> lastLayoutSize { 0 };
    static juce::uint32 packSize (juce::Rectangle<int> r) noexcept
    {
        if (r.isEmpty() || r.getWidth() > 0xffff || r.getHeight() > 0xffff)
            return 0;
        return ((juce::uint32) r.getWidth() << 16) | (juce::uint32) r.getHeight();
    }
    static juce::Rectangle<int> unpackSize (juce::uint32 packed) noexcept
    {
        return { (int) (packed >> 16), (int) (packed & 0xffffu) };
    }
    // Below 0: nothing new since the editor last took it.
    std::atomic<float> loadProgress { -1.0f };
    // Keys down per channel by the MIDI the audio thread has seen: two
    // 64-bit words per channel.
    std::array<std::atomic<juce::uint64>, 32> keysDown {};
    bool mirroringKeyboard = false;

    // The list position of the latest load request, -1 when it names no entry
    // exactly; what the host sees as the current program.
    // Threads: any
    std::atomic<int> requestedProgram { -1 };
    /** The first list position whose full path equals path exactly, or -1. */
    int exactListPosition (const juce::String& path) const;

    friend class CQTVEngineParameter;
    friend struct CQTVTestAccess;
    friend void addHostParameters (CQTV&);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CQTV)
};
