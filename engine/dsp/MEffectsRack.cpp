/*
 * Holds the master effect stages and runs each frame through them in a fixed order: distortion,
 * cabinet, delay, chorus, reverb. setEffectParameters copies the flags and updates only the stages
 * those flags enable. prepareEffects clamps the rate, gives it to every stage, clears the delay
 * and the reverb, and designs the delay's filters. A tempo stored by storeTempo turns sync choices
 * into seconds when the next parameters are applied.
 */
#include "engine/dsp/MEffectsRack.h"
#include "engine/dsp/SafeLimit.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

MEffectsRack::MEffectsRack()
    : reverb (std::make_unique<juce::Reverb>())
{
    // Sized for 44.1 kHz although sampleRate starts at 48000; prepareEffects replaces both.
    chorus.prepareChorus (44100.0f);
}

MEffectsRack::~MEffectsRack() = default;

double MEffectsRack::delayTimeFor (int32_t syncChoice, float freeTime) const noexcept
{
    // Example: 120 bpm in 4 with choice 3 (divisor 4) gives 4 * 60 / 120 / 4 = 0.5 s, and choice 1
    // gives 2 s. Other choices, or a tempo that is not positive, use the free time.
    if (syncChoice >= 1 && syncChoice <= 13 && tempo > 0.0f)
        return static_cast<double> (timeSignatureDenominator) * 60.0 / static_cast<double> (tempo)
               / static_cast<double> (kDelayDivisions[syncChoice - 1]);
    return freeTime;
}

void MEffectsRack::setEffectParameters (const MSettings& settings) noexcept
{
    distortionEnabled = settings.distortionEnabled != 0;
    delayEnabled = settings.delayEnabled != 0;
    chorusEnabled = settings.chorusEnabled != 0;
    reverbEnabled = settings.reverbEnabled != 0;

    if (distortionEnabled)
    {
        for (auto& unit : distortion)
        {
            // Each call moves the drive ramp only one step, so the drive reaches its target only
            // over repeated calls.
            unit.updateDriveFilter (settings.distortionDrive, sampleRate);
            unit.setDistortionGain (settings.distortionGain);
            unit.setDistortionMix (settings.distortionMix);
        }
    }

    // Copied outside any block because the cabinet takes no parameters here.
    cabinetEnabled = settings.cabinetEnabled != 0;

    if (delayEnabled)
    {
        const float rate = static_cast<float> (sampleRate);
        // A synced time above 8 s is ignored by the delay, which keeps its previous time; 30 bpm
        // in 4 with choice 1 gives exactly 8 s and is accepted.
        delay.setLeftDelayTime (static_cast<float> (delayTimeFor (settings.delaySyncLeft, settings.delayTimeSeconds)), rate);
        delay.setRightDelayTime (static_cast<float> (delayTimeFor (settings.delaySyncRight, settings.delayTimeSeconds)), rate);
        delay.setDelayFeedback (settings.delayFeedback);
        delay.setDelayMix (settings.delayMix);
    }

    if (chorusEnabled)
    {
        chorus.setChorusFrequency (settings.chorusFrequency);
        chorus.setChorusDepth (settings.chorusMod);
        chorus.setChorusMix (settings.chorusMix);
    }

    if (reverbEnabled)
    {
        // Past a room size of 1 the reverb's comb feedback reaches unity.
        juce::Reverb::Parameters parameters;
        // Dry is one minus wet, so the two always sum to one.
        const float wet = limited (settings.reverbMix, 0.0f, 1.0f);
        parameters.roomSize = limited (settings.reverbSize, 0.0f, 1.0f);
        parameters.damping = limited (settings.reverbDamping, 0.0f, 1.0f);
        parameters.wetLevel = wet;
        parameters.dryLevel = 1.0f - wet;
        parameters.width = limited (settings.reverbWidth, 0.0f, 1.0f);
        parameters.freezeMode = 0.0f;
        reverb->setParameters (parameters);
    }
}

void MEffectsRack::prepareEffects (double rate)
{
    // Hosts pass real rates; anything else would size the reverb and chorus
    // buffers to nothing, and past about 1.3 MHz the reverb's own size
    // arithmetic overflows.
    if (! (rate > 0.0) || ! std::isfinite (rate))
        rate = 44100.0;
    // A rate that is not a positive number has already become 44.1 kHz; here e.g. 500 Hz becomes
    // 1000 and 2 MHz becomes 1 MHz.
    rate = rate < 1000.0 ? 1000.0 : (rate > 1000000.0 ? 1000000.0 : rate);

    sampleRate = rate;
    reverb->setSampleRate (rate);
    chorus.prepareChorus (static_cast<float> (rate));
    // The cabinet units are prepared like the distortion units, although only their convolution
    // runs.
    for (auto* unit : { &distortion[0], &distortion[1], &cabinet[0], &cabinet[1] })
        unit->prepareForRate (rate);
    delay.clearDelayLines();
    delay.leftOutput = 0.0f;
    delay.rightOutput = 0.0f;
    reverb->reset();
    // Ten milliseconds' worth of steps, e.g. 441 at 44.1 kHz.
    delay.mix.reset (static_cast<int32_t> (std::floor (rate * 0.01)));

    // A Q of 1/sqrt(2), about 0.707, gives both delay filters a Butterworth response.
    const float q = 1.0f / std::sqrt (2.0f);
    for (int channel = 0; channel < 2; ++channel)
    {
        delay.highPass[channel].designLowHighPass (1, 150.0, rate, q, 0.0);
        delay.lowPass[channel].designLowHighPass (0, 12000.0, rate, q, 0.0);
    }
}

void MEffectsRack::storeTempo (float beatsPerMinute, int32_t denominator) noexcept
{
    tempo = beatsPerMinute;
    timeSignatureDenominator = denominator;
}

void MEffectsRack::settleRamps() noexcept
{
    for (auto* unit : { &distortion[0], &distortion[1], &cabinet[0], &cabinet[1] })
        unit->settleRamps();
    delay.mix.reset (delay.mix.steps);
    chorus.depth.reset (chorus.depth.steps);
    chorus.mix.reset (chorus.mix.steps);
}

void MEffectsRack::settleReverb()
{
    reverb->setSampleRate (sampleRate);
}

void MEffectsRack::processEffectsFrame (float& left, float& right) noexcept
{
    // The cabinet follows the distortion so that it shapes the overdriven signal; the reverb comes
    // last.
    if (distortionEnabled)
    {
        distortion[0].processDistortionSample (left);
        distortion[1].processDistortionSample (right);
    }
    if (cabinetEnabled)
    {
        cabinet[0].processCabinetSample (left);
        cabinet[1].processCabinetSample (right);
    }
    if (delayEnabled)
        delay.processDelayFrame (left, right);
    if (chorusEnabled)
        chorus.processChorusFrame (left, right);
    if (reverbEnabled)
        reverb->processStereo (&left, &right, 1);
}
