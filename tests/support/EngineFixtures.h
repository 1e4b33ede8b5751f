#pragma once
// Small builders for engine tests: an engine with a chosen voice pool, zones
// over ramp samples, a delegate that counts its calls, and a scripted random
// source.

#include "engine/MGroup.h"
#include "engine/MInstrument.h"
#include "engine/QTXDelegate.h"
#include "engine/voice/MVoiceKernelLevel.h"
#include "engine/voice/MZone.h"
#include "tests/support/RampSoundFile.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qtx::test
{

// The envelope's release aims at -0.5873016 and stops at 0.
inline constexpr double kReleaseOffset = 0.5873016;

/** Restores the voice kernel level in use when a test ends. */
struct LevelGuard
{
    ~LevelGuard() { setVoiceKernelLevel (getSupportedVoiceKernelLevel()); }
};

/** Default settings with every effect of the rack switched off. */
inline MSettings effectsOff()
{
    MSettings s = makeDefaultSettings();
    s.distortionEnabled = s.cabinetEnabled = s.delayEnabled = s.chorusEnabled = s.reverbEnabled = 0;
    return s;
}

struct PoolShape
{
    bool streaming = false;
    bool int16 = false;
    int bufferFrames = 44100;
    int voices = 32;
};

/** Rebuilds the engine's pool in the given shape. */
void shapePool (MInstrument& engine, const PoolShape& shape);

/** A zone over a ramp sample, its record then edited as an instrument file
    would (keys and velocities 0..127 and root key 60 unless the edit says
    otherwise), clamped, and added to the group. */
MZone* addRampZone (MInstrument& engine, MGroup& group, const RampSoundFile::Options& sample,
                    const std::function<void (MZoneSettings&)>& edit = {});

/** Renders count samples of one voice into left and right (added). */
void renderVoice (MVoice& voice, float* left, float* right, int count, float bend = 1.0f, float lfo = 0.0f);

/** Output channels for renderBlock. */
class Outputs
{
public:
    explicit Outputs (int channels = 2, int capacity = 8192);
    /** Renders one block of count samples (prefilled with garbage, which the
        engine must clear). */
    void render (MInstrument& engine, int count);
    const std::vector<float>& channel (int c) const { return data[static_cast<size_t> (c)]; }
    float at (int c, int sample) const { return data[static_cast<size_t> (c)][static_cast<size_t> (sample)]; }
    /** Index of the first sample of a channel that is not 0, or -1. */
    int firstSound (int c, int count) const;

private:
    std::vector<std::vector<float>> data;
    std::vector<float*> pointers;
};

class CountingDelegate : public QTXDelegate
{
public:
    bool reportProgress (float, const std::string&, const std::string&) override { return true; }
    void activeGroupsChanged() override { ++groupChanges; }
    void locateMissingSample (const std::string&, char*) override {}
    void parametersChanged() override { ++parameterChanges; }

    std::atomic<int> groupChanges { 0 };
    std::atomic<int> parameterChanges { 0 };
};

/** Replaces the random source with a scripted sequence while it lives. */
class ScriptedRandom
{
public:
    explicit ScriptedRandom (std::vector<int> values);
    ~ScriptedRandom();
    ScriptedRandom (const ScriptedRandom&) = delete;
    ScriptedRandom& operator= (const ScriptedRandom&) = delete;
};

} // namespace qtx::test
