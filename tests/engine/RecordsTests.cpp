/*
 * Checks the record constructors, raw byte copies of the settings record, and
 * `applyDefaultSoundSettings`. `makeDefaultSettings`, `makeDefaultGroupSettings` and
 * `makeDefaultZoneSettings` are checked field by field, and their reserved arrays are checked
 * through `allZero`. The settings record is also treated as a plain byte image: a `memcpy` in and
 * out keeps every byte, and `voiceCount` is read from byte offset 24 in little-endian order.
 */
#include "engine/MRecords.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// Returns false at the first nonzero byte; a count of zero gives true.
bool allZero (const uint8_t* bytes, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (bytes[i] != 0)
            return false;
    return true;
}
} // namespace

TEST (Records, SettingsDefaultsMatchANewEngine)
{
    const MSettings s = makeDefaultSettings();
    EXPECT_EQ (s.streamBufferFrames, 44100);
    EXPECT_EQ (s.pendingStreamBufferFrames, 44100);
    EXPECT_EQ (s.sixteenBitSamples, 1);
    EXPECT_EQ (s.pendingSixteenBitSamples, 1);
    EXPECT_EQ (s.diskStreaming, 1);
    EXPECT_EQ (s.pendingDiskStreaming, 1);
    EXPECT_EQ (s.voiceCount, 32);
    EXPECT_EQ (s.pendingVoiceCount, 32);
    EXPECT_EQ (s.interpolation, 2);
    EXPECT_EQ (s.velocityCurve, 0);
    EXPECT_EQ (s.voiceMode, 0);
    EXPECT_EQ (s.glideTimeMs, 0.0f);
    EXPECT_EQ (s.gainDb, 0.0f);
    EXPECT_EQ (s.pan, 0.0f);
    EXPECT_EQ (s.lfoShape, 0);
    EXPECT_EQ (s.lfoTarget, 1);
    EXPECT_EQ (s.lfoAmountSource, 1);
    EXPECT_EQ (s.lfoRateHz, 3.0f);
    EXPECT_EQ (s.lfoDepth, 0.0f);
    EXPECT_EQ (s.effectsDepth, 0.0f);
    EXPECT_EQ (s.velocityFloorDb, -48);
    EXPECT_EQ (s.velocityCeilingDb, 0);
    EXPECT_EQ (s.filterType, 0);
    EXPECT_EQ (s.filterCutoff, 0.0f);
    EXPECT_EQ (s.instrumentColour, 0u);
    EXPECT_EQ (s.clipOutput, 1);
    EXPECT_EQ (s.distortionEnabled, 0);
    EXPECT_EQ (s.distortionDrive, 1.0f);
    EXPECT_EQ (s.distortionGain, 0.7f);
    EXPECT_EQ (s.distortionMix, 0.5f);
    EXPECT_EQ (s.fixedVelocity, 0);
    EXPECT_EQ (s.cabinetEnabled, 0);
    EXPECT_EQ (s.delaySyncRight, 0);
    EXPECT_EQ (s.delayEnabled, 0);
    EXPECT_EQ (s.delayTimeSeconds, 0.25f);
    EXPECT_EQ (s.delaySyncLeft, 0);
    EXPECT_EQ (s.delayFeedback, 0.01f);
    EXPECT_EQ (s.delayMix, 0.5f);
    EXPECT_EQ (s.chorusEnabled, 0);
    EXPECT_EQ (s.chorusFrequency, 0.5f);
    EXPECT_EQ (s.chorusMod, 0.5f);
    EXPECT_EQ (s.chorusMix, 0.5f);
    EXPECT_EQ (s.reverbEnabled, 0);
    EXPECT_EQ (s.reverbSize, 0.6f);
    EXPECT_EQ (s.reverbDamping, 1.0f);
    EXPECT_EQ (s.reverbWidth, 0.7f);
    EXPECT_EQ (s.reverbMix, 0.5f);
    // The reserved ranges have no named fields, so they are checked as raw bytes.
    EXPECT_TRUE (allZero (s.reserved88, sizeof (s.reserved88)));
    EXPECT_TRUE (allZero (s.reserved192, sizeof (s.reserved192)));
}

TEST (Records, NewGroupPlaysEverythingAndIsNotActive)
{
    const MGroupSettings g = makeDefaultGroupSettings();
    EXPECT_EQ (g.triggerType, 0);
    EXPECT_EQ (g.triggerController, 1);
    EXPECT_EQ (g.controllerLow, 0);
    EXPECT_EQ (g.controllerHigh, 0);
    EXPECT_EQ (g.zoneSelection, 0);
    EXPECT_EQ (g.attackScale, 1.0f);
    EXPECT_EQ (g.decayScale, 1.0f);
    EXPECT_EQ (g.sustainScale, 1.0f);
    EXPECT_EQ (g.releaseScale, 1.0f);
    EXPECT_EQ (g.keyLow, 0);
    EXPECT_EQ (g.keyHigh, 127);
    EXPECT_EQ (g.velocityHigh, 127);
    EXPECT_EQ (g.velocityLow, 0);
    EXPECT_EQ (g.active, 0);
    EXPECT_EQ (g.outputPair, 0);
    EXPECT_TRUE (allZero (g.reserved96, sizeof (g.reserved96)));
}

TEST (Records, NewZoneIsAllZero)
{
    const MZoneSettings z = makeDefaultZoneSettings();
    // The whole object is viewed as bytes, so padding between fields must be zero too, not just
    // the named fields.
    EXPECT_TRUE (allZero (reinterpret_cast<const uint8_t*> (&z), sizeof (z)));
}

TEST (Records, ByteImagesRoundTripWithReservedBytes)
{
    // A record taken raw from a file must come back byte for byte, reserved
    // ranges included.
    uint8_t image[sizeof (MSettings)];
    // The pattern `i * 7 + 3`, truncated to a byte, gives neighbouring bytes different values, so
    // a shifted or dropped byte shows up: index 0 gives 3, 36 gives 255, and 37 wraps from 262 to
    // 6.
    for (size_t i = 0; i < sizeof (image); ++i)
        image[i] = static_cast<uint8_t> (i * 7 + 3);
    MSettings s;
    std::memcpy (&s, image, sizeof (s));
    uint8_t back[sizeof (MSettings)];
    std::memcpy (back, &s, sizeof (s));
    EXPECT_EQ (0, std::memcmp (image, back, sizeof (image)));

    // Little-endian field at its documented offset.
    const uint8_t voiceCountBytes[4] = { 0x10, 0x00, 0x00, 0x00 };
    // Writes 16 in the lowest byte at offset 24; reading `voiceCount` back as 16 holds only if
    // that field is four bytes at offset 24 on a little-endian target.
    std::memcpy (reinterpret_cast<uint8_t*> (&s) + 24, voiceCountBytes, 4);
    EXPECT_EQ (s.voiceCount, 16);
}

TEST (Records, SoundDefaultsLeaveVoicePoolFilterAndReservedAlone)
{
    MSettings s;
    // Every byte starts as 0xAB, so any field that `applyDefaultSoundSettings` leaves alone still
    // holds that marker afterwards.
    std::memset (&s, 0xAB, sizeof (s));
    applyDefaultSoundSettings (s);
    EXPECT_EQ (s.interpolation, 2);
    EXPECT_EQ (s.reverbMix, 0.5f);
    uint8_t ab[4];
    std::memset (ab, 0xAB, 4);
    // The voice count, filter type, glide time, distortion switch and reserved bytes must keep the
    // marker, while `interpolation` and `reverbMix` are set.
    EXPECT_EQ (0, std::memcmp (&s.voiceCount, ab, 4));
    EXPECT_EQ (0, std::memcmp (&s.filterType, ab, 4));
    EXPECT_EQ (0, std::memcmp (&s.glideTimeMs, ab, 4));
    EXPECT_EQ (0, std::memcmp (&s.distortionEnabled, ab, 4));
    EXPECT_EQ (s.reserved192[0], 0xAB);
}
