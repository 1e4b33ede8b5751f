#pragma once
// A voice plays one zone at a time from its memory: interpolated reads at a
// fractional position, the envelope, smoothed gains, pitch (tuning, key,
// glide, bend and LFO) and the loop and end of the zone.

#include <cstdint>

class MInstrument;
class MZone;

/** Engine values of each sample of a run, which voices read per sample. */
struct MVoiceRunState
{
    const float* bendRatio;    // smoothed bend ratio
    const uint8_t* bendMoving; // the ratio still moved at that sample
    const float* lfoOutput;    // LFO output, -1..+1
};

class MVoice
{
public:
    explicit MVoice (MInstrument* engine);
    virtual ~MVoice();
    MVoice (const MVoice&) = delete;
    MVoice& operator= (const MVoice&) = delete;

    /** Starts a note on a zone, or, on a sounding voice, moves it to the new
        key (legato). While a steal is pending the note is kept for later and
        false is returned; false for a null zone. channel: 0 any, else MIDI
        channel + 1. // audio thread */
    virtual bool start (MZone* zone, uint8_t key, uint8_t velocity, uint8_t channel) noexcept;
    /** One output frame; returns whether the voice is active. // audio thread */
    virtual bool render (float& left, float& right) noexcept;
    virtual MZone* getZone() const noexcept { return zone; }
    virtual bool isActive() const noexcept { return active; }
    virtual bool isReleasing() const noexcept { return releasing; }
    virtual void release() noexcept;
    virtual void fastRelease() noexcept;
    /** Ends the note at once; a pending note then starts. */
    virtual void stop() noexcept;
    /** Fades out quickly before a pending note; a second steal stops the fade. */
    virtual void steal() noexcept;
    virtual void clearPending() noexcept;
    virtual uint8_t getKey() const noexcept { return key; }
    virtual uint8_t getChannel() const noexcept { return channel; }
    virtual double getStartTime() const noexcept { return startTime; }
    virtual void setStartTime (double milliseconds) noexcept { startTime = milliseconds; }
    virtual bool isSustained() const noexcept { return sustained; }
    virtual void setSustained (bool held) noexcept { sustained = held; }
    virtual bool isPendingNote (uint8_t pendingKeyToMatch, uint8_t channelToMatch) const noexcept;
    /** One envelope step. */
    virtual void updateEnvelope() noexcept;
    /** Interpolated frame at a position (rounded to single precision). */
    virtual void readInterpolated (double position, float& left, float& right) noexcept;
    /** One frame of the current buffer, or of the one after it. */
    virtual void readFrame (int64_t index, float& left, float& right, bool otherBuffer) noexcept;

    /** Renders up to count samples, adding the frames into left and right
        (before master gain and balance), with the engine values of each
        sample from state. Returns the samples rendered: fewer than count when
        the voice stopped, or started a pending note on another zone, at the
        last of them. // audio thread */
    virtual int renderRun (float* left, float* right, int count, const MVoiceRunState& state) noexcept;

    /** Recomputes the increment from the engine's bend ratio and LFO. */
    void updatePitchIncrement() noexcept;

    /** Drops a pending note and stops: for paths that delete zones. */
    void silence() noexcept;

    // Inspection, for the engine and tests.
    double getPosition() const noexcept { return position; }
    double getIncrement() const noexcept { return increment; }
    float getLevel() const noexcept { return level; }
    bool isAttacking() const noexcept { return attacking; }
    bool isStealPending() const noexcept { return stealPending; }
    bool isFastReleasing() const noexcept { return fastReleasing; }
    double getLeftGain() const noexcept { return leftGain; }
    double getRightGain() const noexcept { return rightGain; }
    float getVelocityGain() const noexcept { return velocityGain; }
    float getGlideRatio() const noexcept { return glideRatio; }
    float getGlideTarget() const noexcept { return glideTarget; }
    uint8_t getStartKey() const noexcept { return startKey; }

    // Envelope constants: the attack aims above 1 and the release below 0 so
    // that both end in about their set time.
    static constexpr float kAttackTarget = 1.5873016f;
    static constexpr float kReleaseOffset = 0.5873016f;
    static constexpr float kFastReleaseCoefficient = 0.02242f;
    static constexpr float kGainStep = 0.01f;

protected:
    template <class Source> friend struct MVoiceKernel;

    void updatePitchIncrementWith (float bend, float lfoOutput) noexcept;
    /** Steps 4 to 7 of a sample (gains, pitch, advance, end) for the note
        that a stop has just started, reading the zone anew. */
    void finishSample (float& left, float& right, float bend, bool bendMoving, float lfoOutput) noexcept;
    int renderRunFromMemory (float* left, float* right, int count, const MVoiceRunState& state) noexcept;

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
};
