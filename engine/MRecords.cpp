/*
 * Builds the records that a new engine, group or zone starts with. Each factory zeroes the whole
 * record, reserved bytes included, and then writes only its non-zero defaults. makeDefaultSettings
 * ends by calling applyDefaultSoundSettings, which writes the sound fields alone, so a reset can
 * reuse it without disturbing the voice pool or the enable flags.
 */
#include "engine/MRecords.h"

#include <cstring>

void applyDefaultSoundSettings (MSettings& s)
{
    s.interpolation = 2;
    s.velocityCurve = 0;
    s.gainDb = 0.0f;
    s.pan = 0.0f;
    s.lfoShape = 0;
    s.lfoTarget = 1;
    s.lfoAmountSource = 1;
    s.lfoRateHz = 3.0f;
    s.lfoDepth = 0.0f;
    s.effectsDepth = 0.0f;
    s.velocityFloorDb = -48;
    s.velocityCeilingDb = 0;
    s.clipOutput = 1;
    s.distortionDrive = 1.0f;
    s.distortionGain = 0.7f;
    s.distortionMix = 0.5f;
    s.delayTimeSeconds = 0.25f;
    s.delayFeedback = 0.01f;
    s.delayMix = 0.5f;
    s.chorusFrequency = 0.5f;
    s.chorusMod = 0.5f;
    s.chorusMix = 0.5f;
    s.reverbSize = 0.6f;
    s.reverbDamping = 1.0f;
    s.reverbWidth = 0.7f;
    s.reverbMix = 0.5f;
}

MSettings makeDefaultSettings()
{
    MSettings s;
    // Zeroing first sets every field not named below to 0, along with the reserved bytes that are
    // saved with the image.
    std::memset (&s, 0, sizeof (s));
    // Each in-use field starts equal to its pending twin, so nothing is left waiting to be taken
    // into use.
    s.streamBufferFrames = s.pendingStreamBufferFrames = 44100;
    s.sixteenBitSamples = s.pendingSixteenBitSamples = 1;
    s.diskStreaming = s.pendingDiskStreaming = 1;
    s.voiceCount = s.pendingVoiceCount = 32;
    applyDefaultSoundSettings (s);
    return s;
}

MGroupSettings makeDefaultGroupSettings()
{
    MGroupSettings g;
    std::memset (&g, 0, sizeof (g));
    g.triggerController = 1;
    g.attackScale = g.decayScale = g.sustainScale = g.releaseScale = 1.0f;
    g.keyLow = 0;
    g.keyHigh = 127;
    g.velocityHigh = 127;
    g.velocityLow = 0;
    return g;
}

MZoneSettings makeDefaultZoneSettings()
{
    MZoneSettings z;
    std::memset (&z, 0, sizeof (z));
    return z;
}
