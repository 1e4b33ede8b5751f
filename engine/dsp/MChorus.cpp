/*
 * Runs a stereo chorus: each channel's delay is swept by its own sine oscillator and read back
 * with interpolation, and each line is written with the other channel's delayed output mixed in.
 * prepareChorus sizes the lines and sets the oscillator rates, so it comes first at each new rate.
 * The setters only move ramp targets or oscillator frequencies, and processChorusFrame takes one
 * ramp step per frame.
 */
#include "engine/dsp/MChorus.h"

#include <cmath>

namespace
{
    // A NaN fails every comparison and would pass straight through the ternary, so it is caught
    // first and mapped to lo.
    float limited (float value, float lo, float hi) noexcept
    {
        if (std::isnan (value))
            return lo;
        return value < lo ? lo : (value > hi ? hi : value);
    }
} // namespace

MChorus::MChorus()
{
    depth.current = depth.target = 0.5f;
    mix.current = mix.target = 0.5f;
    prepareChorus (44100.0f);
}

void MChorus::prepareChorus (float sampleRate)
{
    // 0.1 s of samples, e.g. 4410 at 44.1 kHz; the negated test also sends a NaN rate to one
    // sample.
    double samples = static_cast<double> (sampleRate) * 0.1;
    if (! (samples >= 1.0))
        samples = 1.0;
    if (samples > 1.0e7)
        samples = 1.0e7;
    leftLine.resize (static_cast<int32_t> (samples));
    rightLine.resize (static_cast<int32_t> (samples));
    leftDelay = 0.0f;
    rightDelay = 0.0f;
    leftOscillator.setOscillatorSampleRate (sampleRate);
    leftOscillator.setOscillatorFrequency (0.7f);
    rightOscillator.setOscillatorSampleRate (sampleRate);
    rightOscillator.setOscillatorFrequency (0.9f);
}

void MChorus::setChorusFrequency (float hz) noexcept
{
    hz = limited (hz, 0.0f, 20.0f);
    leftOscillator.setOscillatorFrequency (hz);
    rightOscillator.setOscillatorFrequency (hz * 1.2f);
}

void MChorus::setChorusDepth (float value) noexcept
{
    depth.setTarget (limited (value, 0.0f, 1.0f));
}

void MChorus::setChorusMix (float value) noexcept
{
    mix.setTarget (limited (value, 0.0f, 1.0f));
}

void MChorus::processChorusFrame (float& left, float& right) noexcept
{
    const float b = depth.next();
    const float sL = leftOscillator.nextOscillatorSample();
    const float sR = rightOscillator.nextOscillatorSample();

    const double db = b;
    // Adding 1.01 keeps the swing positive: at depth 0.5 a sine of -1 gives 0.01 * 0.5 * 100 = 0.5
    // samples and +1 gives 2.01 * 50 = 100.5 samples.
    const float swingLeft = static_cast<float> ((static_cast<double> (sL) + 1.01) * db * 100.0);
    const float swingRight = static_cast<float> ((static_cast<double> (sR) + 1.01) * db * 100.0);
    // With baseDelay 0.5 the left line centres near 100 samples and the right near 110; at the
    // peak above the left reaches about 200.5, well inside a 4410-sample line.
    leftDelay = static_cast<float> (static_cast<double> (baseDelay * 200.0f + swingLeft) + 0.002);
    rightDelay = static_cast<float> (static_cast<double> (swingRight + baseDelay * 220.0f) + 0.0015);

    const float yL = leftLine.readDelayInterpolated (leftDelay);
    const float yR = rightLine.readDelayInterpolated (rightDelay);

    // Both lines are read before either is written, so each channel's cross-feed uses the other's
    // output from this same frame.
    leftLine.write (crossFeedback * yR + left);
    rightLine.write (crossFeedback * yL + right);

    const float u = mix.next();
    left = (1.0f - u) * left + u * yL;
    right = (1.0f - u) * right + u * yR;
}
