#pragma once
// The master effect chain of output pair 0: distortion, cabinet, delay,
// chorus and reverb, each run only while its own flag is set. The flags and
// parameters come from the settings only through setEffectParameters, and a
// disabled stage keeps its parameters, ramps and buffers until enabled again.

#include "engine/MRecords.h"
#include "engine/dsp/MChorus.h"
#include "engine/dsp/MDelay.h"
#include "engine/dsp/MDistortion.h"

#include <cstdint>
#include <memory>

namespace juce
{
class Reverb;
}

class MEffectsRack
{
public:
    /** All stages off, 48 kHz until prepared, 120 bpm in 4. Allocates. */
    // Threads: any but audio
    MEffectsRack();
    ~MEffectsRack();
    MEffectsRack (const MEffectsRack&) = delete;
    MEffectsRack& operator= (const MEffectsRack&) = delete;

    /** Copies the enable flags and updates the enabled stages from the
        effect fields. Values outside their ranges are limited to safe ones. */
    // Threads: audio, or any other; while the rack is not processing
    void setEffectParameters (const MSettings& settings) noexcept;

    /** Prepares every stage for a sample rate (a rate that is not a positive
        number counts as 44.1 kHz; others are limited to 1 kHz..1 MHz); clears
        the delay and the reverb. Allocates. */
    // Threads: any but audio; while the rack is not processing
    void prepareEffects (double sampleRate);

    /** Tempo for the synchronised delay times, taken at the next
        setEffectParameters. */
    // Threads: audio, or any other; while the rack is not processing
    void storeTempo (float beatsPerMinute, int32_t denominator) noexcept;

    /** False when processEffectsFrame would change nothing. */
    // Threads: audio
    bool isAnyStageEnabled() const noexcept
    {
        return distortionEnabled || cabinetEnabled || delayEnabled || chorusEnabled || reverbEnabled;
    }

    /** Every stage's parameter ramps jump to their targets. */
    // Threads: audio, or any other; while the rack is not processing
    void settleRamps() noexcept;

    /** The reverb's own parameter smoothing reaches its targets; the
        framework's reverb does so only by being prepared again, which
        empties it. */
    // Threads: any but audio; while the rack is not processing
    void settleReverb();

    /** One stereo frame through the enabled stages, in place. */
    // Threads: audio
    void processEffectsFrame (float& left, float& right) noexcept;

    // The stages and their state: the thread that processes, or one that
    // prepares while nothing processes.
    std::unique_ptr<juce::Reverb> reverb;
    MDelay delay;
    MDistortion distortion[2]; // left, right
    MDistortion cabinet[2];    // left, right; only their convolution runs
    MChorus chorus;
    double sampleRate = 48000.0;
    bool distortionEnabled = false;
    bool delayEnabled = false;
    bool chorusEnabled = false;
    bool reverbEnabled = false;
    bool cabinetEnabled = false;
    float tempo = 120.0f;
    int32_t timeSignatureDenominator = 4;

private:
    double delayTimeFor (int32_t syncChoice, float freeTime) const noexcept;
};
