#pragma once
// A voice plays one zone at a time from its memory: interpolated reads at a
// fractional position, the envelope, smoothed gains, pitch (tuning, key,
// glide, bend and LFO) and the loop and end of the zone.

#include "engine/SharedField.h"
#include "engine/voice/MVoiceKernelLevel.h"

#include <cstdint>

class MInstrument;
class MZone;

/** Engine values of each sample of a run, which voices read per sample. */
struct MVoiceRunState
{
    const float* bendRatio;    // smoothed bend ratio
    const uint8_t* bendMoving; // the ratio still moved at that sample
    const float* lfoOutput;    // LFO output, -1..+1
    bool bendMovesInRun;       // some bendMoving entry of the run is set
};

class MVoice
{
public:
    // Voices are built and deleted with the pool, under the engine's
    // structure lock; the note operations run on the audio thread while the
    // engine applies events and renders. A thread that holds the structure
    // lock keeps the audio thread out and may stop or inspect voices.

    // Threads: any but audio, holding the engine's structure lock
    explicit MVoice (MInstrument* engine);
    // Threads: any but audio, holding the engine's structure lock
    virtual ~MVoice();
    MVoice (const MVoice&) = delete;
    MVoice& operator= (const MVoice&) = delete;

    /** Starts a note on a zone, or, on a sounding voice, moves it to the new
        key (legato). While a steal is pending the note is kept for later and
        false is returned; false for a null zone. channel: 0 any, else MIDI
        channel + 1. */
    // Threads: audio
    virtual bool start (MZone* zone, uint8_t key, uint8_t velocity, uint8_t channel) noexcept;
    /** One output frame; returns whether the voice is active. */
    // Threads: audio
    virtual bool render (float& left, float& right) noexcept;
    // Threads: audio, or any other holding the engine's structure lock
    virtual MZone* getZone() const noexcept { return zone; }
    // Threads: audio, or any other holding the engine's structure lock
    virtual bool isActive() const noexcept { return active; }
    // Threads: audio, or any other holding the engine's structure lock
    virtual bool isReleasing() const noexcept { return releasing; }
    // Threads: audio, or any other holding the engine's structure lock
    virtual void release() noexcept;
    // Threads: audio, or any other holding the engine's structure lock
    virtual void fastRelease() noexcept;
    /** Ends the note at once; a pending note then starts. */
    // Threads: audio, or any other holding the engine's structure lock
    virtual void stop() noexcept;
    /** Fades out quickly before a pending note; a second steal stops the fade. */
    // Threads: audio
    virtual void steal() noexcept;
    // Threads: audio, or any other holding the engine's structure lock
    virtual void clearPending() noexcept;
    // Threads: audio
    virtual uint8_t getKey() const noexcept { return key; }
    // Threads: audio
    virtual uint8_t getChannel() const noexcept { return channel; }
    // Threads: audio
    virtual double getStartTime() const noexcept { return startTime; }
    // Threads: audio
    virtual void setStartTime (double milliseconds) noexcept { startTime = milliseconds; }
    // Threads: audio, or any other holding the engine's structure lock
    virtual bool isSustained() const noexcept { return sustained; }
    // Threads: audio
    virtual void setSustained (bool held) noexcept { sustained = held; }
    // Threads: audio
    virtual bool isPendingNote (uint8_t pendingKeyToMatch, uint8_t channelToMatch) const noexcept;

    /** Renders up to count samples, adding the frames into left and right
        (before master gain and balance), with the engine values of each
        sample from state. Returns the samples rendered: fewer than count when
        the voice stopped, or started a pending note on another zone, at the
        last of them. */
    // Threads: audio
    virtual int renderRun (float* left, float* right, int count, const MVoiceRunState& state) noexcept;

    /** renderRun without the virtual call, for the engine's render loop: on
        the wide level a voice goes straight to the loop compiled for its
        note's sample type, channels and interpolation. The same samples as
        renderRun. */
    // Threads: audio
    int renderRunDirect (float* left, float* right, int count, const MVoiceRunState& state) noexcept
    {
        dropAhead();
        if (directRun != nullptr && getVoiceKernelLevel() == MVoiceKernelLevel::wide)
            return directRun (*this, left, right, count, state);
        return renderRun (left, right, count, state);
    }

    /** For the engine's short runs (MInstrument::renderVoices): renders the
        voice's next kAheadFrames samples, as one steady stretch, into its own
        buffers without moving on, and adds them into sumLeft and sumRight
        (stores them there when first). False, with nothing written, when it
        is not steady for all of them or has no such stretch (a stream voice,
        the plain level). */
    // Threads: audio
    bool fillAhead (const MVoiceRunState& state, float* sumLeft, float* sumRight, bool first) noexcept
    {
        return aheadFill != nullptr && getVoiceKernelLevel() == MVoiceKernelLevel::wide
               && aheadFill (*this, state, sumLeft, sumRight, first);
    }

    /** Moves the voice's state to taken samples into what fillAhead
        rendered, as a steady stretch of that many leaves it. */
    // Threads: audio
    void advanceAhead (int taken) noexcept
    {
        // Each product rounded before its sum, wherever this is compiled.
        double advance = static_cast<double> (taken) * increment;
        keepRounded (advance);
        position = aheadFrom + advance;
        if (aheadStream != nullptr)
            *aheadStream = aheadStreamFrom + advance;
        if (aheadDecays)
        {
            float rise = (aheadLevelFrom - aheadSustain) * powers[taken - 1];
            keepRounded (rise);
            level = aheadSustain + rise;
        }
    }

    // Threads: audio
    const float* getAheadLeft() const noexcept { return aheadLeft; }
    // Threads: audio
    const float* getAheadRight() const noexcept { return aheadRight; }
    /** The pair whose window holds the voice's samples rendered ahead, or -1. */
    // Threads: audio, or any other holding the engine's structure lock
    int getAheadPair() const noexcept { return aheadPair; }
    /** Joins a pair's window (-1 leaves it); setting: the group's output
        pair setting the pair came from, which must stay as it is now. */
    // Threads: audio, or any other holding the engine's structure lock
    void setAheadPair (int pair, const int32_t* setting = nullptr) noexcept
    {
        aheadPair = pair;
        aheadPairSetting = setting;
        aheadPairValue = setting != nullptr ? qtx::loadShared (*setting) : 0;
    }
    /** False once the group's output pair setting has changed since the
        voice joined its window. */
    // Threads: audio
    bool isAheadPairSettingUnchanged() const noexcept
    {
        return aheadPairSetting == nullptr || qtx::loadShared (*aheadPairSetting) == aheadPairValue;
    }

    /** Recomputes the increment from the engine's bend ratio and LFO. */
    // Threads: audio
    void updatePitchIncrement() noexcept;

    /** Drops a pending note and stops: for paths that delete zones. */
    // Threads: audio, or any other holding the engine's structure lock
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

    // Envelope constants: the attack aims above 1 and the release below 0 so
    // that both end in about their set time.
    static constexpr float kAttackTarget = 1.5873016f;
    static constexpr float kReleaseOffset = 0.5873016f;
    static constexpr float kFastReleaseCoefficient = 0.02242f;
    static constexpr float kGainStep = 0.01f;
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

    /** Per-batch working space of the sample loop. */
    struct Batch
    {
        static constexpr int kLength = 128;
        alignas (16) float weights[4][kLength];   // tap-major
        alignas (16) float fraction[kLength];
        alignas (16) int32_t index[kLength];
        alignas (16) float envelope[kLength];
        alignas (16) float gainL[kLength];
        alignas (16) float gainR[kLength];
    };

    /** Runs of at most this many samples play samples rendered ahead,
        kAheadFrames at a time (MInstrument::renderVoices). */
    static constexpr int kAheadRun = 32;
    static constexpr int kAheadFrames = Batch::kLength;

protected:
    template <class Source> friend struct MVoiceKernel;

    /** (base)^1 .. (base)^64, kept while the base stays the same. */
    const float* envelopePowers (float base) noexcept;

    void updatePitchIncrementWith (float bend, float lfoOutput) noexcept;
    /** The rest of a sample after its envelope step (gain smoothing, pitch,
        advance with the loop, the end test) for the note that a stop has
        just started, reading the new zone. */
    void finishSample (float& left, float& right, float bend, bool bendMoving, float lfoOutput) noexcept;
    int renderRunFromMemory (float* left, float* right, int count, const MVoiceRunState& state) noexcept;

    /** The run on the wide level for the note's sample type, channel count
        and interpolation, chosen when a note starts; null where there is none
        (the plain level, an interpolation outside 0..2). */
    using DirectRun = int (*) (MVoice&, float*, float*, int, const MVoiceRunState&) noexcept;
    DirectRun directRun = nullptr;
    /** The direct run and the stretch rendered ahead for the zone just
        started, or none. */
    void chooseWideEntries() noexcept;

    MInstrument* engine;

    MZone* zone = nullptr;
    bool mono = false;
    bool streaming = false;
    bool int16 = true;
    int32_t bufferFrames = 0;
    int32_t interpolation = 2;
    bool active = false;
    bool releasing = false;
    bool attacking = false;
    bool sustained = false;
    double startTime = 0.0;
    bool stealPending = false;
    bool fastReleasing = false;
    MZone* pendingZone = nullptr;
    uint8_t pendingKey = 0;
    uint8_t pendingVelocity = 0;
    uint8_t pendingChannel = 0;
    double increment = 1.0;
    double baseRatio = 1.0;
    double position = 0.0;
    uint8_t key = 0;
    uint8_t startKey = 0;
    uint8_t channel = 0;
    double leftGain = 0.0;
    double rightGain = 0.0;
    float level = 0.0f;
    float velocityGain = 1.0f;
    float glideRatio = 1.0f;
    float glideTarget = 1.0f;
    float glideStep = 0.0f;
    float glideTime = 0.0f;
    float savedLeft = 0.0f;
    float savedRight = 0.0f;

    Batch scratch {};
    float powersBase = -1.0f;
    float powers[Batch::kLength] = {};

    /** Keeps a product from being fused with the sum that uses it. */
    template <typename T>
    static void keepRounded (T& value) noexcept
    {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
        __asm__ ("" : "+x" (value));
#else
        (void) value;
#endif
    }

    /** Takes the voice's samples rendered ahead out of the engine's window,
        from the next sample on: its state is already that of the samples
        played, so it plays on its own way. */
    void dropAhead() noexcept
    {
        if (aheadPair >= 0)
            withdrawAhead();
    }
    void withdrawAhead() noexcept;

    /** The stretch of kAheadFrames for the note's sample type, channels and
        interpolation, chosen when a note starts; null where there is none. */
    using AheadFill = bool (*) (MVoice&, const MVoiceRunState&, float*, float*, bool) noexcept;
    AheadFill aheadFill = nullptr;
    // Samples rendered ahead by fillAhead, from aheadFrom and aheadLevelFrom.
    float aheadLeft[kAheadFrames] = {};
    float aheadRight[kAheadFrames] = {};
    int aheadPair = -1;
    const int32_t* aheadPairSetting = nullptr;
    int32_t aheadPairValue = 0;
    double aheadFrom = 0.0;
    // A stream voice's stream position, which moves with its position.
    double* aheadStream = nullptr;
    double aheadStreamFrom = 0.0;
    float aheadLevelFrom = 0.0f;
    float aheadSustain = 0.0f;
    bool aheadDecays = false;
};
