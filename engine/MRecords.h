#pragma once
// The persistent records of an instrument and the queued MIDI event.
// The three settings records are byte images: instrument files and host
// states hold them raw, so sizes and offsets must never move.

#include <cstddef>
#include <cstdint>
#include <type_traits>

/** Settings block of one instrument (592 bytes, little-endian). */
struct MSettings
{
    int32_t streamBufferFrames;        // frames per streaming half-buffer and per preload, in use
    int32_t pendingStreamBufferFrames; // taken into use by applyPendingSettings
    int32_t sixteenBitSamples;         // bool: int16 sample memory, else float
    int32_t pendingSixteenBitSamples;
    int32_t diskStreaming;             // bool: streaming voices and preloads
    int32_t pendingDiskStreaming;
    int32_t voiceCount;                // voices in the pool
    int32_t pendingVoiceCount;
    int32_t interpolation;             // 0 linear, 1 Catmull-Rom, 2 optimal 4-point
    int32_t velocityCurve;             // 0 Normal, 2 Linear, other Weak
    int32_t voiceMode;                 // 0 Poly, 1 Mono, 2 Legato
    float glideTimeMs;
    float gainDb;                      // master gain, dB
    float pan;                         // master balance -1..+1
    int32_t lfoShape;                  // 0 triangle, 1 sine, 2 saw, 3 square, 4 exponential
    int32_t lfoTarget;                 // 0 none, 1 pitch, 2 master gain, 3 master pan
    int32_t lfoAmountSource;           // 0 none, 1 CC1, 2 poly aftertouch, 3 velocity
    float lfoRateHz;
    float lfoDepth;                    // 0..1
    float effectsDepth;                // written by CC91 and the editor, read by nothing
    int32_t velocityFloorDb;
    int32_t velocityCeilingDb;
    uint8_t reserved88[4];
    int32_t filterType;                // <=0 off, 1 low-pass, 2 high-pass, n > 2 design type n-1
    float filterCutoff;                // 0..1 -> 20 + 19980 * value Hz
    uint32_t instrumentColour;         // ARGB
    int32_t clipOutput;                // bool
    int32_t distortionEnabled;         // bool
    float distortionDrive;
    float distortionGain;
    float distortionMix;
    int32_t fixedVelocity;             // 1..127 replaces the played velocity
    int32_t cabinetEnabled;            // bool
    int32_t delaySyncRight;            // tempo division 0..13, 0 = free time
    int32_t delayEnabled;              // bool
    float delayTimeSeconds;
    int32_t delaySyncLeft;             // tempo division 0..13
    float delayFeedback;
    float delayMix;
    int32_t chorusEnabled;             // bool
    float chorusFrequency;             // Hz
    float chorusMod;
    float chorusMix;
    int32_t reverbEnabled;             // bool
    float reverbSize;
    float reverbDamping;
    float reverbWidth;
    float reverbMix;                   // wet; dry = 1 - wet
    uint8_t reserved192[400];
};

/** Persistent record of one group (580 bytes, little-endian). */
struct MGroupSettings
{
    int32_t triggerType;       // 0 Always, 1 Channel, 2 Note, 3 Controller, 4 Program, 5 Manual
    int32_t triggerChannel;    // 0..15
    int32_t triggerKey;
    int32_t triggerController;
    int32_t controllerLow;
    int32_t controllerHigh;
    int32_t triggerProgram;
    int32_t zoneSelection;     // 0 Stack, 1 Round Robin, 2 Random Robin, 3 Total Random
    float attackScale;
    float decayScale;
    float sustainScale;        // adds (value - 1) * 30 dB
    float releaseScale;
    int32_t keyLow;
    int32_t keyHigh;
    int32_t velocityHigh;      // high before low, as stored
    int32_t velocityLow;
    int32_t releaseTrigger;    // bool
    float releaseDecayMs;
    float gainDb;
    int32_t muted;             // bool
    int32_t outputPair;        // 0..15
    float pan;
    int32_t active;            // 1 while in the engine's active list
    float tuneSemitones;
    uint8_t reserved96[484];
};

/** Persistent record of one zone (608 bytes, little-endian). */
struct MZoneSettings
{
    int32_t rootKey;
    int32_t keyLow;
    int32_t keyHigh;
    int32_t velocityHigh;      // high before low, as stored
    int32_t velocityLow;
    int32_t loopMode;          // 0 to the end, 1 one-shot, 2 loop
    uint64_t startFrame;
    uint64_t endFrame;
    uint64_t loopStart;
    uint64_t loopEnd;
    float volumeDb;
    float pan;
    float attackMs;
    float decayMs;
    float sustainDb;
    float releaseMs;
    float fineTuneCents;
    int32_t fixedPitch;        // bool
    int32_t ignoreVelocity;    // bool
    int32_t cutGroup;          // 0 none
    int32_t loopCrossfade;     // bool
    uint8_t reserved100[508];
};

/** One queued MIDI event; copied by value. */
struct MMidiEvent
{
    uint8_t status;        // high nibble status, low nibble channel
    uint8_t data1;
    uint8_t data2;
    uint8_t spare;
    int32_t sampleOffset;  // sample within the block; -1 = "now"
};

/** Header of a sample block embedded in an instrument file (24 bytes). */
struct MEmbeddedSampleHeader
{
    int32_t bytesPerSample; // 2 int16, 4 float32
    int32_t sampleRate;
    int32_t channels;       // 1 mono, otherwise stereo
    int32_t reserved;
    int64_t frames;
};

/** Default records, as a new engine, group or zone holds them. */
MSettings makeDefaultSettings();
MGroupSettings makeDefaultGroupSettings();
MZoneSettings makeDefaultZoneSettings();

/** Writes the defaults that the engine's own reset touches, leaving every other
    field (voice pool, filter, enable flags, reserved bytes) as it is. */
void applyDefaultSoundSettings (MSettings& settings);

static_assert (std::is_trivially_copyable_v<MSettings>);
static_assert (std::is_trivially_copyable_v<MGroupSettings>);
static_assert (std::is_trivially_copyable_v<MZoneSettings>);
static_assert (sizeof (MSettings) == 592);
static_assert (sizeof (MGroupSettings) == 580);
static_assert (sizeof (MZoneSettings) == 608);
static_assert (sizeof (MMidiEvent) == 8);
static_assert (sizeof (MEmbeddedSampleHeader) == 24);

static_assert (offsetof (MSettings, streamBufferFrames) == 0);
static_assert (offsetof (MSettings, pendingStreamBufferFrames) == 4);
static_assert (offsetof (MSettings, sixteenBitSamples) == 8);
static_assert (offsetof (MSettings, pendingSixteenBitSamples) == 12);
static_assert (offsetof (MSettings, diskStreaming) == 16);
static_assert (offsetof (MSettings, pendingDiskStreaming) == 20);
static_assert (offsetof (MSettings, voiceCount) == 24);
static_assert (offsetof (MSettings, pendingVoiceCount) == 28);
static_assert (offsetof (MSettings, interpolation) == 32);
static_assert (offsetof (MSettings, velocityCurve) == 36);
static_assert (offsetof (MSettings, voiceMode) == 40);
static_assert (offsetof (MSettings, glideTimeMs) == 44);
static_assert (offsetof (MSettings, gainDb) == 48);
static_assert (offsetof (MSettings, pan) == 52);
static_assert (offsetof (MSettings, lfoShape) == 56);
static_assert (offsetof (MSettings, lfoTarget) == 60);
static_assert (offsetof (MSettings, lfoAmountSource) == 64);
static_assert (offsetof (MSettings, lfoRateHz) == 68);
static_assert (offsetof (MSettings, lfoDepth) == 72);
static_assert (offsetof (MSettings, effectsDepth) == 76);
static_assert (offsetof (MSettings, velocityFloorDb) == 80);
static_assert (offsetof (MSettings, velocityCeilingDb) == 84);
static_assert (offsetof (MSettings, reserved88) == 88);
static_assert (offsetof (MSettings, filterType) == 92);
static_assert (offsetof (MSettings, filterCutoff) == 96);
static_assert (offsetof (MSettings, instrumentColour) == 100);
static_assert (offsetof (MSettings, clipOutput) == 104);
static_assert (offsetof (MSettings, distortionEnabled) == 108);
static_assert (offsetof (MSettings, distortionDrive) == 112);
static_assert (offsetof (MSettings, distortionGain) == 116);
static_assert (offsetof (MSettings, distortionMix) == 120);
static_assert (offsetof (MSettings, fixedVelocity) == 124);
static_assert (offsetof (MSettings, cabinetEnabled) == 128);
static_assert (offsetof (MSettings, delaySyncRight) == 132);
static_assert (offsetof (MSettings, delayEnabled) == 136);
static_assert (offsetof (MSettings, delayTimeSeconds) == 140);
static_assert (offsetof (MSettings, delaySyncLeft) == 144);
static_assert (offsetof (MSettings, delayFeedback) == 148);
static_assert (offsetof (MSettings, delayMix) == 152);
static_assert (offsetof (MSettings, chorusEnabled) == 156);
static_assert (offsetof (MSettings, chorusFrequency) == 160);
static_assert (offsetof (MSettings, chorusMod) == 164);
static_assert (offsetof (MSettings, chorusMix) == 168);
static_assert (offsetof (MSettings, reverbEnabled) == 172);
static_assert (offsetof (MSettings, reverbSize) == 176);
static_assert (offsetof (MSettings, reverbDamping) == 180);
static_assert (offsetof (MSettings, reverbWidth) == 184);
static_assert (offsetof (MSettings, reverbMix) == 188);
static_assert (offsetof (MSettings, reserved192) == 192);

static_assert (offsetof (MGroupSettings, triggerType) == 0);
static_assert (offsetof (MGroupSettings, triggerChannel) == 4);
static_assert (offsetof (MGroupSettings, triggerKey) == 8);
static_assert (offsetof (MGroupSettings, triggerController) == 12);
static_assert (offsetof (MGroupSettings, controllerLow) == 16);
static_assert (offsetof (MGroupSettings, controllerHigh) == 20);
static_assert (offsetof (MGroupSettings, triggerProgram) == 24);
static_assert (offsetof (MGroupSettings, zoneSelection) == 28);
static_assert (offsetof (MGroupSettings, attackScale) == 32);
static_assert (offsetof (MGroupSettings, decayScale) == 36);
static_assert (offsetof (MGroupSettings, sustainScale) == 40);
static_assert (offsetof (MGroupSettings, releaseScale) == 44);
static_assert (offsetof (MGroupSettings, keyLow) == 48);
static_assert (offsetof (MGroupSettings, keyHigh) == 52);
static_assert (offsetof (MGroupSettings, velocityHigh) == 56);
static_assert (offsetof (MGroupSettings, velocityLow) == 60);
static_assert (offsetof (MGroupSettings, releaseTrigger) == 64);
static_assert (offsetof (MGroupSettings, releaseDecayMs) == 68);
static_assert (offsetof (MGroupSettings, gainDb) == 72);
static_assert (offsetof (MGroupSettings, muted) == 76);
static_assert (offsetof (MGroupSettings, outputPair) == 80);
static_assert (offsetof (MGroupSettings, pan) == 84);
static_assert (offsetof (MGroupSettings, active) == 88);
static_assert (offsetof (MGroupSettings, tuneSemitones) == 92);
static_assert (offsetof (MGroupSettings, reserved96) == 96);

static_assert (offsetof (MZoneSettings, rootKey) == 0);
static_assert (offsetof (MZoneSettings, keyLow) == 4);
static_assert (offsetof (MZoneSettings, keyHigh) == 8);
static_assert (offsetof (MZoneSettings, velocityHigh) == 12);
static_assert (offsetof (MZoneSettings, velocityLow) == 16);
static_assert (offsetof (MZoneSettings, loopMode) == 20);
static_assert (offsetof (MZoneSettings, startFrame) == 24);
static_assert (offsetof (MZoneSettings, endFrame) == 32);
static_assert (offsetof (MZoneSettings, loopStart) == 40);
static_assert (offsetof (MZoneSettings, loopEnd) == 48);
static_assert (offsetof (MZoneSettings, volumeDb) == 56);
static_assert (offsetof (MZoneSettings, pan) == 60);
static_assert (offsetof (MZoneSettings, attackMs) == 64);
static_assert (offsetof (MZoneSettings, decayMs) == 68);
static_assert (offsetof (MZoneSettings, sustainDb) == 72);
static_assert (offsetof (MZoneSettings, releaseMs) == 76);
static_assert (offsetof (MZoneSettings, fineTuneCents) == 80);
static_assert (offsetof (MZoneSettings, fixedPitch) == 84);
static_assert (offsetof (MZoneSettings, ignoreVelocity) == 88);
static_assert (offsetof (MZoneSettings, cutGroup) == 92);
static_assert (offsetof (MZoneSettings, loopCrossfade) == 96);
static_assert (offsetof (MZoneSettings, reserved100) == 100);

static_assert (offsetof (MMidiEvent, status) == 0);
static_assert (offsetof (MMidiEvent, data1) == 1);
static_assert (offsetof (MMidiEvent, data2) == 2);
static_assert (offsetof (MMidiEvent, sampleOffset) == 4);

static_assert (offsetof (MEmbeddedSampleHeader, bytesPerSample) == 0);
static_assert (offsetof (MEmbeddedSampleHeader, sampleRate) == 4);
static_assert (offsetof (MEmbeddedSampleHeader, channels) == 8);
static_assert (offsetof (MEmbeddedSampleHeader, frames) == 16);


// The byte images are little-endian and are read in place.
static_assert (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);
