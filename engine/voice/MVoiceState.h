#pragma once
// What the voice kernel reads and writes of a voice: its note, position,
// pitch, envelope and gains, and the working space of its sample loop. The
// kernel (MVoiceKernel.h) receives this and a source of frames, nothing more;
// what the note operations do (a stop, a pending note) stays with the voice.

#include <cstdint>

class MZone;
struct MSettings;

/** Engine values of each sample of a run, which voices read per sample. */
struct MVoiceRunState
{
    const float* bendRatio;    // smoothed bend ratio
    const uint8_t* bendMoving; // the ratio still moved at that sample
    const float* lfoOutput;    // LFO output, -1..+1
    bool bendMovesInRun;       // some bendMoving entry of the run is set

    /** The same values from sample done on. */
    MVoiceRunState from (int done) const noexcept
    {
        return { bendRatio + done, bendMoving + done, lfoOutput + done, bendMovesInRun };
    }
};

namespace mvoice_detail
{
/** Keeps a product from being fused with the sum that uses it, wherever
    this is compiled. */
template <typename T>
inline void keepRounded (T& value) noexcept
{
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    __asm__ ("" : "+x" (value));
#else
    (void) value;
#endif
}

/** What a steady stretch reads of a voice: the frames of its zone or, for a
    stream voice, of its current block. */
struct SteadyView
{
    const void* data;
    bool readable;
    bool stream;
    int32_t highest;          // highest interior index
    double streamPosition;    // a stream's
    double nextCrossing;
    double baseFrame;
};
} // namespace mvoice_detail

// Threads: audio, or any other holding the structure lock; each voice keeps its
// own, as a protected part of it
struct MVoiceState
{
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

    // Envelope constants: the attack aims above 1 and the release below 0 so
    // that both end in about their set time.
    static constexpr float kAttackTarget = 1.5873016f;
    static constexpr float kReleaseOffset = 0.5873016f;
    static constexpr float kFastReleaseCoefficient = 0.02242f;
    static constexpr float kGainStep = 0.01f;

    /** (base)^1 .. (base)^kLength, kept while the base stays the same. */
    const float* envelopePowers (float base) noexcept;

    const MSettings* settings = nullptr;   // the engine's
    MZone* zone = nullptr;
    int32_t interpolation = 2;
    bool active = false;
    bool releasing = false;
    bool attacking = false;
    bool stealPending = false;
    bool fastReleasing = false;
    double increment = 1.0;
    double baseRatio = 1.0;
    double position = 0.0;
    double leftGain = 0.0;
    double rightGain = 0.0;
    float level = 0.0f;
    float velocityGain = 1.0f;
    float glideRatio = 1.0f;
    float glideTarget = 1.0f;
    float glideStep = 0.0f;
    float glideTime = 0.0f;

    Batch scratch {};
    float powersBase = -1.0f;
    float powers[Batch::kLength] = {};
};
