#pragma once
// The sound engine of one instrument: settings, identity, groups of zones,
// the voice pool, the timed MIDI event queue and the MIDI state, the master
// gain, balance, LFO, filter and effects, rendered in runs between events.
//
// Threads: the audio thread renders and applies events; the message and
// loader threads change settings, groups and the pool; the process-wide
// streaming thread refills streaming voices and, as the engine's background
// worker, runs the recomputes that other threads (the audio thread above
// all) only ask for. The audio thread never waits and never allocates:
// events reach it through a bounded lock-free queue, group activation and
// voice-release requests through atomics, and staged master parameters
// through a lock it only tries (offline, where waiting is allowed, it makes
// each recompute itself at its event's sample). Structural changes (voice
// pool, group list, zones, clearing, a new sample rate) take the structure
// lock, which the streaming pass only tries (a busy engine is served at a
// later look) and which the audio thread never takes: it checks a gate that
// every holder raises, and a block that finds it raised (only while an
// instrument is loaded or cleared, the pool is rebuilt or the rate changes)
// renders silence and leaves its events and requests queued for the next one.

#include "engine/BoundedQueue.h"
#include "engine/MAheadWindow.h"
#include "engine/MRecords.h"
#include "engine/PublishedList.h"
#include "engine/QTXDelegate.h"
#include "engine/SharedField.h"
#include "engine/dsp/MBiquad.h"
#include "engine/dsp/MEffectsRack.h"
#include "engine/dsp/MLFO.h"
#include "engine/voice/MVoice.h"
#include "engine/voice/StreamingThread.h"
#include "platform/Threading.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class MGroup;
class MVoice;
class MDSVoice;

/** A copy of the instrument's identity for readers on other threads. */
struct MInstrumentIdentity
{
    std::string name;
    std::string vendor;
    std::vector<uint8_t> image;   // encoded player background, kept opaque
    std::string layoutXml;
    std::vector<std::string> groupNames;   // in group-list order
};

class MInstrument final : public QTXThreadClient
{
public:
    // Bounds of the voice-pool fields, which instrument files and host states set.
    static constexpr int kMinVoiceCount = 1;
    static constexpr int kMaxVoiceCount = 256;
    static constexpr int kMinStreamBufferFrames = 256;
    static constexpr int kMaxStreamBufferFrames = 131072;
    /** Events the queue holds; further events are dropped until the next block. */
    static constexpr int kEventQueueCapacity = 8192;
    /** Longest stretch of samples rendered stage by stage between events. */
    static constexpr int kRunLength = 256;
    /** Milliseconds an offline refill waits while the streaming thread
        finishes no read at all (a read that never returns) before its voice
        plays the missing part as silence. */
    static constexpr int kStalledRefillMilliseconds = 10000;

    MInstrument();
    ~MInstrument();
    MInstrument (const MInstrument&) = delete;
    MInstrument& operator= (const MInstrument&) = delete;

    /** Stores the owner's callbacks. When it returns, the background worker
        is not inside a callback of the previous delegate. */
    // Threads: any but audio
    void setDelegate (QTXDelegate* newDelegate);
    // Threads: any
    QTXDelegate* getDelegate() const noexcept { return delegate.load (std::memory_order_acquire); }

    // ---- Identity and settings.
    /** Single fields through the shared-field accessors from any thread;
        whole-block writes only by the loader while rendering stays out. */
    // Threads: any
    MSettings settings;
    /** The identity as the loader writes it; other threads read getIdentity(). */
    // Threads: loader
    std::string name;
    // Threads: loader
    std::string vendor;
    // Threads: loader
    std::vector<uint8_t> image;   // encoded player background, kept opaque
    // Threads: loader
    std::string layoutXml;

    /** The identity as last published: at construction, after every clear
        and at the end of every load. The copy never changes. */
    // Threads: any but audio
    std::shared_ptr<const MInstrumentIdentity> getIdentity() const;
    /** Publishes a copy of the identity members and the group names. */
    // Threads: loader
    void publishIdentity();

    // ---- State read by voices and zones.
    // Threads: any
    float getSampleRate() const noexcept { return sampleRate.load (std::memory_order_relaxed); }
    // Threads: audio
    int getLastKey() const noexcept { return lastKey; }
    // Threads: audio
    float getBendRatio() const noexcept { return bendRatio; }
    // Threads: audio
    bool isBendMoving() const noexcept { return bendMoving; }
    /** The LFO's latest output, -1..+1. */
    // Threads: audio
    float getLfoOutput() const noexcept { return lfoOutput; }
    // Threads: any
    float getPitchWheel() const noexcept { return pitchWheel.load (std::memory_order_relaxed); }

    // ---- Groups.
    /** Appends a group with default settings and the name; it becomes current.
        Takes the structure lock. */
    // Threads: loader
    MGroup* createGroup (const std::string& groupName);
    /** Makes a group of this engine active (last in activation order) and
        tells the delegate; lock-free. The group must be alive: loads kept
        out by the caller. */
    // Threads: any
    void activateGroup (MGroup* group);
    /** Makes a group inactive and tells the delegate; lock-free. */
    // Threads: any
    void deactivateGroup (MGroup* group);
    /** Makes every group inactive without a callback; lock-free. Loads
        kept out by the caller, as for any use of the groups. */
    // Threads: any
    void deactivateAllGroups() noexcept;
    // Threads: any
    bool isGroupActive (const MGroup* group) const noexcept;
    /** The active groups in activation order; takes the group-list lock. */
    // Threads: any but audio
    std::vector<MGroup*> getActiveGroups() const;
    /** Never blocks or allocates. */
    // Threads: any
    int getGroupCount() const noexcept { return groups.size(); }
    /** Null outside 0..count-1; never blocks or allocates. Using the group
        needs loads kept out by the caller. */
    // Threads: any
    MGroup* getGroup (int index) const noexcept { return groups.get (index); }
    // Threads: any
    MGroup* getCurrentGroup() const noexcept { return currentGroup.load (std::memory_order_acquire); }
    // Threads: any
    void setCurrentGroupIndex (int index) noexcept;
    /** -1 when there is no current group or it is not in the list. */
    // Threads: any
    int getCurrentGroupIndex() const noexcept;
    /** Deletes every group and zone and the image; keeps identity, layout,
        settings and the voice pool. */
    // Threads: loader
    void clearInstrument();

    // ---- Voice pool.
    /** Takes the pending voice-pool fields into use, within their bounds. */
    // Threads: loader
    void applyPendingSettings();
    /** Rebuilds the pool from the voice-pool fields (bounded first). */
    // Threads: loader
    void buildVoicePool();
    // Threads: loader
    void destroyVoicePool();
    /** Asks for the active voices (only sustained ones when asked) to be
        released, fast or not: the audio thread does so at the start of its
        next block. Records the request only (atomics); no block is skipped. */
    // Threads: any
    void releaseVoices (bool onlySustained, bool fast) noexcept;
    /** Stops every voice and forgets pending notes, so no voice starts on a
        zone that is about to go. */
    // Threads: loader
    void silenceAllVoices();
    // Threads: any; loads kept out by the caller
    int getVoiceCount() const noexcept { return static_cast<int> (voices.size()); }
    /** The caller may start the voice: the next block looks for newly
        sounding voices again (as it does after events and after the
        structure lock is let go). */
    // Threads: any; loads kept out by the caller
    MVoice* getVoice (int index) const noexcept;

    // ---- MIDI events and controllers.
    /** Queues one event; sampleOffset -1 means "now" (the next block's start).
        Lock-free and allocation-free; a full queue drops the event. */
    // Threads: any
    void queueMidiEvent (int status, int channel, int data1, int data2, int sampleOffset) noexcept;
    /** Queues a raw three-byte message. */
    // Threads: any
    void queueMidiBytes (const uint8_t* bytes, int sampleOffset) noexcept;
    /** Takes the queue at sample 0 and applies the events due at this sample. */
    // Threads: audio
    void processEventsUpTo (int sampleIndex, bool lastSample) noexcept;
    /** Queues controller value 0 for every controller but the kept ones. */
    // Threads: any
    void resetAllControllers() noexcept;
    /** The pitch wheel, -1..+1. */
    // Threads: any
    void setPitchWheel (float position) noexcept;

    // ---- Notes and voice allocation (inside event processing).
    // Threads: audio
    void startGroupNote (MGroup& group, const MMidiEvent& event) noexcept;
    // Threads: audio
    void cutExclusiveVoices (int cutGroup) noexcept;
    // Threads: audio
    MVoice* allocateVoice() noexcept;
    // Threads: audio
    MVoice* findReleasableVoice (uint8_t key, uint8_t channelTag) noexcept;

    // ---- Rendering and master parameters.
    /** Fills every channel with one block; pair p is channels 2p, 2p+1. */
    // Threads: audio
    void renderBlock (float** channels, int numChannels, int numSamples) noexcept;
    /** Recomputes gain, balance, LFO, filter and effect parameters now and
        tells the delegate. */
    // Threads: any but audio
    void updateMasterParameters();
    /** Applies the gain target and the balance gains at once and hands the
        rest of the master recompute (LFO table, filter design, effect
        parameters, the delegate's parametersChanged) to the background
        worker. Neither locks nor allocates. */
    // Threads: any
    void requestMasterUpdate() noexcept;
    // Threads: audio
    void setTempo (float bpm, int denominator) noexcept;
    /** Takes the rate (not positive: 44.1 kHz) and recomputes at once
        everything made for the old one: zone envelopes, the LFO increment,
        the filter design and the effects (cleared, their ramps at rest).
        Keeps rendering out meanwhile, as the structure lock does. */
    // Threads: any but audio
    void setSampleRate (float rate);

    // ---- Instrument file.
    /** Replaces the instrument with the file's content: false when the file
        does not open (the instrument is kept), when its header is refused or
        when the delegate cancels (the instrument is cleared, then holds what
        was read). Runs while rendering is suspended. */
    // Threads: loader
    bool loadInstrumentFile (const std::string& path);

    /** Serves the pending parameter recomputes, then refills the streaming
        voices that asked for it. Never waits for this engine's locks: a
        load or set-up holding them (for seconds, with many streamed zones)
        must not hold up the other engines the thread serves; what it could
        not do waits for the thread's next look. */
    // Threads: streaming
    void threadCallback() override;

    // ---- MIDI state, for the editor and tests.
    // Threads: audio
    uint8_t getControllerValue (int controller) const noexcept;
    // Threads: audio
    uint8_t getProgram() const noexcept { return program; }
    // Threads: audio
    uint8_t getNoteVelocity (int key) const noexcept { return noteVelocities[key & 127]; }
    // Threads: audio
    bool isSustainPedalDown() const noexcept { return sustainPedal; }
    /** The engine's time in milliseconds: its audio position (frames
        rendered, plus the sample of the event being applied) at the rate of
        each stretch. Note-on times and voice start times are read from it,
        so note timing follows the audio, never the wall clock. */
    // Threads: audio
    double audioTimeMs() const noexcept
    {
        return clockOriginMs + static_cast<double> (clockFrames + static_cast<uint64_t> (eventSample)) * 1000.0
                                   / static_cast<double> (getSampleRate());
    }
    // Threads: any
    int getBendRange() const noexcept { return bendRange.load (std::memory_order_relaxed); }
    // Threads: any
    float getBendTarget() const noexcept { return bendTarget.load (std::memory_order_relaxed); }
    // Threads: audio
    float getMasterGain() const noexcept { return masterGain; }
    // Threads: any
    float getMasterGainTarget() const noexcept { return masterGainTarget.load (std::memory_order_relaxed); }
    // Threads: any
    float getPanGainLeft() const noexcept { return panGainLeft.load (std::memory_order_relaxed); }
    // Threads: any
    float getPanGainRight() const noexcept { return panGainRight.load (std::memory_order_relaxed); }
    // Threads: audio
    float getTempoBpm() const noexcept { return tempoBpm; }
    // Threads: audio
    int getTimeSigDenominator() const noexcept { return timeSigDenominator; }
    // Threads: any
    bool isDisabled() const noexcept { return disabled.load (std::memory_order_acquire); }
    /** Pairs that the latest renderBlock may have left other than silent:
        bit p for pair p (bit 63 for pair 63 and above). Every other pair of
        that block holds zeros. */
    // Threads: audio
    uint64_t getSoundingPairs() const noexcept { return soundingPairs; }
    /** Test aid: renders every block the plain way (every engine value step
        by step, every pool voice asked, the effects called frame by frame
        whatever their flags), which the fast paths must match exactly. */
    // Threads: audio
    void setPlainRendering (bool plain) noexcept { plainRendering = plain; }
    /** The master effects of pair 0 (read-only use: tests and meters). */
    // Threads: audio
    const MEffectsRack& getEffects() const noexcept { return effects; }

    /** Holds the structure lock for a scope: the streaming pass and rendering
        stay out while voices, zones or groups are replaced. Recursive. */
    class ScopedStructureLock
    {
    public:
        // Threads: any but audio
        explicit ScopedStructureLock (MInstrument& engine);
        ~ScopedStructureLock();
        ScopedStructureLock (const ScopedStructureLock&) = delete;
        ScopedStructureLock& operator= (const ScopedStructureLock&) = delete;

    private:
        MInstrument& engine;
    };

    /** Test aid: holds, for a scope, every lock the engine's non-audio
        writers take but the structure lock (service, coefficient,
        group-list, stage and identity locks), to show that real-time
        rendering needs none of them. (Offline rendering takes the
        coefficient lock on purpose, to meet a recompute under way.) */
    class ScopedWriterLocks
    {
    public:
        // Threads: any but audio and streaming
        explicit ScopedWriterLocks (MInstrument& engine);
        ~ScopedWriterLocks();
        ScopedWriterLocks (const ScopedWriterLocks&) = delete;
        ScopedWriterLocks& operator= (const ScopedWriterLocks&) = delete;

    private:
        MInstrument& engine;
    };

    // ---- Streaming against the host: offline renders and block sizes
    // (MInstrumentStreaming.cpp).
    /** Offline, a streaming voice whose next block has not arrived waits for
        it as long as it can still come and the streaming thread finishes
        reads (a writer waiting for the block ends the waits of that block;
        a stalled read ends them after the stalled-refill limit) instead of
        playing silence. Set before each block. */
    // Threads: audio
    void setNonRealtime (bool offline) noexcept;
    // Threads: audio
    bool isNonRealtime() const noexcept { return nonRealtime; }
    /** Keeps every stream half, and so each streamed zone's preload, at least
        this long: now, rebuilding a streaming pool whose halves are shorter,
        and at every later pool build. The stored stream-buffer length in the
        settings stays as it is. Keep loads out while it runs. */
    // Threads: any but audio
    void setMaximumBlockSize (int frames);
    /** Frames of each stream half of the pool and of each streamed zone's
        preload: the settings' stream-buffer length, raised to the largest
        block, within the pool bounds. */
    // Threads: any
    int getStreamHalfFrames() const noexcept { return streamHalfFrames.load (std::memory_order_acquire); }
    /** Counts changes of the zones' gains and envelope constants: voices drop
        samples they rendered ahead with the old ones. Called after the new
        values are stored. */
    // Threads: any
    void noteZoneCoefficientsChanged() noexcept { zoneEpoch.fetch_add (1, std::memory_order_release); }
    // Threads: audio
    uint32_t getZoneEpoch() const noexcept { return zoneEpoch.load (std::memory_order_acquire); }
    /** Takes a voice's samples rendered ahead out of its pair's window from
        the next sample on (its note changed, or it plays on its own way). */
    // Threads: audio, or any other holding the structure lock
    void withdrawAhead (MVoice& voice) noexcept { aheadWindow.withdraw (voice); }
    /** For a streaming voice: true once tag holds expected. Offline it waits
        for that while the data can still come, keeping the streaming thread
        awake, and gives up once the thread has finished no read for the
        stalled-refill limit; in real time it only looks. */
    // Threads: audio
    bool awaitRefill (const std::atomic<uint64_t>& tag, uint64_t expected) noexcept;
    /** Replaces kStalledRefillMilliseconds (tests, so that a stalled read
        costs them less than the product's limit). */
    // Threads: any
    void setStalledRefillLimit (int milliseconds) noexcept { stalledRefillLimit.store (milliseconds, std::memory_order_relaxed); }
    /** Wakes the streaming thread for a streaming voice's requests: at once,
        or, while renderBlock runs events and voices, once after them for all
        the requests of the block (each wake-up is a system call). canWait:
        the requests leave time for the thread's next look of its own
        (signalStreamingThreadSoon), which needs no wake-up while it looks. */
    // Threads: audio
    void signalRefills (bool canWait) noexcept;

private:
    friend class MGroup;

    struct ActiveEntry
    {
        uint64_t order;
        MGroup* group;
    };

    void setDefaultSettings();
    bool changeActivation (MGroup* group, bool active) noexcept;
    void deactivateAllGroupsOnce() noexcept;
    void refreshActiveList() noexcept;
    void notifyActiveGroupsChanged (int changes) noexcept;
    int evaluateTriggers (const MMidiEvent& event) noexcept;
    void applyEvent (const MMidiEvent& event) noexcept;
    void applyController (int controller, int value) noexcept;
    void releaseVoicesNow (bool onlySustained, bool fast) noexcept;
    void applyReleaseRequests() noexcept;
    void applyCheapMasterParameters() noexcept;
    void stageMasterParameters (const MSettings& current, uint64_t request);
    void noteZoneUpdateRequest() noexcept;
    /** Runs the pending recomputes; the service lock is held. When it may
        not wait, a zone recompute that finds the structure lock taken stays
        pending and the result is false. */
    bool servePendingRequests (bool mayWait = true);
    /** Offline only: every pending recompute now, on the rendering thread. */
    void servePendingRequestsOffline() noexcept;
    /** The LFO table and increment and the filter design for the settings;
        true when the filter is on. */
    bool designMaster (const MSettings& current, MLFO& designedLfo, MBiquadSection* filter) const noexcept;
    /** Takes a design into use, with the effect parameters. */
    void adoptMaster (const MLFO& designedLfo, const MBiquadSection* filter, bool filterOn, const MSettings& current) noexcept;
    /** Designs and adopts the master parameters of the latest request at once. */
    void applyMasterNow() noexcept;
    /** The first note after a load meets the master values at their targets. */
    void settleBeforeFirstNote() noexcept;
    /** End of a load: with no voice sounding, gain and effects at their targets. */
    void settleAfterLoad();
    void recomputePanGains (float pan) noexcept;
    void takeStagedParameters() noexcept;
    void collectSoundingVoices() noexcept;
    void renderEngineState (int count, bool voicesSound) noexcept;
    void renderSteadyEngineState (int from, int count, bool voicesSound, bool lfoOnPitch, float panLeft, float panRight) noexcept;
    void renderVoices (float** channels, int numChannels, int offset, int count) noexcept;
    void renderPairs (float** channels, int pairs, int offset, int count) noexcept;

    // Owned groups. Changed only under the structure lock and the group-list
    // lock; read by any thread without a lock.
    qtx::PublishedList<MGroup> groups;
    std::vector<MVoice*> voices;            // owned
    std::vector<MDSVoice*> streamingVoices; // the same voices when the pool streams
    // The pool's active voices in pool order; audio thread, reserved for the
    // whole pool. Voices start in events, or outside blocks where a voice is
    // handed out or the structure lock is held: the flag asks the next block
    // to look at the whole pool again.
    std::vector<MVoice*> soundingVoices;
    mutable std::atomic<bool> voiceScanNeeded { true };
    qtx::BoundedQueue<MMidiEvent> eventQueue { static_cast<size_t> (kEventQueueCapacity) };
    std::vector<MMidiEvent> blockEvents;    // audio thread; reserved for a whole queue

    // Activation: each group's order number is the truth; the audio thread
    // rebuilds its list (reserved for every group) when the version moved.
    std::atomic<uint64_t> activationCounter { 0 };
    std::atomic<uint32_t> activeVersion { 1 };
    uint32_t builtActiveVersion = 0;
    std::vector<ActiveEntry> activeGroups;

    uint8_t noteVelocities[128];
    double noteOnTimes[128];
    uint8_t controllerValues[128];
    uint8_t program = 0;
    int32_t eventIndex = 0;
    std::atomic<MGroup*> currentGroup { nullptr };
    std::atomic<bool> disabled { false };
    bool sustainPedal = false;
    uint32_t appliedEvents = 0;   // audio thread: counts applied events
    // The audio clock: frames rendered since the rate last changed, the
    // milliseconds before that change, and the block sample of the event
    // being applied. Audio thread, or a holder of the structure lock.
    uint64_t clockFrames = 0;
    double clockOriginMs = 0.0;
    int32_t eventSample = 0;
    int32_t lastKey = 60;
    std::atomic<QTXDelegate*> delegate { nullptr };

    MLFO lfo;
    float lfoOutput = 0.0f;
    MBiquadSection masterFilter[2];
    MEffectsRack effects;

    float tempoBpm = 120.0f;
    int32_t timeSigDenominator = 4;
    float bendRatio = 1.0f;
    std::atomic<float> bendTarget { 1.0f };
    bool bendMoving = false;
    std::atomic<float> pitchWheel { 0.0f };
    std::atomic<int32_t> bendRange { 2 };
    std::atomic<float> panGainLeft { 1.0f };
    std::atomic<float> panGainRight { 1.0f };
    float masterGain = 1.0f;
    std::atomic<float> masterGainTarget { 1.0f };
    std::atomic<float> sampleRate { 44100.0f };

    // Voice releases asked for by other threads, applied at a block's start.
    std::atomic<uint32_t> pendingReleases { 0 };

    // Structure lock: the streaming pass, then rendering. Rendering is kept
    // out by a gate instead of a second mutex, so a block pays one atomic
    // exchange: the audio thread marks itself rendering and backs out when
    // a holder is in; a holder counts itself in and waits for the block in
    // progress to end. Both sides sequentially consistent, so at least one
    // of them sees the other.
    std::recursive_mutex structureLock;
    std::atomic<bool> rendering { false };
    std::atomic<int32_t> structureHolders { 0 };
    // Serialises the writers of the group list and keeps it for non-audio
    // readers that walk it.
    mutable qtx::platform::Mutex groupListLock;
    bool poolStreams = false;

    // Recomputes asked for by any thread and run by the background worker.
    std::atomic<bool> masterUpdateRequested { false };
    std::atomic<bool> zoneUpdateRequested { false };
    std::mutex serviceLock;   // one service pass at a time; setDelegate waits for it
    // Held while a group's zone request is taken and served, so that offline
    // rendering, which serves them itself, waits for a pass under way.
    std::mutex coefficientLock;
    // Numbers the master recomputes asked for. A design carries the number it
    // was made for, and one no newer than the design in use is dropped: the
    // worker's late copy never undoes what offline rendering applied at the
    // event's sample.
    std::atomic<uint64_t> masterRequests { 0 };
    uint64_t stagedRequest = 0;    // under the stage lock
    uint64_t appliedRequest = 0;   // audio thread, or a holder of the structure lock
    // From a load to its first note: that note settles gain and effect ramps.
    std::atomic<bool> settleBeforeNote { false };

    // Master parameters computed on other threads and taken by the audio
    // thread at the start of a run (it only tries the lock), so it never
    // reads a half-written design.
    qtx::platform::Mutex stageLock;
    std::atomic<bool> stageDirty { false };
    MLFO stagedLfo;
    MBiquadSection stagedFilter[2];
    bool stagedFilterOn = false;
    MSettings stagedSettings {};   // effect parameters, taken by the rack on the audio thread

    mutable std::mutex identityLock;
    std::shared_ptr<const MInstrumentIdentity> identity;

    // Engine values of each sample of the run being rendered.
    float runBend[kRunLength];
    uint8_t runBendMoving[kRunLength];
    bool runBendMoves = false;
    float runLfo[kRunLength];
    float runGainLeft[kRunLength];
    float runGainRight[kRunLength];
    // Leading entries of the arrays above that hold the steady values below
    // (bend not moving): a steady run that finds them there writes nothing.
    int steadyRunFrames = 0;
    float steadyBend = 0.0f;
    float steadyGainLeft = 0.0f;
    float steadyGainRight = 0.0f;
    uint64_t pairsWithVoices = 0;
    uint64_t soundingPairs = 0;
    bool plainRendering = false;

    // ---- Streaming against the host (MInstrumentStreaming.cpp).
    bool nonRealtime = false;           // audio thread
    bool refillWaitRanOut = false;      // audio thread, for the current block
    // A wait that gave up on a stalled read, and the streaming thread's
    // progress then: later waits give up at once until it moves.
    bool refillStalled = false;         // audio thread
    uint64_t stalledProgress = 0;       // audio thread
    std::atomic<int32_t> stalledRefillLimit { kStalledRefillMilliseconds };   // milliseconds; any thread
    bool refillSignalsHeld = false;     // audio thread: renderBlock runs voices
    bool refillSignalOwed = false;      // audio thread
    bool refillSoonOwed = false;        // audio thread
    std::atomic<int32_t> largestBlockFrames { 0 };
    std::atomic<int32_t> streamHalfFrames { kMinStreamBufferFrames };
    std::atomic<uint32_t> zoneEpoch { 0 };

    // ---- Short runs: the steady voices of a pair rendered ahead together
    // (MAheadWindow.h).
    void startAheadWindow (int pairs, const MVoiceRunState& state) noexcept;
    MAheadWindow aheadWindow;
    int32_t halfFramesFor (int32_t storedFrames) const noexcept;
};
