#include "engine/dsp/MDistortion.h"

#include "engine/MTables.h"
#include "engine/dsp/MCabinetImpulse.h"
#include "engine/dsp/MShaperTable.h"
#include "engine/dsp/SafeLimit.h"

#include <cmath>
#include <cstring>

MDistortion::MDistortion()
{
    fillShaperTable();

    impulse.reset (new float[kCabinetImpulseLength]());
    driveRamp.steps = 441;
    driveRamp.target = 0.99f;
    lastDesignedDrive = 0.99f;
    updateDriveFilter (0.9f, 44100.0);

    subSamples.reset (new float[kOversampling]());
    wetMakeUp = 6.2215986f;
    gainRamp.steps = 441;
    gainRamp.setTarget (1.0f);
    mixRamp.steps = 441;
    mixRamp.setTarget (1.0f);

    redesignAntiAliasFilter();
    loadCabinetImpulse();
}

MDistortion::~MDistortion() = default;

void MDistortion::updateDriveFilter (float drive, double sampleRate) noexcept
{
    // Above a drive of about 1.0047 the series resistance turns negative and
    // the filter unstable.
    drive = limitedOr (drive, 0.0f, 1.0f, 0.0f);
    driveRamp.setTarget (drive);
    const float v = driveRamp.next();
    if (! (sampleRate > 0.0) || ! std::isfinite (sampleRate))
        sampleRate = designRate;
    // A design for another rate is redone even when the drive rests.
    if (v == lastDesignedDrive && static_cast<float> (sampleRate) == designRate)
        return;
    designRate = static_cast<float> (sampleRate);
    lastDesignedDrive = v;
    designDriveFilter (drive, sampleRate);
}

void MDistortion::prepareForRate (double sampleRate) noexcept
{
    if (! (sampleRate > 0.0) || ! std::isfinite (sampleRate))
        sampleRate = designRate;
    // Every design then comes from this rate alone, whatever rate the unit
    // ran at before.
    designRate = static_cast<float> (sampleRate);
    designDriveFilter (driveRamp.target, sampleRate);
    redesignAntiAliasFilter();
}

void MDistortion::settleRamps() noexcept
{
    gainRamp.reset (gainRamp.steps);
    mixRamp.reset (mixRamp.steps);
    driveRamp.reset (driveRamp.steps);
    if (lastDesignedDrive == driveRamp.current)
        return;
    lastDesignedDrive = driveRamp.current;
    designDriveFilter (driveRamp.target, designRate);
}

void MDistortion::designDriveFilter (float drive, double sampleRate) noexcept
{
    // Non-inverting op-amp stage: R in series with C1 to ground, R2 parallel
    // to C2 in the feedback path.
    const float r = (1.0f - drive) * 1000000.0f + 4700.0f;
    const double R = r;
    const double C1 = 1.0e-6 * 0.047, C2 = 10.0 * 1.0e-12, R2 = 1000000.0;
    const double A1 = C1 * R + C2 * R2;
    const double B1 = A1 + C1 * R2;
    const double A2 = C1 * C2 * R * R2;

    // Bilinear transform without prewarping at the oversampled rate.
    const double K = 2.0 * kOversampling * sampleRate;
    const double K2 = K * K;
    a0 = static_cast<float> (1.0 + A1 * K + A2 * K2);
    a1 = static_cast<float> (2.0 - 2.0 * A2 * K2);
    a2 = static_cast<float> (1.0 - A1 * K + A2 * K2);
    b0 = static_cast<float> (1.0 + B1 * K + A2 * K2);
    b1 = static_cast<float> (2.0 - 2.0 * A2 * K2);
    b2 = static_cast<float> (1.0 - B1 * K + A2 * K2);
}

void MDistortion::setDistortionGain (float gain) noexcept
{
    gainRamp.setTarget (limitedOr (gain, 0.0f, 100.0f, 0.0f));
}

void MDistortion::setDistortionMix (float mix) noexcept
{
    mixRamp.setTarget (limitedOr (mix, 0.0f, 1.0f, 0.0f));
}

void MDistortion::redesignAntiAliasFilter() noexcept
{
    antiAlias.designOnePoleLowpass (designRate * 0.5f, static_cast<float> (oversamplingFactor) * designRate);
    x1 = x2 = y1 = y2 = 0.0f;
}

void MDistortion::processDistortionSample (float& x) noexcept
{
    const float d = (x - previousInput) / 8.0f;
    for (int j = 1; j <= kOversampling; ++j)
    {
        const float s = previousInput + static_cast<float> (j) * d;
        const float u = (gainRamp.next() * 1.5f) * s;

        float y = (b0 * u + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2) / a0;
        if (! std::isfinite (y))
        {
            // Only a non-finite input gets here; start the filter afresh
            // rather than carry it on.
            y = 0.0f;
            x1 = x2 = y1 = y2 = 0.0f;
        }
        else
        {
            x2 = x1;
            x1 = u;
            y2 = y1;
            y1 = y;
        }

        // Written so that even a NaN lands inside the table.
        const float c = y >= -4.5f ? (y <= 4.5f ? y : 4.5f) : -4.5f;
        const float t = 1000.0f * c + 5000.0f;
        const int k = static_cast<int> (std::floor (t));
        const float f = t - static_cast<float> (k);
        const float v = f == 0.0f ? kShaperTable[k]
                                  : interpolate4 (f, kShaperTable[k - 1], kShaperTable[k], kShaperTable[k + 1],
                                                  kShaperTable[k + 2], 2);

        subSamples[j - 1] = antiAlias.processOnePoleSample (v);
    }
    previousInput = std::isfinite (x) ? x : 0.0f;

    const float m = mixRamp.next();
    x = (1.0f - m) * x + (m * (subSamples[kOversampling - 1] * wetMakeUp)) * 0.38f;
}

void MDistortion::loadCabinetImpulse()
{
    std::memcpy (impulse.get(), kCabinetImpulse, sizeof (float) * kCabinetImpulseLength);
    convolver.init (128, 4096, impulse.get(), kCabinetImpulseLength);
}
