/*
 * Sets the bilinear one-pole coefficients b0 = b1 = 1/(1+k) and a1 = (1-k)/(1+k), with k =
 * 1/tan(pi fc/fs), and clears the history.
 */
#include "engine/dsp/MOnePoleLowpass.h"

#include <cmath>

void MOnePoleLowpass::designOnePoleLowpass (float cutoffHz, float sampleRate) noexcept
{
    if (! (sampleRate > 0.0f) || ! std::isfinite (sampleRate))
        sampleRate = 44100.0f;
    // Past Nyquist the prewarped tangent turns negative and the pole leaves
    // the unit circle.
    if (! (cutoffHz > 0.0f))
        cutoffHz = 1.0e-3f * sampleRate;
    if (cutoffHz > 0.5f * sampleRate)
        cutoffHz = 0.5f * sampleRate;

    const float twoPi = 6.2831853071795864769f;
    const float c = 2.0f * sampleRate;
    const float angle = 0.5f * (twoPi * cutoffHz) * (1.0f / sampleRate);
    const float t = static_cast<float> (std::tan (static_cast<double> (angle)));
    // c cancels, so k = 1/t; a cutoff of fs/4 gives t = 1, k = 1, b0 = b1 = 0.5 and a1 = 0.
    const float k = (1.0f / (c * t)) * c;

    onePlusK = 1.0f + k;
    oneMinusK = 1.0f - k;
    rawB0 = 1.0f;
    rawB1 = 1.0f;
    b0 = 1.0f / onePlusK;
    b1 = b0;
    a1 = oneMinusK / onePlusK;
    x1 = 0.0f;
    y1 = 0.0f;
}
