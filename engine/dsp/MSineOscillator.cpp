#include "engine/dsp/MSineOscillator.h"

#include <cmath>

void MSineOscillator::updateOscillatorIncrement() noexcept
{
    increment = frequency * period / sampleRate;
    if (! std::isfinite (increment))
        increment = 0.0f;
}

float MSineOscillator::nextOscillatorSample() noexcept
{
    const float s = std::sin (phase);
    phase += increment;
    // A few subtractions cover every usual increment exactly; anything larger
    // (a huge stored rate) would take unbounded time, so it takes the
    // remainder instead.
    for (int i = 0; i < 4 && phase >= period; ++i)
        phase -= period;
    if (! (phase >= 0.0f && phase < period))
    {
        phase = std::fmod (phase, period);
        if (phase < 0.0f)
            phase += period;
        if (! (phase >= 0.0f && phase < period))
            phase = 0.0f;
    }
    return s;
}
