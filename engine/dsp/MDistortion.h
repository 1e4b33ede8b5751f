#pragma once
// One channel of the overdrive and of the speaker-cabinet stage: the rack
// uses two units as the distortion and two more only for their convolution.

#include "engine/dsp/LinearRamp.h"
#include "engine/dsp/MOnePoleLowpass.h"
#include "engine/fft/ImprovConv.h"

#include <cstdint>
#include <memory>

class MDistortion
{
public:
    static constexpr int kOversampling = 8;

    /** Drive filter designed for drive 0.9 at 44.1 kHz, gain and mix ramping
        from 0 to 1, cabinet response loaded. Allocates. */
    MDistortion();
    ~MDistortion();
    MDistortion (const MDistortion&) = delete;
    MDistortion& operator= (const MDistortion&) = delete;

    /** Moves the drive ramp one step towards drive (0..1; anything else is
        limited to it, so the filter stays stable) and redesigns the drive
        filter for drive when the ramp value or the rate changed. */
    void updateDriveFilter (float drive, double sampleRate) noexcept;

    /** Input gain target (limited to 0..100). */
    void setDistortionGain (float gain) noexcept;

    /** Dry/wet target (limited to 0..1). */
    void setDistortionMix (float mix) noexcept;

    /** Anti-alias filter at half the design rate, running at eight times it;
        clears the drive filter's state. */
    void redesignAntiAliasFilter() noexcept;

    /** A new base rate: the drive filter designed again for its target
        drive and the anti-alias filter redesigned, both at that rate. */
    void prepareForRate (double sampleRate) noexcept;

    /** One sample of the overdrive, in place. */
    void processDistortionSample (float& x) noexcept;

    /** Copies the built-in cabinet response and initialises the convolver
        with it. Allocates. */
    void loadCabinetImpulse();

    /** One sample through the cabinet convolution, in place, no latency. */
    void processCabinetSample (float& x) noexcept
    {
        x *= 0.02f;
        convolver.process (&x, &x, 1);
        x *= 2.7f;
    }

    int32_t oversamplingFactor = kOversampling;
    float previousInput = 0.0f;
    float a0 = 0.0f, a1 = 0.0f, a2 = 0.0f, b0 = 0.0f, b1 = 0.0f, b2 = 0.0f; // drive filter, not normalised
    float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;                       // drive filter state
    MOnePoleLowpass antiAlias;
    std::unique_ptr<float[]> subSamples;
    float wetMakeUp = 6.2215986f; // 1 / kShaperTable[10000]
    float lastDesignedDrive = 0.99f;
    LinearRamp driveRamp;
    LinearRamp gainRamp;
    LinearRamp mixRamp;
    float designRate = 44100.0f;
    fftconvolver::ImprovConv convolver;
    std::unique_ptr<float[]> impulse; // the unit's copy of the cabinet response

    /** Drive, gain and mix ramps at their targets, the drive filter designed
        for the target drive. */
    void settleRamps() noexcept;

private:
    void designDriveFilter (float drive, double sampleRate) noexcept;
};
