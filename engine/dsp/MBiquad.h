#pragma once
// Second-order sections after the RBJ Audio EQ Cookbook: the designed
// section of the master filter and the self-contained low/high-pass of the
// delay. Designs compute in double precision and store float coefficients.

#include <cstdint>

/** Coefficients (normalised by a0) and direct-form-I state. Zeroed, it
    outputs 0 until designed. */
struct MBiquadSection
{
    float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float y1 = 0.0f, y2 = 0.0f, x1 = 0.0f, x2 = 0.0f;

    /** One direct-form-I step. */
    float processBiquadSample (float x) noexcept
    {
        const float y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// Threads: any; it touches only the section it is given
/** Designs type 0 low-pass, 1 high-pass, 2 band-pass (skirt gain Q),
    3 band-pass (0 dB peak), 4 notch, 5 all-pass, 6 peaking, 7 low shelf,
    8 high shelf; gainDb is used by 6..8. The state is left as it is. Any
    other type, or a sample rate or frequency that is not a positive number,
    leaves the section unchanged; the frequency is kept below 0.49 of the
    rate and Q within 0.01..100 so the section stays stable. */
void designBiquad (MBiquadSection& section, int type, double frequencyHz, double sampleRate, double q,
                   double gainDb) noexcept;

/** A low-pass or high-pass with its own design and step. */
class MBiquad
{
public:
    /** Type 0 low-pass or 1 high-pass; gainDb is stored only. Another type
        or an unusable rate or frequency leaves the filter unchanged. The
        state is left as it is. */
    void designLowHighPass (int type, double frequencyHz, double sampleRate, double q, double gainDb) noexcept;

    /** One direct-form-I step. */
    float processBiquadSample (float x) noexcept
    {
        const float y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

    float frequency = 0.0f;
    float Q = 0.0f;
    float gain = 0.0f;
    int32_t type = 1;
    double alpha = 0.0;
    double rawA0 = 0.0, rawA1 = 0.0, rawA2 = 0.0, rawB0 = 0.0, rawB1 = 0.0, rawB2 = 0.0;
    float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float y1 = 0.0f, y2 = 0.0f, x1 = 0.0f, x2 = 0.0f;
};
