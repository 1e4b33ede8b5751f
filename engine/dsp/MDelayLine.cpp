/*
 * Circular buffer read at a fractional distance behind the write position. The read interpolates
 * linearly between neighbouring samples and wraps from the last sample to the first.
 */
#include "engine/dsp/MDelayLine.h"

#include <cmath>
#include <cstring>

void MDelayLine::resize (int32_t newLength)
{
    if (newLength < 1)
        newLength = 1;
    // The old contents are dropped. writePosition may now lie beyond the new length, which write
    // folds back with its modulo.
    buffer.reset (new float[static_cast<size_t> (newLength)]());
    length = newLength;
}

void MDelayLine::clear() noexcept
{
    std::memset (buffer.get(), 0, sizeof (float) * static_cast<size_t> (length));
}

float MDelayLine::readDelayInterpolated (float delaySamples) const noexcept
{
    const float len = static_cast<float> (length);
    float p = static_cast<float> (writePosition) - delaySamples;
    // A few steps cover every delay the chorus makes; a wild one would take
    // unbounded time that way, so it takes the remainder.
    for (int n = 0; n < 4 && p >= len; ++n)
        p -= len;
    for (int n = 0; n < 4 && p < 0.0f; ++n)
        p += len;
    // Delays more than four lengths away fall to fmod. A NaN fails every test and ends at 0.
    if (! (p >= 0.0f && p < len))
    {
        p = std::fmod (p, len);
        if (p < 0.0f)
            p += len;
        if (! (p >= 0.0f && p < len))
            p = 0.0f;
    }

    int32_t i = static_cast<int32_t> (p);
    if (i < 0)
        i = 0;
    if (i > length - 1)
        i = length - 1;
    const float f = p - static_cast<float> (i);
    // An integer or near-integer position reads one sample without blending.
    if (f == 0.0f || std::fabs (f) < 1.1920929e-7f)
        return buffer[i];
    // At the last index the neighbour is buffer[0]; e.g. p = 4409.25 in a 4410-sample line mixes
    // buffer[4409] and buffer[0] by 0.25.
    const float next = i == length - 1 ? buffer[0] : buffer[i + 1];
    return buffer[i] + (next - buffer[i]) * f;
}
