/*
 * Builds a 257-entry single-cycle wave table whose last entry matches its first, and converts a
 * rate in Hz into a fixed-point phase increment. setRate reads the stored sample rate and
 * setSampleRate does not recompute the increment, so the sample rate must be set before the rate.
 */
#include "engine/dsp/MLFO.h"

#include <cmath>

MLFO::MLFO() noexcept
{
    buildWaveTable (0);
    // Uses whatever sampleRate holds at construction.
    setRate (3.0f);
}

void MLFO::buildWaveTable (int shape) noexcept
{
    switch (shape)
    {
        case 0:
            // Triangle: 0 rising to 1 at index 64, back to 0 at 128, -1 at 192 and towards 0 at
            // 256.
            for (int i = 0; i < 64; ++i)
                table[i] = static_cast<float> (i) / 64.0f;
            for (int i = 64; i < 128; ++i)
                table[i] = static_cast<float> (128 - i) / 64.0f;
            for (int i = 128; i < 192; ++i)
                table[i] = -static_cast<float> (i - 128) / 64.0f;
            for (int i = 192; i < 256; ++i)
                table[i] = static_cast<float> (i - 256) / 64.0f;
            table[256] = 0.0f;
            break;
        case 1:
        {
            const float twoPi = 6.2831853071795864769f;
            for (int i = 0; i <= 256; ++i)
            {
                const float angle = twoPi * static_cast<float> (i) / 256.0f;
                table[i] = static_cast<float> (std::sin (static_cast<double> (angle)));
            }
            break;
        }
        case 2:
            // Saw from -1 at index 0 to +1 at 255; the final entry returns to -1.
            for (int i = 0; i < 256; ++i)
                table[i] = 2.0f * static_cast<float> (i) / 255.0f - 1.0f;
            table[256] = -1.0f;
            break;
        case 3:
            // Square: +1 for the first half, -1 for the second.
            for (int i = 0; i < 256; ++i)
                table[i] = i < 128 ? 1.0f : -1.0f;
            table[256] = 1.0f;
            break;
        case 4:
        {
            // Symmetric exponential rise and fall from -1 at the ends to +1 at index 128; at index
            // 64, 2 * (e^0.5 - 1) / (e - 1) - 1 is about -0.245.
            const double eMinusOne = static_cast<double> (std::exp (1.0f) - 1.0f);
            for (int i = 0; i < 256; ++i)
            {
                const int x = i < 128 ? i : 256 - i;
                table[i] = static_cast<float> (2.0 * (std::exp (x / 128.0) - 1.0) / eMinusOne - 1.0);
            }
            table[256] = -1.0f;
            break;
        }
        // Any other shape leaves the table as it was.
        default:
            break;
    }
}

void MLFO::setSampleRate (float rate) noexcept
{
    // The positive test also sends a NaN to 44.1 kHz.
    sampleRate = rate > 0.0f ? rate : 44100.0f;
}

void MLFO::setRate (float rateHz) noexcept
{
    const float value = rateHz * 256.0f / sampleRate * 16777216.0f;
    // Settings from files can hold anything: a value outside the 64-bit range
    // (or not a number) would make the conversion undefined, so it freezes.
    if (! (std::fabs (value) < 9.2e18f))
    {
        increment = 0;
        return;
    }
    // 8 index bits over 24 fraction bits: 3 Hz at 44.1 kHz gives about 292178 per sample, a full
    // 2^32 cycle every 14700 samples. A negative value converts modulo 2^32 and so steps the phase
    // backwards.
    increment = static_cast<uint32_t> (static_cast<int64_t> (value));
}
