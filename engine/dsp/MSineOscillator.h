#pragma once
// Sine low-frequency oscillator with its phase in radians; the chorus holds two.

struct MSineOscillator
{
    /** Stores the frequency and recomputes the increment. */
    void setOscillatorFrequency (float hz) noexcept
    {
        frequency = hz;
        updateOscillatorIncrement();
    }

    /** Stores the rate and recomputes the increment. */
    void setOscillatorSampleRate (double rate) noexcept
    {
        sampleRate = static_cast<float> (rate);
        updateOscillatorIncrement();
    }

    /** increment = frequency * period / sample rate; a result that is not a
        finite number stops the oscillator instead. */
    void updateOscillatorIncrement() noexcept;

    /** Sine of the phase, then the phase advances and wraps into [0, period). */
    float nextOscillatorSample() noexcept;

    float period = 6.2831853071795864769f;
    float frequency = 440.0f;
    float phase = 0.0f;
    float sampleRate = 44100.0f;
    float increment = 6.2831853071795864769f * 440.0f / 44100.0f;
};
