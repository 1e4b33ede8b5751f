#pragma once
// The sound engine of one instrument: settings, identity, groups of zones,
// the voice pool, the timed MIDI event queue and the MIDI state, the master
// gain, balance, LFO, filter and effects, rendered sample by sample.
//
// Threads: the audio thread renders and applies events; the message and
// loader threads change settings, groups and the pool; the streaming thread
// refills streaming voices. Structural changes (voice pool, zones, clearing)
// take the structure lock, which the streaming pass holds and which the
// audio thread only tries: a block that finds it taken renders silence and
// leaves its events queued. The group lists have a lock of their own that
// is held only for short list operations, so group changes never make the
// audio thread skip a block.

#include "engine/MRecords.h"
#include "engine/QTXDelegate.h"
#include "engine/SharedField.h"
#include "engine/dsp/MBiquad.h"
#include "engine/dsp/MEffectsRack.h"
#include "engine/dsp/MLFO.h"
#include "engine/voice/StreamingThread.h"
#include "platform/Threading.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class MGroup;
class MVoice;
class MDSVoice;

class MInstrument : public QTXThreadClient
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

    MInstrument();
    ~MInstrument();
    MInstrument (const MInstrument&) = delete;
    MInstrument& operator= (const MInstrument&) = delete;

    /** Stores the owner's callbacks; nothing else. */
    void setDelegate (QTXDelegate* newDelegate) noexcept { delegate = newDelegate; }
    QTXDelegate* getDelegate() const noexcept { return delegate; }

    // ---- Identity and settings: read and written directly by the owner.
    MSettings settings;
    std::string name;
    std::string vendor;
    std::vector<uint8_t> image;   // encoded player background, kept opaque
    std::string layoutXml;

    // ---- State read by voices and zones.
    float getSampleRate() const noexcept { return sampleRate.load (std::memory_order_relaxed); }
    int getLastKey() const noexcept { return lastKey; }
    float getBendRatio() const noexcept { return bendRatio; }
    bool isBendMoving() const noexcept { return bendMoving; }
    /** The LFO's latest output times the LFO depth. */
    float getLfoModulation() const noexcept { return lfoOutput * qtx::loadShared (settings.lfoDepth); }
    /** The LFO's latest output, -1..+1. */
    float getLfoOutput() const noexcept { return lfoOutput; }
    float getPitchWheel() const noexcept { return pitchWheel.load (std::memory_order_relaxed); }

    // ---- Groups.
    /** Appends a group with default settings and the name; it becomes current. // loader thread */
    MGroup* createGroup (const std::string& groupName);
    /** Appends a group to the active list and tells the delegate. // any thread */
    void activateGroup (MGroup* group);
    /** Removes a group from the active list and tells the delegate. // any thread */
    void deactivateGroup (MGroup* group);
    /** Empties the active list without a callback. // any thread */
    void deactivateAllGroups();
    /** // any thread */
    bool isGroupActive (const MGroup* group) const;
    /** The active groups in activation order. // any thread */
    std::vector<MGroup*> getActiveGroups() const;
    int getGroupCount() const;
    /** Null outside 0..count-1. */
    MGroup* getGroup (int index) const;
    MGroup* getCurrentGroup() const noexcept { return currentGroup.load (std::memory_order_acquire); }
    void setCurrentGroupIndex (int index);
    /** -1 when there is no current group or it is not in the list. */
    int getCurrentGroupIndex() const;
    /** Deletes every group and zone and the image; keeps identity, layout,
        settings and the voice pool. // loader thread */
    void clearInstrument();

    // ---- Voice pool.
    /** Takes the pending voice-pool fields into use, within their bounds. // loader thread */
    void applyPendingSettings();
    /** Rebuilds the pool from the voice-pool fields (bounded first). // loader thread */
    void buildVoicePool();
    void destroyVoicePool();
    /** Releases active voices (only sustained ones when asked), fast or not. // any thread */
    void releaseVoices (bool onlySustained, bool fast);
    /** Stops every voice and forgets pending notes, so no voice starts on a
        zone that is about to go. // loader thread */
    void silenceAllVoices();
    int getVoiceCount() const noexcept { return static_cast<int> (voices.size()); }
    MVoice* getVoice (int index) const noexcept;

    // ---- MIDI events and controllers.
    /** Queues one event; sampleOffset -1 means "now" (the next block's start). // any thread */
    void queueMidiEvent (int status, int channel, int data1, int data2, int sampleOffset);
    /** Queues a raw three-byte message. // any thread */
    void queueMidiBytes (const uint8_t* bytes, int sampleOffset);
    /** Takes the queue at sample 0 and applies the events due at this sample. // audio thread */
    void processEventsUpTo (int sampleIndex, bool lastSample) noexcept;
    /** Updates the active list for one event. // audio thread */
    void evaluateGroupTriggers (const MMidiEvent& event) noexcept;
    /** Queues controller value 0 for every controller but the kept ones. // any thread */
    void resetAllControllers();
    /** The pitch wheel, -1..+1. // any thread */
    void setPitchWheel (float position) noexcept;

    // ---- Notes and voice allocation (audio thread, inside event processing).
    void startGroupNote (MGroup& group, const MMidiEvent& event) noexcept;
    void cutExclusiveVoices (int cutGroup) noexcept;
    MVoice* allocateVoice() noexcept;
    MVoice* findReleasableVoice (uint8_t key, uint8_t channelTag) noexcept;

    // ---- Rendering and master parameters.
    /** Fills every channel with one block; pair p is channels 2p, 2p+1. // audio thread */
    void renderBlock (float** channels, int numChannels, int numSamples) noexcept;
    /** Recomputes gain, balance, LFO, filter and effect parameters. // any thread */
    void updateMasterParameters();
    /** // audio thread */
    void setTempo (float bpm, int denominator);
    /** // not while rendering */
    void setSampleRate (float rate);

    // ---- Instrument file.
    /** Replaces the instrument with the file's content: false when the file
        does not open (the instrument is kept), when its header is refused or
        when the delegate cancels (the instrument is cleared, then holds what
        was read). Runs while rendering is suspended. // loader thread */
    bool loadInstrumentFile (const std::string& path);

    /** Refills the streaming voices that asked for it. // streaming thread */
    void threadCallback() override;

    // ---- MIDI state, for the editor and tests.
    uint8_t getControllerValue (int controller) const noexcept;
    uint8_t getProgram() const noexcept { return program; }
    uint8_t getNoteVelocity (int key) const noexcept { return noteVelocities[key & 127]; }
    bool isSustainPedalDown() const noexcept { return sustainPedal; }
    int getBendRange() const noexcept { return bendRange.load (std::memory_order_relaxed); }
    float getBendTarget() const noexcept { return bendTarget.load (std::memory_order_relaxed); }
    float getMasterGain() const noexcept { return masterGain; }
    float getMasterGainTarget() const noexcept { return masterGainTarget.load (std::memory_order_relaxed); }
    float getPanGainLeft() const noexcept { return panGainLeft.load (std::memory_order_relaxed); }
    float getPanGainRight() const noexcept { return panGainRight.load (std::memory_order_relaxed); }
    float getTempoBpm() const noexcept { return tempoBpm; }
    int getTimeSigDenominator() const noexcept { return timeSigDenominator; }
    bool isDisabled() const noexcept { return disabled.load (std::memory_order_acquire); }
    /** The master effects of pair 0 (read-only use: tests and meters). */
    const MEffectsRack& getEffects() const noexcept { return effects; }

    /** Holds the structure lock for a scope: the streaming pass and rendering
        stay out while voices, zones or groups are replaced. Recursive. */
    class ScopedStructureLock
    {
    public:
        explicit ScopedStructureLock (MInstrument& engine);
        ~ScopedStructureLock();
        ScopedStructureLock (const ScopedStructureLock&) = delete;
        ScopedStructureLock& operator= (const ScopedStructureLock&) = delete;

    private:
        MInstrument& engine;
    };

    // ---- Streaming against the host: offline renders and block sizes
    // (MInstrumentStreaming.cpp).
    /** Offline, a streaming voice whose next block has not arrived waits for
        it (at most 2 s per wait, and no more waits in a block once one ran
        out) instead of playing silence. Set before each block. */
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
    /** For a streaming voice: true once tag holds expected. Offline it waits
        for that, bounded, keeping the streaming thread awake; in real time it
        only looks. */
    // Threads: audio
    bool awaitRefill (const std::atomic<uint64_t>& tag, uint64_t expected) noexcept;

private:
    friend class MGroup;

    void setDefaultSettings();
    bool activateGroupLocked (MGroup* group) noexcept;
    bool deactivateGroupLocked (MGroup* group) noexcept;
    void deactivateAllGroupsLocked() noexcept;
    void notifyActiveGroupsChanged (int changes);
    int evaluateTriggersLocked (const MMidiEvent& event) noexcept;
    void applyEvent (const MMidiEvent& event) noexcept;
    void applyController (int controller, int value) noexcept;
    void releaseVoicesLocked (bool onlySustained, bool fast) noexcept;
    void recomputePanGains (float pan) noexcept;
    void takeStagedParameters() noexcept;
    void renderEngineState (int count) noexcept;
    void renderVoices (float** channels, int numChannels, int offset, int count) noexcept;
    void renderPairs (float** channels, int pairs, int offset, int count) noexcept;

    std::vector<MGroup*> groups;            // owned
    std::vector<MVoice*> voices;            // owned
    std::vector<MDSVoice*> streamingVoices; // the same voices when the pool streams
    std::vector<MMidiEvent> pendingEvents;
    std::vector<MMidiEvent> blockEvents;
    std::vector<MGroup*> activeGroups;

    uint8_t noteVelocities[128];
    double noteOnTimes[128];
    uint8_t controllerValues[128];
    uint8_t program = 0;
    int32_t eventIndex = 0;
    std::atomic<MGroup*> currentGroup { nullptr };
    std::atomic<bool> disabled { false };
    bool sustainPedal = false;
    std::atomic<double> blockStartTime { 0.0 };
    int32_t lastKey = 60;
    qtx::platform::Mutex eventMutex;
    QTXDelegate* delegate = nullptr;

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

    // Structure lock: the streaming pass, then rendering (tried only).
    std::recursive_mutex streamLock;
    std::recursive_mutex renderLock;
    // Guards groups, activeGroups and currentGroup changes; held briefly.
    mutable qtx::platform::Mutex groupListLock;
    bool poolStreams = false;

    // Master parameters computed on any thread and taken by the audio
    // thread at the start of a run, so it never reads a half-written design.
    qtx::platform::Mutex stageLock;
    std::atomic<bool> stageDirty { false };
    MLFO stagedLfo;
    MBiquadSection stagedFilter[2];
    bool stagedFilterOn = false;
    MSettings stagedSettings {};   // effect parameters, taken by the rack on the audio thread

    // Engine values of each sample of the run being rendered.
    float runBend[kRunLength];
    uint8_t runBendMoving[kRunLength];
    bool runBendMoves = false;
    float runLfo[kRunLength];
    float runGainLeft[kRunLength];
    float runGainRight[kRunLength];
    uint64_t pairsWithVoices = 0;

    // ---- Streaming against the host (MInstrumentStreaming.cpp).
    bool nonRealtime = false;           // audio thread
    bool refillWaitRanOut = false;      // audio thread, for the current block
    std::atomic<int32_t> largestBlockFrames { 0 };
    std::atomic<int32_t> streamHalfFrames { kMinStreamBufferFrames };
    int32_t halfFramesFor (int32_t storedFrames) const noexcept;
};
