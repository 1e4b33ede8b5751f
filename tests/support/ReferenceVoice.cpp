/*
 * Renders one voice sample by sample as a reference for tests. start sets the pitch, gains and
 * glide from the zone and the engine's settings; on a voice that is already sounding it only
 * retargets the glide. render then reads an interpolated frame at the current position, steps the
 * envelope, smooths the pan and volume gains, follows glide, bend and LFO, and advances and loops
 * the position. release and fastRelease only set flags, which updateEnvelope reads on the next
 * render.
 */
#include "tests/support/ReferenceVoice.h"

#include "engine/MGroup.h"
#include "engine/MInstrument.h"
#include "engine/MTables.h"
#include "engine/voice/MZone.h"

#include <cmath>

namespace qtx::test
{

namespace
{
    // The attack approaches this value exponentially and stops once the level passes 1.0, so the
    // attack ends after a finite number of samples.
    constexpr float kAttackTarget = 1.5873016f;
    // The release moves the level toward minus this offset, so the level crosses zero after a
    // finite number of samples and the voice ends.
    constexpr float kReleaseOffset = 0.5873016f;
    // Release coefficient used instead of the zone's after fastRelease.
    constexpr float kFastRelease = 0.02242f;
    // Largest change of leftGain or rightGain per rendered sample.
    constexpr float kGainStep = 0.01f;
} // namespace

ReferenceVoice::ReferenceVoice (const MInstrument& owner) : engine (owner) {}

bool ReferenceVoice::start (const MZone& newZone, uint8_t newKey, uint8_t velocity)
{
    const MSettings& s = engine.settings;
    // A call on an active voice is legato: the zone, position, envelope and gains are kept, and
    // only the glide toward newKey changes.
    const bool legato = active;
    if (! legato)
    {
        const MZoneSettings& zs = newZone.settings;
        const MGroup* group = newZone.getGroup();
        // Group semitones and zone fine cents are combined in semitones; a tune of 2 with 50 cents
        // gives 2.5.
        float semitones = ((group != nullptr ? group->settings.tuneSemitones : 0.0f) * 100.0f + zs.fineTuneCents) / 100.0f;
        if (zs.fixedPitch == 0)
            semitones += static_cast<float> (static_cast<int> (newKey) - zs.rootKey);
        // The ratio also converts sample rates; the same key on a 44100 Hz zone at 48000 Hz gives
        // about 0.919.
        const float ratio = semitonesToRatio (semitones) * (static_cast<float> (newZone.getSampleRate()) / engine.getSampleRate());
        // NaN fails ratio > 0, so zero, negative, NaN and infinite ratios leave the voice
        // untouched and report failure.
        if (! (ratio > 0.0f) || ! std::isfinite (ratio))
            return false;

        zone = &newZone;
        interpolation = s.interpolation;
        position = static_cast<double> (zs.startFrame);
        level = 0.0f;
        attacking = true;
        releasing = false;
        fastReleasing = false;
        key = startKey = newKey;
        glideRatio = 1.0f;
        baseRatio = ratio;

        // With a curve value of 0.5, a ceiling of 0 and a floor of -40, this gives 0.5 * 40 - 40 =
        // -20 dB.
        const float velocityDb = velocityCurve (s.velocityCurve, velocity)
                                     * std::fabs (static_cast<float> (s.velocityCeilingDb + s.velocityFloorDb))
                                 + static_cast<float> (s.velocityFloorDb);
        velocityGain = dbToGain (velocityDb);
        leftGain = static_cast<double> (newZone.getLeftPanGain() * newZone.getVolumeGain() * velocityGain);
        rightGain = static_cast<double> (newZone.getRightPanGain() * newZone.getVolumeGain() * velocityGain);
        // leftGain and rightGain already include the velocity gain. With ignoreVelocity the
        // targets in render omit it, so the gains ramp by kGainStep per sample from the
        // velocity-scaled start.
        if (zs.ignoreVelocity != 0)
            velocityGain = 1.0f;
    }

    glideTime = s.voiceMode != 0 ? s.glideTimeMs : 0.0f;
    if (legato)
    {
        // Legato glides relative to the key the note started on, because baseRatio still holds
        // that key's pitch.
        glideTarget = semitonesToRatio (static_cast<float> (static_cast<int> (newKey) - static_cast<int> (startKey)));
        key = newKey;
    }
    else
    {
        // A new note starts at the last key's pitch and glides to its own: last 60 and new 64 give
        // -4 semitones, about 0.794, rising to 1.
        glideRatio = semitonesToRatio (static_cast<float> (engine.getLastKey() - static_cast<int> (newKey)));
        glideTarget = 1.0f;
    }
    // glideStep spreads the distance over glideTime in samples; 100 ms at 48000 Hz is 4800 steps.
    if (glideTime > 0.0f)
        glideStep = (glideTarget - glideRatio) / (glideTime * engine.getSampleRate() / 1000.0f);
    else
        glideRatio = glideTarget;
    // Voice mode 0 turns glide off whatever the earlier steps set; glideTime is already 0 in that
    // case.
    if (s.voiceMode == 0)
        glideRatio = glideTarget = 1.0f;
    updatePitchIncrement (engine.getBendRatio(), engine.getLfoOutput());

    active = true;
    releasing = false;
    return true;
}

void ReferenceVoice::release()
{
    if (active)
        releasing = true;
}

void ReferenceVoice::fastRelease()
{
    if (active)
        fastReleasing = releasing = true;
}

void ReferenceVoice::updatePitchIncrement (float bend, float lfoOutput)
{
    float ratio = bend * glideRatio;
    if (engine.settings.lfoTarget == 1)
        ratio *= semitonesToRatio (lfoOutput * engine.settings.lfoDepth);
    // The product is formed in float, so increment has float precision even though it is stored as
    // a double.
    increment = static_cast<double> (static_cast<float> (baseRatio) * ratio);
}

void ReferenceVoice::updateEnvelope()
{
    if (releasing)
    {
        const float releaseC = zone->getReleaseCoefficient();
        // With a zero release coefficient the level is forced to 0, and the update below keeps it
        // at or under 0, so the voice ends on this sample.
        if (releaseC == 0.0f)
            level = 0.0f;
        const float k = fastReleasing ? kFastRelease : releaseC;
        // The level moves toward -kReleaseOffset; level 1 with k 0.1 gives 1 - 1.587 * 0.1 =
        // 0.841.
        level = level - (level + kReleaseOffset) * k;
        if (level <= 0.0f)
            active = false;
    }
    else if (attacking)
    {
        // Starting from 0 with a coefficient of 0.5, the level goes to 0.794 and then to 1.19,
        // which clamps to 1 and ends the attack.
        level = level + (kAttackTarget - level) * zone->getAttackCoefficient();
        if (level > 1.0f)
        {
            level = 1.0f;
            attacking = false;
        }
    }
    else if (const float decayC = zone->getDecayCoefficient(); decayC != 0.0f)
    {
        // Decay approaches the sustain level; a zero coefficient holds the level where the attack
        // left it.
        level = level + (zone->getSustainLevel() - level) * decayC;
    }
}

void ReferenceVoice::readInterpolated (float at, float& left, float& right) const
{
    // Frames before the first are silence; the zone clamps those past its end.
    auto frame = [this] (int64_t index, float& l, float& r) {
        l = r = 0.0f;
        if (index >= 0)
            zone->getFrame (index, l, r);
    };
    const int32_t i = static_cast<int32_t> (at);
    const float f = at - static_cast<float> (i);
    // On an exact frame the sample is read directly, so whole-frame positions are never altered by
    // interpolation.
    if (f == 0.0f)
    {
        frame (i, left, right);
        return;
    }
    float l[4], r[4];
    // The four points are frames i-1 to i+2, with f lying between the middle two; at i = 0 the
    // first point is silence.
    for (int t = 0; t < 4; ++t)
        frame (static_cast<int64_t> (i) - 1 + t, l[t], r[t]);
    left = interpolate4 (f, l[0], l[1], l[2], l[3], interpolation);
    // Mono zones copy the left result.
    right = zone->isMono() ? left : interpolate4 (f, r[0], r[1], r[2], r[3], interpolation);
}

bool ReferenceVoice::render (float& left, float& right, float bend, bool bendMoving, float lfoOutput)
{
    left = right = 0.0f;
    if (! active)
        return false;
    // The frame is read before the position advances, so the first render plays startFrame.
    readInterpolated (static_cast<float> (position), left, right);

    // A release that ends on this step returns silence for this frame.
    updateEnvelope();
    if (! active)
        return false;
    left *= level;
    right *= level;

    const MZone& z = *zone;
    const double step = static_cast<double> (kGainStep);
    const double targets[2] = { static_cast<double> (z.getVolumeGain() * z.getLeftPanGain() * velocityGain),
                                static_cast<double> (z.getVolumeGain() * z.getRightPanGain() * velocityGain) };
    double* gains[2] = { &leftGain, &rightGain };
    for (int side = 0; side < 2; ++side)
    {
        double& gain = *gains[side];
        const double d = targets[side] - gain;
        // A gain of 0.5 moving toward 0.535 goes 0.51, 0.52, 0.53, then snaps to 0.535.
        gain = std::fabs (d) < step ? targets[side] : gain + (d > 0.0 ? step : -step);
    }
    left = static_cast<float> (left * leftGain);
    right = static_cast<float> (right * rightGain);

    // Without bend motion, LFO depth or glide, the increment set by start is left unchanged.
    if (bendMoving || engine.settings.lfoDepth > 0.0f || glideTime > 0.0f)
    {
        if (glideTime > 0.0f)
            glideRatio = std::fabs (glideStep) > std::fabs (glideTarget - glideRatio) ? glideTarget : glideRatio + glideStep;
        updatePitchIncrement (bend, lfoOutput);
    }

    // The loop end is exclusive; a voice that starts beyond it plays on to
    // the end, and an increment longer than the loop still lands inside it.
    const MZoneSettings& zs = z.settings;
    const double loopStart = static_cast<double> (zs.loopStart), loopEnd = static_cast<double> (zs.loopEnd);
    // With a loop of 100..200, position 199.5 and increment 1.5: 201 - 200 = 1, so the position
    // becomes 101.
    if (zs.loopMode == 2 && zs.loopStart < zs.loopEnd && position <= loopEnd && position + increment >= loopEnd)
        position = loopStart + std::fmod (position + increment - loopEnd, loopEnd - loopStart);
    else
        position += increment;
    // Reaching endFrame ends the voice even inside a loop.
    if (position >= static_cast<double> (zs.endFrame))
        active = false;
    return active;
}

} // namespace qtx::test
