// Loops of a few frames streamed from disk: read once per stream block and
// repeated in memory, with the samples a voice from memory plays.

#include "engine/MGroup.h"
#include "engine/MInstrument.h"
#include "engine/voice/MDSVoice.h"
#include "engine/voice/MVoice.h"
#include "engine/voice/MZone.h"
#include "engine/voice/StreamingThread.h"
#include "tests/support/EngineFixtures.h"
#include "tests/support/RampSoundFile.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using qtx::test::RampSoundFile;

namespace
{
    RampSoundFile::Options rampOf (uint64_t frames, int channels, int rate)
    {
        RampSoundFile::Options o;
        o.frames = frames;
        o.channels = channels;
        o.sampleRate = rate;
        return o;
    }

    // An engine of two streaming voices whose refills the test serves by hand.
    struct StreamedZone
    {
        StreamedZone (int bufferFrames, bool int16, const RampSoundFile::Options& sample,
                      const std::function<void (MZoneSettings&)>& edit)
        {
            unregisterThreadClient (&engine);
            qtx::test::shapePool (engine, { true, int16, bufferFrames, 2 });
            zone = qtx::test::addRampZone (engine, *engine.getGroup (0), sample, edit);
            voice = static_cast<MDSVoice*> (engine.getVoice (0));
        }

        MInstrument engine;
        MZone* zone = nullptr;
        MDSVoice* voice = nullptr;
    };
} // namespace

TEST (StreamedShortLoop, PlaysTheSamplesOfAVoiceFromMemory)
{
    struct Case { uint64_t loopStart, loopEnd; bool int16; int channels; int rate; };
    // Whole positions only (a rate of one or two frames a sample), where both
    // voices take their neighbours from the same frames.
    const Case cases[] = {
        { 5000, 5001, false, 2, 44100 }, { 5000, 5002, true, 2, 44100 }, { 5000, 5003, false, 1, 88200 },
        { 5000, 5001, true, 1, 88200 },  { 5000, 5003, true, 2, 44100 },  { 1000, 21000, false, 2, 44100 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE ("loop " + std::to_string (c.loopStart) + ".." + std::to_string (c.loopEnd) + (c.int16 ? " int16" : " float")
                      + ", rate " + std::to_string (c.rate));
        auto edit = [&] (MZoneSettings& z) {
            z.loopMode = 2;
            z.loopStart = c.loopStart;
            z.loopEnd = c.loopEnd;
        };
        const auto sample = rampOf (30000, c.channels, c.rate);
        StreamedZone streamed (512, c.int16, sample, edit);
        MInstrument memoryEngine;
        qtx::test::shapePool (memoryEngine, { false, c.int16, 44100, 2 });
        MZone* memoryZone = qtx::test::addRampZone (memoryEngine, *memoryEngine.getGroup (0), sample, edit);

        MVoice* memory = memoryEngine.getVoice (0);
        ASSERT_TRUE (memory->start (memoryZone, 60, 127, 0));
        ASSERT_TRUE (streamed.voice->start (streamed.zone, 60, 127, 0));
        for (int chunk = 0; chunk < 80; ++chunk)
        {
            streamed.engine.threadCallback();
            std::vector<float> ml (200, 0.0f), mr (200, 0.0f), sl (200, 0.0f), sr (200, 0.0f);
            qtx::test::renderVoice (*memory, ml.data(), mr.data(), 200);
            qtx::test::renderVoice (*streamed.voice, sl.data(), sr.data(), 200);
            for (size_t i = 0; i < 200; ++i)
            {
                ASSERT_NEAR (ml[i], sl[i], 1e-6) << "chunk " << chunk << " sample " << i;
                ASSERT_NEAR (mr[i], sr[i], 1e-6) << "chunk " << chunk << " sample " << i;
            }
        }
        EXPECT_TRUE (streamed.voice->isActive());
    }
}

TEST (StreamedShortLoop, ABlockReadsTheLoopOnceAndRepeatsItFadedInMemory)
{
    // A loop of three frames with its end faded into the frames before its
    // start: every whole copy is faded alike; the block ends in the first
    // two frames of one more copy, unfaded.
    StreamedZone s (512, false, rampOf (30000, 2, 44100), [] (MZoneSettings& z) {
        z.loopMode = 2;
        z.loopStart = 5000;
        z.loopEnd = 5003;
        z.loopCrossfade = 1;
    });
    auto* reader = dynamic_cast<RampSoundFile*> (s.zone->getReader());
    ASSERT_NE (reader, nullptr);
    std::vector<float> block (2 * 512, 0.0f);
    const uint64_t readBefore = reader->framesRead.load();
    EXPECT_EQ (s.zone->readStreamBlock (5000, block.data()), 5002u);
    // The frames before the loop end (three here), then the loop once.
    EXPECT_LE (reader->framesRead.load() - readBefore, 6u);

    constexpr int kCopies = 509 / 3;   // after the first three frames
    for (int f = 0; f < 512; ++f)
    {
        const int i = f % 3;
        const bool faded = f < 3 + 3 * kCopies;
        const float x = RampSoundFile::leftValue (static_cast<uint64_t> (5000 + i));
        const float p = RampSoundFile::leftValue (static_cast<uint64_t> (4997 + i));
        const float b = static_cast<float> (i) / 3.0f;
        const float expected = faded ? x * (1.0f - b) + p * b : x;
        ASSERT_FLOAT_EQ (block[static_cast<size_t> (2 * f)], expected) << "frame " << f;
    }
}

TEST (StreamedShortLoop, AOneFrameLoopCostsOneFrameOfReadingPerBlock)
{
    StreamedZone s (4096, true, rampOf (30000, 1, 44100), [] (MZoneSettings& z) {
        z.loopMode = 2;
        z.loopStart = 7000;
        z.loopEnd = 7001;
    });
    auto* reader = dynamic_cast<RampSoundFile*> (s.zone->getReader());
    ASSERT_NE (reader, nullptr);
    std::vector<int16_t> block (4096, 0);
    uint64_t position = 7001;   // at the loop end: copies only
    for (int b = 0; b < 10; ++b)
    {
        const uint64_t readBefore = reader->framesRead.load();
        position = s.zone->readStreamBlock (position, block.data());
        EXPECT_EQ (position, 7000u);
        EXPECT_LE (reader->framesRead.load() - readBefore, 2u);
        for (int16_t v : block)
            ASSERT_EQ (v, RampSoundFile::left16 (7000));
    }
}
