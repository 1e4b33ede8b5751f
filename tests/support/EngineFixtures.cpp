/*
 * Sets up engine tests. shapePool pushes a pool shape through the engine's pending settings.
 * addRampZone and renderVoice build and drive zones and voices directly. Outputs lends renderBlock
 * channel pointers prefilled with a marker value. ScriptedRandom installs a file-level cycling
 * script as the platform's random source for as long as it lives.
 */
#include "tests/support/EngineFixtures.h"

#include "engine/voice/MVoice.h"
#include "platform/Clock.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace qtx::test
{

void shapePool (MInstrument& engine, const PoolShape& shape)
{
    engine.settings.pendingDiskStreaming = shape.streaming ? 1 : 0;
    engine.settings.pendingSixteenBitSamples = shape.int16 ? 1 : 0;
    engine.settings.pendingStreamBufferFrames = shape.bufferFrames;
    engine.settings.pendingVoiceCount = shape.voices;
    engine.applyPendingSettings();
    engine.buildVoicePool();
}

MZone* addRampZone (MInstrument& engine, MGroup& group, const RampSoundFile::Options& sample,
                    const std::function<void (MZoneSettings&)>& edit)
{
    auto* zone = new MZone (&engine, std::make_unique<RampSoundFile> (sample));
    MZoneSettings& z = zone->settings;
    z.keyLow = 0;
    z.keyHigh = 127;
    z.velocityLow = 0;
    z.velocityHigh = 127;
    z.rootKey = 60;
    if (edit)
        edit (z);
    // Clamping comes after the edit, so loop points that the edit sets are clamped too.
    zone->clampLoopPoints();
    group.addZone (zone);
    return zone;
}

void renderVoice (MVoice& voice, float* left, float* right, int count, float bend, float lfo)
{
    std::vector<float> bends (static_cast<size_t> (count), bend);
    std::vector<uint8_t> moving (static_cast<size_t> (count), 0);
    std::vector<float> lfos (static_cast<size_t> (count), lfo);
    int done = 0;
    // Each renderRun gets arrays offset by the frames already done, which keeps the bend, movement
    // and LFO values aligned with the output. Once the voice goes inactive, the rest of the output
    // is left as it was.
    while (done < count && voice.isActive())
    {
        const MVoiceRunState state { bends.data() + done, moving.data() + done, lfos.data() + done, false };
        done += voice.renderRun (left + done, right + done, count - done, state);
    }
}

Outputs::Outputs (int channels, int capacity)
    : data (static_cast<size_t> (channels), std::vector<float> (static_cast<size_t> (capacity), 0.0f))
{
    for (auto& c : data)
        pointers.push_back (c.data());
}

void Outputs::render (MInstrument& engine, int count)
{
    // 12345 marks samples the engine did not write. count must not exceed the capacity given to
    // the constructor.
    for (auto& c : data)
        std::fill (c.begin(), c.end(), 12345.0f);
    engine.renderBlock (pointers.data(), static_cast<int> (pointers.size()), count);
}

int Outputs::firstSound (int c, int count) const
{
    for (int i = 0; i < count; ++i)
        if (at (c, i) != 0.0f)
            return i;
    return -1;
}

namespace
{
    std::vector<int> script;
    size_t scriptIndex = 0;
    int scriptedRandom()
    {
        if (script.empty())
            return 0;
        // Values repeat in a cycle: a script {3, 7} yields 3, 7, 3, 7, and an empty script yields
        // 0.
        const int v = script[scriptIndex % script.size()];
        ++scriptIndex;
        return v;
    }
} // namespace

ScriptedRandom::ScriptedRandom (std::vector<int> values)
{
    script = std::move (values);
    scriptIndex = 0;
    platform::setRandomSource (scriptedRandom);
}

ScriptedRandom::~ScriptedRandom()
{
    platform::setRandomSource (nullptr);
}

} // namespace qtx::test
