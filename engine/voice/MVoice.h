#pragma once
// A voice plays one zone at a time from its memory: interpolated reads at a
// fractional position, the envelope, smoothed gains, pitch (tuning, key,
// glide, bend and LFO) and the loop and end of the zone.

#include "engine/SharedField.h"
#include "engine/voice/MVoiceKernelLevel.h"
#include "engine/voice/MVoiceState.h"

#include <cstdint>

class MInstrument;
class MVoice;
class MZone;

/** A note's ways through the kernel, chosen when it starts for its sample
    type, channels and interpolation (MVoiceKernel.h): one run per level,
    all of one signature, and the stretch rendered ahead. Constant tables. */
// Threads: any
struct MVoiceEntries
{
    using Run = int (*) (MVoice&, float*, float*, int, const MVoiceRunState&) noexcept;
    using AheadFill = bool (*) (MVoice&, const MVoiceRunState&, float*, float*, bool) noexcept;
    using Batch = int (*) (MVoice&, float*, float*, int, const MVoiceRunState&, bool, bool&) noexcept;
    Run run[2];       // by MVoiceKernelLevel
    AheadFill fill;   // the wide level's; null where there is none
    Batch batch;      // one batch of the note's source the passes' way, for the wide run
};

/** The entries of a note on a zone of int16 or float samples, mono or
    stereo, read with an interpolation from its memory or, stream, from a
    stream voice's blocks. */
// Threads: any
const MVoiceEntries* chooseVoiceEntries (bool stream, bool int16, bool mono, int interpolation) noexcept;

/** A voice's samples rendered ahead for the engine's short runs
    (MAheadWindow), and the state they were rendered from. */
// Threads: audio, or any other holding the structure lock; each voice keeps its
// own, reached through the voice
struct MAheadStretch
{
    static constexpr int kFrames = MVoiceState::Batch::kLength;
    float left[kFrames] = {};
    float right[kFrames] = {};
    int pair = -1;                          // the pair whose window holds them, or -1
    const int32_t* pairSetting = nullptr;   // the group's output pair setting it came from
    int32_t pairValue = 0;
    double from = 0.0;
    double* stream = nullptr;               // a stream voice's stream position, which moves with its position; null for others
    double streamFrom = 0.0;
    float levelFrom = 0.0f;
    float sustain = 0.0f;
    bool decays = false;
};

class MVoice : protected MVoiceState
{
public:
    // Voices are built and deleted with the pool, under the engine's
    // structure lock; the note operations run on the audio thread while the
    // engine applies events and renders. A thread that holds the structure
    // lock keeps the audio thread out and may stop or inspect voices.
    //
    // Every note operation (start, release, fastRelease, stop, steal and
    // renderRun) passes noteChange() first, and a voice kind changes only
    // the protected parts behind them.

    // Threads: any but audio; holding the structure lock
    explicit MVoice (MInstrument* engine);
    // Threads: any but audio; holding the structure lock
    virtual ~MVoice();
    MVoice (const MVoice&) = delete;
    MVoice& operator= (const MVoice&) = delete;

    /** Starts a note on a zone, or, on a sounding voice, moves it to the new
        key (legato). While a steal is pending the note is kept for later and
        false is returned; false for a null zone. channel: 0 any, else MIDI
        channel + 1. */
    // Threads: audio
    bool start (MZone* zone, uint8_t key, uint8_t velocity, uint8_t channel) noexcept
    {
        noteChange();
        return startNote (zone, key, velocity, channel);
    }
    /** One output frame; returns whether the voice is active. */
    // Threads: audio
    bool render (float& left, float& right) noexcept;
    // Threads: audio, or any other holding the structure lock
    virtual MZone* getZone() const noexcept { return zone; }
    // Threads: audio, or any other holding the structure lock
    virtual bool isActive() const noexcept { return active; }
    // Threads: audio, or any other holding the structure lock
    virtual bool isReleasing() const noexcept { return releasing; }
    // Threads: audio, or any other holding the structure lock
    void release() noexcept;
    // Threads: audio, or any other holding the structure lock
    void fastRelease() noexcept;
    /** Ends the note at once; a pending note then starts. */
    // Threads: audio, or any other holding the structure lock
    void stop() noexcept
    {
        noteChange();
        stopNote();
    }
    /** Fades out quickly before a pending note; a second steal stops the fade. */
    // Threads: audio
    void steal() noexcept;
    // Threads: audio, or any other holding the structure lock
    virtual void clearPending() noexcept;
    // Threads: audio
    virtual uint8_t getKey() const noexcept { return key; }
    // Threads: audio
    virtual uint8_t getChannel() const noexcept { return channel; }
    // Threads: audio
    virtual double getStartTime() const noexcept { return startTime; }
    // Threads: audio
    virtual void setStartTime (double milliseconds) noexcept { startTime = milliseconds; }
    // Threads: audio, or any other holding the structure lock
    virtual bool isSustained() const noexcept { return sustained; }
    // Threads: audio
    virtual void setSustained (bool held) noexcept { sustained = held; }
    // Threads: audio
    virtual bool isPendingNote (uint8_t pendingKeyToMatch, uint8_t channelToMatch) const noexcept;

    /** Renders up to count samples, adding the frames into left and right
        (before master gain and balance), with the engine values of each
        sample from state. Returns the samples rendered: fewer than count when
        the voice stopped, or started a pending note on another zone, at the
        last of them. Goes straight to the note's entry for the level in use. */
    // Threads: audio
    int renderRun (float* left, float* right, int count, const MVoiceRunState& state) noexcept
    {
        noteChange();
        if (entries == nullptr)
            return count;
        return entries->run[static_cast<int> (getVoiceKernelLevel())] (*this, left, right, count, state);
    }

    /** For the engine's short runs (MAheadWindow): renders the voice's next
        kAheadFrames samples, as one steady stretch, into its own buffers
        without moving on, and adds them into sumLeft and sumRight (stores
        them there when first). False, with nothing written, when it is not
        steady for all of them or has no such stretch (the plain level, an
        interpolation outside 0..2). */
    // Threads: audio
    bool fillAhead (const MVoiceRunState& state, float* sumLeft, float* sumRight, bool first) noexcept
    {
        return entries != nullptr && entries->fill != nullptr && getVoiceKernelLevel() == MVoiceKernelLevel::wide
               && entries->fill (*this, state, sumLeft, sumRight, first);
    }

    /** Moves the voice's state to taken samples into what fillAhead
        rendered, as a steady stretch of that many leaves it. */
    // Threads: audio
    void advanceAhead (int taken) noexcept
    {
        // Each product rounded before its sum, wherever this is compiled.
        double advance = static_cast<double> (taken) * increment;
        mvoice_detail::keepRounded (advance);
        position = ahead.from + advance;
        if (ahead.stream != nullptr)
            *ahead.stream = ahead.streamFrom + advance;
        if (ahead.decays)
        {
            float rise = (ahead.levelFrom - ahead.sustain) * powers[taken - 1];
            mvoice_detail::keepRounded (rise);
            level = ahead.sustain + rise;
        }
    }

    // Threads: audio
    const float* getAheadLeft() const noexcept { return ahead.left; }
    // Threads: audio
    const float* getAheadRight() const noexcept { return ahead.right; }
    /** The pair whose window holds the voice's samples rendered ahead, or -1. */
    // Threads: audio, or any other holding the structure lock
    int getAheadPair() const noexcept { return ahead.pair; }
    /** Joins a pair's window (-1 leaves it); setting: the group's output
        pair setting the pair came from, which must stay as it is now. */
    // Threads: audio, or any other holding the structure lock
    void setAheadPair (int pair, const int32_t* setting = nullptr) noexcept
    {
        ahead.pair = pair;
        ahead.pairSetting = setting;
        ahead.pairValue = setting != nullptr ? qtx::loadShared (*setting) : 0;
    }
    /** False once the group's output pair setting has changed since the
        voice joined its window. */
    // Threads: audio
    bool isAheadPairSettingUnchanged() const noexcept
    {
        return ahead.pairSetting == nullptr || qtx::loadShared (*ahead.pairSetting) == ahead.pairValue;
    }

    /** Recomputes the increment from the engine's bend ratio and LFO. */
    // Threads: audio
    void updatePitchIncrement() noexcept;

    /** Drops a pending note and stops: for paths that delete zones. */
    // Threads: audio, or any other holding the structure lock
    void silence() noexcept;

    // Inspection, for the engine and tests: the audio thread's own state.
    // Threads: audio
    double getPosition() const noexcept { return position; }
    // Threads: audio
    double getIncrement() const noexcept { return increment; }
    // Threads: audio
    float getLevel() const noexcept { return level; }
    // Threads: audio
    bool isAttacking() const noexcept { return attacking; }
    // Threads: audio
    bool isStealPending() const noexcept { return stealPending; }
    // Threads: audio
    bool isFastReleasing() const noexcept { return fastReleasing; }
    // Threads: audio
    double getLeftGain() const noexcept { return leftGain; }
    // Threads: audio
    double getRightGain() const noexcept { return rightGain; }
    // Threads: audio
    float getVelocityGain() const noexcept { return velocityGain; }
    // Threads: audio
    float getGlideRatio() const noexcept { return glideRatio; }
    // Threads: audio
    float getGlideTarget() const noexcept { return glideTarget; }
    // Threads: audio
    uint8_t getStartKey() const noexcept { return startKey; }

    /** The fastest a sample is read, in frames per output sample: settings
        from files and host states (tuning, LFO depth) can ask for infinite
        pitch, which would turn positions into no number. */
    static constexpr double kMaxIncrement = 65536.0;
    /** An increment the positions can always take: within 0..kMaxIncrement,
        0 for no number. */
    static double boundedIncrement (double increment) noexcept
    {
        return increment >= 0.0 ? (increment < kMaxIncrement ? increment : kMaxIncrement) : 0.0;
    }
    /** Highest velocity level in dB: the controls reach +30 dB; stored
        fields beyond what an instrument means stop here, finite. */
    static constexpr float kMaxVelocityDb = 96.0f;

    /** Runs of at most this many samples play samples rendered ahead,
        kAheadFrames at a time (MInstrument::renderVoices). */
    static constexpr int kAheadRun = 32;
    static constexpr int kAheadFrames = MAheadStretch::kFrames;

protected:
    template <class Source> friend struct MVoiceEntry;
    template <typename T, int Channels, int Mode> friend struct MSteadyEntry;

    /** Whether the voice streams its zone (an MDSVoice). */
    bool isStreamVoice() const noexcept { return ahead.stream != nullptr; }

    /** The note operations behind start and stop, for a voice kind to extend. */
    virtual bool startNote (MZone* zone, uint8_t key, uint8_t velocity, uint8_t channel) noexcept;
    virtual void stopNote() noexcept;
    /** The note's entries for the zone just started, or none. */
    virtual void chooseEntries() noexcept;

    /** The funnel of the note operations: samples rendered ahead were
        rendered for the note as it was, so the voice takes them out of the
        engine's window from the next sample on; its state is already that of
        the samples played, so it plays on its own way. */
    void noteChange() noexcept
    {
        if (ahead.pair >= 0)
            leaveAheadWindow();
    }
    void leaveAheadWindow() noexcept;

    /** A batch of the kernel ended the note at its last sample, length - 1:
        its release ended (envelopeEnded) or its zone did, and lastL, lastR
        is that sample, which a pending note that keeps the voice active
        still plays. */
    void endInBatch (bool envelopeEnded, int length, float lastL, float lastR, float* outL, float* outR,
                     const MVoiceRunState& state) noexcept;
    /** The zone's frames are no longer of the kind the note's entries read
        (it was loaded again): chooses again and renders. */
    int renderAfterZoneChange (float* left, float* right, int count, const MVoiceRunState& state) noexcept;

    void updatePitchIncrementWith (float bend, float lfoOutput) noexcept;
    /** The rest of a sample after its envelope step (gain smoothing, pitch,
        advance with the loop, the end test) for the note that a stop has
        just started, reading the new zone. */
    void finishSample (float& left, float& right, float bend, bool bendMoving, float lfoOutput) noexcept;

    MInstrument* engine;
    const MVoiceEntries* entries = nullptr;

    bool sustained = false;
    double startTime = 0.0;
    MZone* pendingZone = nullptr;
    uint8_t pendingKey = 0;
    uint8_t pendingVelocity = 0;
    uint8_t pendingChannel = 0;
    uint8_t key = 0;
    uint8_t startKey = 0;
    uint8_t channel = 0;
    float savedLeft = 0.0f;
    float savedRight = 0.0f;

    MAheadStretch ahead;
};
