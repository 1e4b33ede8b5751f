#pragma once
// Stereo delay of the effects rack: two independent lines sized once for
// 8 s at 192 kHz, so a time change never allocates; the wet signal passes a
// 12 kHz low-pass and a 150 Hz high-pass.

#include "engine/dsp/LinearRamp.h"
#include "engine/dsp/MBiquad.h"

#include <cstdint>
#include <memory>

/** Note divisors of the tempo-sync choices 1..13 ("1/1" .. "1/64 Triplet"). */
extern const float kDelayDivisions[13];

class MDelay
{
public:
    static constexpr int32_t kLineLength = 1536000; // 8 s at 192 kHz
    static constexpr float kLongestTime = 8.0f;     // seconds

    /** Allocates both lines, zeroed; the mix ramps from 0 to 1. */
    MDelay();
    MDelay (const MDelay&) = delete;
    MDelay& operator= (const MDelay&) = delete;

    /** A time above 8 s (or not a number) is ignored; otherwise it is stored
        and the length becomes the truncated sampleRate * seconds, limited to
        0..the line. */
    void setLeftDelayTime (float seconds, float sampleRate) noexcept;
    void setRightDelayTime (float seconds, float sampleRate) noexcept;

    /** Factor on the delayed signal written back (limited to -1..1). */
    void setDelayFeedback (float feedback) noexcept;

    /** Wet share target (limited to 0..1). */
    void setDelayMix (float mix) noexcept;

    /** Zeroes both lines and both write positions. */
    void clearDelayLines() noexcept;

    /** One frame in place. */
    void processDelayFrame (float& left, float& right) noexcept;

    int32_t leftPosition = 0, rightPosition = 0;
    int32_t leftLength = 0, rightLength = 0;
    float leftOutput = 0.0f, rightOutput = 0.0f;
    float leftTime = 0.0f, rightTime = 0.0f;
    float feedback = 0.0f;
    LinearRamp mix;
    std::unique_ptr<float[]> leftLine, rightLine;
    MBiquad highPass[2]; // left, right; 150 Hz
    MBiquad lowPass[2];  // left, right; 12 kHz

private:
    static void setTime (float seconds, float sampleRate, float& time, int32_t& length) noexcept;
};
