/*
 * Stereo delay whose lines are allocated once at full length; a time change only moves the point
 * where each write position wraps. Each frame reads the slot at the position, writes input plus
 * feedback back into it, passes the read through the low-pass and then the high-pass, and
 * crossfades by the mix ramp. Until both filters are designed their zero coefficients make the wet
 * path output 0.
 */
#include "engine/dsp/MDelay.h"

#include <cmath>
#include <cstring>

// Indexed by sync choice minus one: straight divisions first, then the triplet ones as multiples
// of three, so choice 8 gives 3.
const float kDelayDivisions[13] = { 1.0f, 2.0f, 4.0f, 8.0f, 16.0f, 32.0f, 64.0f, 3.0f, 6.0f, 12.0f, 24.0f, 48.0f, 96.0f };

MDelay::MDelay()
    : leftLine (new float[kLineLength]()), rightLine (new float[kLineLength]())
{
    mix.setTarget (1.0f);
}

void MDelay::setTime (float seconds, float sampleRate, float& time, int32_t& length) noexcept
{
    // The negated test rejects a NaN as well as anything above 8 s.
    if (! (seconds <= kLongestTime))
        return;
    if (seconds < 0.0f)
        seconds = 0.0f;
    time = seconds;
    // Above 192 kHz eight seconds no longer fit the line.
    const float samples = sampleRate * seconds;
    // Example: 0.5 s at 48 kHz gives 24000 samples. A length of 0 makes the position wrap to 0
    // after every frame, so the line then acts as a one-sample delay.
    if (! (samples > 0.0f))
        length = 0;
    else if (samples >= static_cast<float> (kLineLength))
        length = kLineLength;
    else
        length = static_cast<int32_t> (samples);
}

void MDelay::setLeftDelayTime (float seconds, float sampleRate) noexcept
{
    setTime (seconds, sampleRate, leftTime, leftLength);
}

void MDelay::setRightDelayTime (float seconds, float sampleRate) noexcept
{
    setTime (seconds, sampleRate, rightTime, rightLength);
}

void MDelay::setDelayFeedback (float value) noexcept
{
    // Beyond unity the loop grows without bound.
    feedback = std::isnan (value) ? 0.0f : (value < -1.0f ? -1.0f : (value > 1.0f ? 1.0f : value));
}

void MDelay::setDelayMix (float value) noexcept
{
    mix.setTarget (std::isnan (value) ? 0.0f : (value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value)));
}

void MDelay::clearDelayLines() noexcept
{
    std::memset (leftLine.get(), 0, sizeof (float) * kLineLength);
    std::memset (rightLine.get(), 0, sizeof (float) * kLineLength);
    leftPosition = 0;
    rightPosition = 0;
}

void MDelay::processDelayFrame (float& left, float& right) noexcept
{
    // The slot still holds what was written one length ago, so reading it before overwriting gives
    // a delay equal to the length.
    const float readLeft = leftLine[leftPosition];
    const float readRight = rightLine[rightPosition];
    leftLine[leftPosition] = readLeft * feedback + left;
    rightLine[rightPosition] = readRight * feedback + right;
    ++leftPosition;
    ++rightPosition;

    const float d = mix.next();

    const float wetLeft = highPass[0].processBiquadSample (lowPass[0].processBiquadSample (readLeft));
    const float wetRight = highPass[1].processBiquadSample (lowPass[1].processBiquadSample (readRight));

    leftOutput = (1.0f - d) * left + d * wetLeft;
    rightOutput = (1.0f - d) * right + d * wetRight;
    left = leftOutput;
    right = rightOutput;

    // The wrap test uses >= so that, if the length was shortened below the current position, the
    // position restarts at 0 instead of running past it.
    if (leftPosition >= leftLength)
        leftPosition = 0;
    if (rightPosition >= rightLength)
        rightPosition = 0;
}
