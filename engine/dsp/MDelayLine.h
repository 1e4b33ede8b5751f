#pragma once
// Circular delay line of the chorus, read with linear interpolation.

#include <cstdint>
#include <memory>

class MDelayLine
{
public:
    /** Allocates a zero-filled buffer of length samples (at least 1); the
        write position is kept. */
    void resize (int32_t newLength);

    /** Zero-fills the buffer. */
    void clear() noexcept;

    /** The signal delaySamples behind the write position, interpolated
        linearly; any delay lands inside the line. */
    float readDelayInterpolated (float delaySamples) const noexcept;

    /** Writes at the write position and advances it. */
    void write (float value) noexcept
    {
        writePosition %= length;
        if (writePosition < 0)
            writePosition += length;
        buffer[writePosition] = value;
        writePosition = (writePosition + 1) % length;
    }

    int32_t writePosition = 0;
    int32_t length = 1;
    std::unique_ptr<float[]> buffer { new float[1]() };
};
