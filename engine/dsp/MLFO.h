#pragma once
// The engine's low-frequency oscillator: a 256-entry wave table read with an
// 8.24 fixed-point phase, so the phase wraps for free at 2^32.

#include <cstdint>

// Threads: audio, or any other that recomputes parameters; one at a time per
// oscillator: the engine's live one on audio, its staged copy on the recomputing thread
class MLFO
{
public:
    static constexpr int kTableSize = 256;

    /** 44100 Hz, phase 0, triangle, 3 Hz. */
    MLFO() noexcept;
    virtual ~MLFO() = default;

    /** Fills the table for shape 0 triangle, 1 sine, 2 saw, 3 square,
        4 exponent; any other shape leaves the table as it is. */
    void buildWaveTable (int shape) noexcept;

    /** Stores a positive rate, 44100 otherwise; the increment follows at the
        next setRate. */
    void setSampleRate (float rate) noexcept;

    /** Phase increment for rateHz cycles per second at the stored rate; a
        rate that is not a number or overflows the phase freezes it. */
    void setRate (float rateHz) noexcept;

    /** One step: the interpolated table value at the phase before the step. */
    float next() noexcept
    {
        const uint32_t p = phase;
        phase = p + increment;
        const uint32_t i = p >> 24;
        const float f = static_cast<float> (p & 0xFFFFFFu) * (1.0f / 16777216.0f);
        return (1.0f - f) * table[i] + f * table[i + 1];
    }

    float sampleRate = 44100.0f;
    uint32_t phase = 0;        // top 8 bits table index, low 24 bits fraction
    uint32_t increment = 292174; // 3 Hz at 44100 Hz
    float table[kTableSize + 1] {}; // entry 256 repeats the next cycle's first value
    float output = 0.0f;       // latest step, stored by the render loop
};
