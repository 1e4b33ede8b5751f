/*
 * Plays one note of a zone per voice. startNote tunes and places the note, or, when the voice
 * already sounds, glides it to the new key. render and renderRun pass each sample to the kernel
 * entries chosen for the zone. finishSample handles the rest of a sample (smoothed gains, pitch,
 * looping and the end test) for a note that starts in the middle of a batch. Stealing is a
 * hand-off in two steps: steal releases the voice and parks the next note in the pending fields,
 * and stopNote starts that note once the fade ends.
 */
#include "engine/voice/MVoice.h"

#include "engine/MGroup.h"
#include "engine/MInstrument.h"
#include "engine/MTables.h"
#include "engine/voice/MZone.h"

#include <algorithm>
#include <cmath>

MVoice::MVoice (MInstrument* owner) : engine (owner)
{
    settings = &owner->settings;
}

MVoice::~MVoice() = default;

bool MVoice::startNote (MZone* newZone, uint8_t newKey, uint8_t velocity, uint8_t newChannel) noexcept
{
    if (newZone == nullptr)
        return false;
    // While a stolen voice fades, the newest note is only recorded. stopNote starts it when the
    // fade ends, and false tells the caller that nothing sounds yet.
    if (stealPending)
    {
        pendingZone = newZone;
        pendingKey = newKey;
        pendingVelocity = velocity;
        pendingChannel = newChannel;
        return false;
    }

    savedLeft = savedRight = 0.0f;
    const MSettings& s = engine->settings;
    // A voice that still sounds takes the new key as legato: zone, position, envelope and gains
    // stay, and only the key and glide change below.
    const bool legato = active;
    const int voiceMode = qtx::loadShared (s.voiceMode);

    if (! legato)
    {
        const MZoneSettings& zs = newZone->settings;
        const MGroup* group = newZone->getGroup();

        // The root key is stored as read: any int32, so the difference is
        // taken in 64 bits (exact in single precision for keys that are keys).
        const int64_t keyOffset = static_cast<int64_t> (newKey) - static_cast<int64_t> (zs.rootKey);
        // Example: a group tune of 2 semitones, fine tune of 50 cents and key 62 on root 60 give
        // 2.5 + 2 = 4.5 semitones. A fixed-pitch zone drops the key part and keeps 2.5.
        const float semitones = ((group != nullptr ? qtx::loadShared (group->settings.tuneSemitones) : 0.0f) * 100.0f + zs.fineTuneCents) / 100.0f
                                + (zs.fixedPitch != 0 ? 0.0f : static_cast<float> (keyOffset));
        // The tuning ratio is scaled by the zone's rate over the engine's: a 44100 Hz zone on a
        // 48000 Hz engine reads 0.91875 frames per sample at unison.
        const float ratio = semitonesToRatio (semitones)
                            * (static_cast<float> (newZone->getSampleRate()) / engine->getSampleRate());
        // A ratio that is no number (a corrupt tuning) would never reach the end.
        if (! (ratio > 0.0f) || ! std::isfinite (ratio))
            return false;

        zone = newZone;
        interpolation = qtx::loadShared (s.interpolation);
        chooseEntries();

        position = static_cast<double> (zs.startFrame);
        level = 0.0f;
        attacking = true;
        releasing = false;
        fastReleasing = false;
        increment = 1.0;
        key = startKey = newKey;
        glideRatio = 1.0f;
        baseRatio = ratio;

        // Floor and ceiling come from files and host states as any int32: the
        // sum is taken in 64 bits, and a level no instrument means is kept
        // below one that would make the note's gain infinite.
        const int64_t floorDb = qtx::loadShared (s.velocityFloorDb);
        const int64_t ceilingDb = qtx::loadShared (s.velocityCeilingDb);
        const float velocityDb = velocityCurve (qtx::loadShared (s.velocityCurve), velocity)
                                     * std::fabs (static_cast<float> (ceilingDb + floorDb))
                                 + static_cast<float> (floorDb);
        velocityGain = dbToGain (std::min (velocityDb, kMaxVelocityDb));
        leftGain = static_cast<double> (newZone->getLeftPanGain() * newZone->getVolumeGain() * velocityGain);
        rightGain = static_cast<double> (newZone->getRightPanGain() * newZone->getVolumeGain() * velocityGain);
        if (zs.ignoreVelocity != 0)
            velocityGain = 1.0f;
    }

    glideTime = voiceMode != 0 ? qtx::loadShared (s.glideTimeMs) : 0.0f;
    if (legato)
    {
        // Legato measures its target from the key the note started on, because baseRatio still
        // holds startKey's tuning. A note started on 60 and moved to 67 targets the ratio for +7
        // semitones.
        glideTarget = semitonesToRatio (static_cast<float> (static_cast<int> (newKey) - static_cast<int> (startKey)));
        key = newKey;
    }
    else
    {
        // A fresh note starts at the pitch of the engine's last key and slides to its own (target
        // 1). Last key 60 and new key 72 start at the ratio for -12 semitones.
        glideRatio = semitonesToRatio (static_cast<float> (engine->getLastKey() - static_cast<int> (newKey)));
        glideTarget = 1.0f;
    }
    if (glideTime > 0.0f)
        glideStep = (glideTarget - glideRatio) / (glideTime * engine->getSampleRate() / 1000.0f);
    else
        glideRatio = glideTarget;
    // In voice mode 0 the ratio is forced to 1, so a legato key change leaves the pitch where it
    // was.
    if (voiceMode == 0)
        glideRatio = glideTarget = 1.0f;
    updatePitchIncrement();

    channel = newChannel;
    active = true;
    releasing = false;
    sustained = false;
    return true;
}

bool MVoice::render (float& left, float& right) noexcept
{
    // The outputs are zeroed first because renderRun adds into them.
    left = right = 0.0f;
    if (! active)
        return false;
    const float bend = engine->getBendRatio();
    const uint8_t moving = engine->isBendMoving() ? 1 : 0;
    const float lfo = engine->getLfoOutput();
    // This is a run state for one sample: each pointer is to a single value, standing in for the
    // per-sample arrays that renderRun indexes.
    const MVoiceRunState state { &bend, &moving, &lfo, moving != 0 };
    renderRun (&left, &right, 1, state);
    // This returns active as it is after the run, since the run may have stopped the note.
    return active;
}

void MVoice::release() noexcept
{
    noteChange();
    if (active)
        releasing = true;
}

void MVoice::fastRelease() noexcept
{
    noteChange();
    if (active)
    {
        fastReleasing = true;
        releasing = true;
    }
}

void MVoice::stopNote() noexcept
{
    // Clearing active before a pending note starts makes startNote take the path without legato
    // and set up the new zone from scratch. stealPending is cleared first so that start does not
    // store the note again.
    active = false;
    fastReleasing = false;
    if (stealPending)
    {
        stealPending = false;
        if (MZone* next = pendingZone)
        {
            pendingZone = nullptr;
            start (next, pendingKey, pendingVelocity, pendingChannel);
        }
    }
}

void MVoice::steal() noexcept
{
    noteChange();
    // Stolen again while fading: the fade goes on and the newest note, which
    // the caller starts next, replaces the one that was waiting.
    if (stealPending)
    {
        // Dropping the zone empties the pending note. stealPending stays set, so the caller's next
        // start fills the pending fields.
        pendingZone = nullptr;
        return;
    }
    // The flag is set before release so that any start during the fade is held.
    stealPending = true;
    release();
}

void MVoice::clearPending() noexcept
{
    stealPending = false;
    pendingZone = nullptr;
}

void MVoice::silence() noexcept
{
    // The pending note is dropped first, so stopNote cannot start a note on a zone that is about
    // to be deleted.
    clearPending();
    stop();
}

bool MVoice::isPendingNote (uint8_t keyToMatch, uint8_t channelToMatch) const noexcept
{
    // A pending channel of 0 stands for any channel and matches every channelToMatch.
    return stealPending && pendingKey == keyToMatch && (pendingChannel == channelToMatch || pendingChannel == 0);
}

void MVoice::updatePitchIncrement() noexcept
{
    updatePitchIncrementWith (engine->getBendRatio(), engine->getLfoOutput());
}

void MVoice::updatePitchIncrementWith (float bend, float lfoOutput) noexcept
{
    // The pitch is bend times glide, times the LFO's semitone offset when lfoTarget is 1, times
    // the tuning ratio. boundedIncrement keeps the product within 0..kMaxIncrement and turns NaN
    // into 0.
    float ratio = bend * glideRatio;
    if (qtx::loadShared (engine->settings.lfoTarget) == 1)
        ratio *= semitonesToRatio (lfoOutput * qtx::loadShared (engine->settings.lfoDepth));
    increment = boundedIncrement (static_cast<double> (static_cast<float> (baseRatio) * ratio));
}

void MVoice::finishSample (float& left, float& right, float bend, bool bendIsMoving, float lfoOutput) noexcept
{
    if (zone == nullptr)
        return;
    const MZone& z = *zone;
    const double step = static_cast<double> (kGainStep);
    // The targets are recomputed on every sample, so changes of zone volume or pan reach a note
    // that is sounding.
    const double targetL = static_cast<double> (z.getVolumeGain() * z.getLeftPanGain() * velocityGain);
    const double targetR = static_cast<double> (z.getVolumeGain() * z.getRightPanGain() * velocityGain);
    // Each gain moves toward its target by at most kGainStep per sample and snaps once it is
    // within a step. With a step of s, a gap of 2.5s closes after three samples.
    if (leftGain != targetL)
    {
        const double d = targetL - leftGain;
        leftGain = std::fabs (d) < step ? targetL : leftGain + (d > 0.0 ? step : -step);
    }
    if (rightGain != targetR)
    {
        const double d = targetR - rightGain;
        rightGain = std::fabs (d) < step ? targetR : rightGain + (d > 0.0 ? step : -step);
    }
    left = static_cast<float> (left * leftGain);
    right = static_cast<float> (right * rightGain);

    // The increment only needs recomputing while the bend moves, the LFO has depth or a glide
    // runs.
    if (bendIsMoving || qtx::loadShared (engine->settings.lfoDepth) > 0.0f || glideTime > 0.0f)
    {
        if (glideTime > 0.0f)
            glideRatio = std::fabs (glideStep) > std::fabs (glideTarget - glideRatio) ? glideTarget : glideRatio + glideStep;
        updatePitchIncrementWith (bend, lfoOutput);
    }

    const MZoneSettings& zs = z.settings;
    const double loopEnd = static_cast<double> (zs.loopEnd);
    // Only loop mode 2 with a non-empty loop wraps, and only when this step crosses loopEnd. Other
    // modes run on to endFrame.
    if (zs.loopMode == 2 && zs.loopStart < zs.loopEnd && position <= loopEnd && position + increment >= loopEnd)
    {
        const double loopStart = static_cast<double> (zs.loopStart);
        // An overshoot past loopEnd lands the same distance past loopStart: with a loop of
        // 100..200, position 199.5 and increment 2.25 give 101.75. An overshoot of 249.5 is
        // reduced modulo 100 and lands at 149.5.
        double over = position + increment - loopEnd;
        if (over >= loopEnd - loopStart)
            over = std::fmod (over, loopEnd - loopStart);
        position = loopStart + over;
    }
    else
    {
        position += increment;
    }
    // Reaching endFrame stops the note, which may start a pending one.
    if (position >= static_cast<double> (zs.endFrame))
        stop();
}

const float* MVoiceState::envelopePowers (float base) noexcept
{
    // powers[k] holds base^(k+1) and is rebuilt only when the base changes. advanceAhead reads
    // powers[taken - 1] as the decay over taken samples.
    if (base != powersBase)
    {
        powersBase = base;
        float p = base;
        for (float& power : powers)
        {
            power = p;
            p *= base;
        }
    }
    return powers;
}

void MVoice::leaveAheadWindow() noexcept
{
    engine->withdrawAhead (*this);
}

void MVoice::chooseEntries() noexcept
{
    // The sample type follows from whether the zone has int16 memory. With no zone the entries are
    // null, and renderRun then returns count without rendering.
    entries = zone != nullptr ? chooseVoiceEntries (false, zone->getMemory16() != nullptr, zone->isMono(), interpolation) : nullptr;
}

int MVoice::renderAfterZoneChange (float* left, float* right, int count, const MVoiceRunState& state) noexcept
{
    chooseEntries();
    return renderRun (left, right, count, state);
}

void MVoice::endInBatch (bool envelopeEnded, int length, float lastL, float lastR, float* outL, float* outR,
                         const MVoiceRunState& state) noexcept
{
    // stop may start a pending note, and the voice stays active only in that case.
    stop();
    if (! active)
        return;
    if (envelopeEnded)
    {
        // A pending note took over at that sample: the rest of it, as the
        // sample-by-sample way does it.
        float l = 0.0f, r = 0.0f;
        // The new note runs through the rest of that sample with the engine values at index length
        // - 1, and its output l, r is dropped.
        finishSample (l, r, state.bendRatio[length - 1], state.bendMoving[length - 1] != 0, state.lfoOutput[length - 1]);
        return;
    }
    // Otherwise the batch's last sample, lastL and lastR, is added at index length - 1 for the
    // note that keeps the voice sounding.
    outL[length - 1] += lastL;
    outR[length - 1] += lastR;
}
