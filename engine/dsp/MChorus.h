#pragma once
// Stereo chorus: two modulated delay lines, each fed with the other
// channel's delayed signal.

#include "engine/dsp/LinearRamp.h"
#include "engine/dsp/MDelayLine.h"
#include "engine/dsp/MSineOscillator.h"

class MChorus
{
public:
    MChorus();
    MChorus (const MChorus&) = delete;
    MChorus& operator= (const MChorus&) = delete;

    /** Lines of 0.1 s at sampleRate (zeroed, write positions kept), delays
        0, oscillators at 0.7 and 0.9 Hz for the rate. Allocates. */
    void prepareChorus (float sampleRate);

    /** Modulation rate in Hz for the left line (limited to 0..20); the right
        runs 1.2 times faster. */
    void setChorusFrequency (float hz) noexcept;

    /** Depth and mix targets (each limited to 0..1). */
    void setChorusDepth (float depth) noexcept;
    void setChorusMix (float mix) noexcept;

    /** One frame in place. */
    void processChorusFrame (float& left, float& right) noexcept;

    LinearRamp depth;
    LinearRamp mix;
    float baseDelay = 0.5f;
    float crossFeedback = 0.45f;
    float leftDelay = 0.0f, rightDelay = 0.0f; // samples
    MSineOscillator leftOscillator, rightOscillator;
    MDelayLine leftLine, rightLine;
};
