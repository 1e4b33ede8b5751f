// Threads meeting in the engine: rendering on an audio thread, the real
// streaming thread refilling, and a loader clearing and rebuilding the
// pool, groups and zones at the same time. Run under ThreadSanitizer.

#include "engine/MGroup.h"
#include "engine/MInstrument.h"
#include "engine/voice/MVoice.h"
#include "engine/voice/MZone.h"
#include "engine/voice/StreamingThread.h"
#include "tests/support/EngineFixtures.h"
#include "tests/support/RampSoundFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <random>
#include <string>
#include <thread>
#include <vector>

using qtx::test::RampSoundFile;

namespace
{
    // Adds count ramp-file zones with random lengths of 3000 to 22999 frames, one or two channels
    // and rates from 22050 to 66149 Hz. Each zone spans 13 keys from a random root, clipped at
    // 127. Half of them loop between frames 200 and 1700, which lies inside every possible length.
    void addZones (MInstrument& engine, MGroup& group, int count, std::mt19937& random)
    {
        for (int i = 0; i < count; ++i)
        {
            RampSoundFile::Options o;
            o.frames = 3000 + static_cast<uint64_t> (random() % 20000);
            o.channels = 1 + static_cast<int> (random() % 2);
            o.sampleRate = 22050 + static_cast<int> (random() % 44100);
            const bool loop = random() % 2 == 0;
            const int key = static_cast<int> (random() % 128);
            qtx::test::addRampZone (engine, group, o, [&] (MZoneSettings& z)
                                    {
                                        z.keyLow = key;
                                        z.keyHigh = std::min (127, key + 12);
                                        z.rootKey = key;
                                        if (loop)
                                        {
                                            z.loopMode = 2;
                                            z.loopStart = 200;
                                            z.loopEnd = 1700;
                                            z.loopCrossfade = 1;
                                        }
                                    });
        }
    }

    // Renders blocks with notes until told to stop; checks every sample.
    void renderUntil (MInstrument& engine, std::atomic<bool>& stop, std::atomic<int>& blocks, std::atomic<bool>& bad)
    {
        // A fixed seed gives every run the same notes. Before each render go three note-ons and
        // one note-off, with random keys and offsets inside the 256-frame block.
        std::mt19937 random (1);
        qtx::test::Outputs out (4, 256);
        while (! stop.load())
        {
            for (int n = 0; n < 3; ++n)
                engine.queueMidiEvent (0x90, 0, static_cast<int> (random() % 128), 1 + static_cast<int> (random() % 127),
                                       static_cast<int> (random() % 256));
            engine.queueMidiEvent (0x80, 0, static_cast<int> (random() % 128), 0, static_cast<int> (random() % 256));
            out.render (engine, 256);
            // Every sample of all four outputs must be finite and within ±1.
            for (int c = 0; c < 4; ++c)
                for (int i = 0; i < 256; ++i)
                    if (! std::isfinite (out.at (c, i)) || std::fabs (out.at (c, i)) > 1.0f)
                        bad = true;
            // The block count lets the rebuilding thread pace itself on rendering progress.
            ++blocks;
        }
    }

    // Runs an audio thread and a message thread against one engine while this thread clears and
    // rebuilds it twelve times. streaming sets the pool's disk-streaming shape and the pending
    // disk-streaming setting.
    void rebuildWhileRendering (bool streaming)
    {
        MInstrument engine;
        qtx::test::shapePool (engine, { streaming, true, 512, 16 });
        std::mt19937 random (2);
        addZones (engine, *engine.getGroup (0), 8, random);

        std::atomic<bool> stop { false }, bad { false };
        std::atomic<int> blocks { 0 };
        std::thread audio ([&] { renderUntil (engine, stop, blocks, bad); });
        std::thread message ([&]
                             {
                                 int i = 0;
                                 while (! stop.load())
                                 {
                                     // The pitch wheel sweeps from -1.0 to 1.0 in steps of 0.1,
                                     // and controller 64 alternates between 0 and 127 on each
                                     // pass.
                                     engine.setPitchWheel ((i % 21 - 10) / 10.0f);
                                     engine.queueMidiEvent (0xB0, 0, 64, (i % 2) * 127, -1);
                                     (void) engine.getActiveGroups();
                                     ++i;
                                     std::this_thread::yield();
                                 }
                             });

        for (int cycle = 0; cycle < 12; ++cycle)
        {
            // Each cycle starts from an empty instrument.
            engine.clearInstrument();
            // Cycles 1, 4, 7 and 10 also apply new pending settings and rebuild the voice pool.
            // They use 5, 8, 11 and 14 voices and stream buffers of 1024, 512, 1024 and 512
            // frames, with the sixteen-bit flag set on the odd cycles 1 and 7.
            if (cycle % 3 == 1)
            {
                engine.settings.pendingDiskStreaming = streaming ? 1 : 0;
                engine.settings.pendingVoiceCount = 4 + cycle;
                engine.settings.pendingStreamBufferFrames = cycle % 2 == 0 ? 512 : 1024;
                engine.settings.pendingSixteenBitSamples = cycle % 2;
                engine.applyPendingSettings();
                engine.buildVoicePool();
            }
            for (int g = 0; g < 3; ++g)
            {
                MGroup* group;
                {
                    // A loader fills a new group's record while rendering stays out.
                    MInstrument::ScopedStructureLock lock (engine);
                    // The group is created and filled while the structure lock is held. Its
                    // coefficients are updated and it is activated only after the lock is released
                    // at the closing brace.
                    group = engine.createGroup ("Group");
                    group->settings.zoneSelection = g;
                    group->settings.outputPair = g;
                    addZones (engine, *group, 4, random);
                }
                group->updateZoneCoefficients();
                engine.activateGroup (group);
            }
            engine.setCurrentGroupIndex (cycle % 3);
            // One group is taken out after all three were activated, so groups leave the active
            // set while rendering goes on.
            engine.deactivateGroup (engine.getGroup (1));
            engine.updateMasterParameters();
            engine.releaseVoices (false, cycle % 2 == 0);
            // Let some blocks through between rebuilds.
            const int target = blocks.load() + 3;
            // Waits for three more rendered blocks, but for no more than about two seconds, so a
            // stalled audio thread cannot hang the test.
            for (int wait = 0; wait < 2000 && blocks.load() < target; ++wait)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        stop = true;
        audio.join();
        message.join();
        EXPECT_FALSE (bad.load());
        // More than twelve blocks in all means rendering kept pace across the rebuilds.
        EXPECT_GT (blocks.load(), 12);
    }
} // namespace

TEST (Concurrency, StreamingThreadServesVoicesWhileThePoolAndZonesAreRebuilt)
{
    rebuildWhileRendering (true);
}

TEST (Concurrency, RenderingGoesOnWhileAnotherThreadClearsAndChangesGroups)
{
    rebuildWhileRendering (false);
}

TEST (Concurrency, EnginesComeAndGoOnSeveralThreadsAroundTheStreamingThread)
{
    MInstrument keeper;   // keeps the thread running throughout
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back ([t]
                              {
                                  // Each thread makes and destroys four engines in turn. Each
                                  // engine starts a voice on a streamed zone and wakes the
                                  // streaming thread before it is destroyed.
                                  for (int i = 0; i < 4; ++i)
                                  {
                                      MInstrument engine;
                                      qtx::test::shapePool (engine, { true, true, 512, 2 });
                                      MZone* zone = qtx::test::addRampZone (engine, *engine.getGroup (0), {});
                                      engine.getVoice (0)->start (zone, static_cast<uint8_t> (60 + t), 100, 0);
                                      signalStreamingThread();
                                  }
                              });
    for (auto& t : threads)
        t.join();
    // Afterwards only keeper is still counted by the streaming thread, and the thread is still
    // running.
    EXPECT_EQ (getStreamingEngineCount(), 1);
    EXPECT_TRUE (isStreamingThreadRunning());
}

TEST (Concurrency, GroupsChangeFromOtherThreadsWhileTriggersRunOnTheAudioThread)
{
    MInstrument engine;
    qtx::test::shapePool (engine, { false, false, 44100, 8 });
    std::mt19937 random (3);
    addZones (engine, *engine.getGroup (0), 2, random);
    std::vector<MGroup*> groups { engine.getGroup (0) };
    for (int g = 0; g < 5; ++g)
    {
        MGroup* group = engine.createGroup ("Group");
        group->settings.triggerType = g == 0 ? 2 : 5;   // one key switch, the rest by hand
        // All created groups share trigger key 30, which the audio thread below plays on about
        // half of its note-ons.
        group->settings.triggerKey = 30;
        addZones (engine, *group, 2, random);
        groups.push_back (group);
    }
    // The counting delegate stays attached while groups change and is detached at the end, before
    // it goes out of scope.
    qtx::test::CountingDelegate delegate;
    engine.setDelegate (&delegate);

    std::atomic<bool> stop { false }, bad { false };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&] {
        std::mt19937 notes (4);
        qtx::test::Outputs out (2, 128);
        while (! stop.load())
        {
            // Key 30 is chosen when the first draw is even. The note-on lands at offset 5 and a
            // random note-off at offset 60.
            engine.queueMidiEvent (0x90, 0, notes() % 2 == 0 ? 30 : static_cast<int> (notes() % 128), 100, 5);
            engine.queueMidiEvent (0x80, 0, static_cast<int> (notes() % 128), 0, 60);
            out.render (engine, 128);
            ++blocks;
        }
    });
    std::vector<std::thread> writers;
    for (int t = 0; t < 2; ++t)
        writers.emplace_back ([&, t] {
            std::mt19937 pick (10 + static_cast<unsigned> (t));
            while (! stop.load())
            {
                // Each writer picks one of the six known groups at random, then activates it,
                // deactivates it, deactivates all groups, or checks that every listed active group
                // is one of the six.
                MGroup* group = groups[pick() % groups.size()];
                switch (pick() % 4)
                {
                    case 0: engine.activateGroup (group); break;
                    case 1: engine.deactivateGroup (group); break;
                    case 2: engine.deactivateAllGroups(); break;
                    default:
                    {
                        const auto active = engine.getActiveGroups();
                        for (MGroup* g : active)
                            if (std::find (groups.begin(), groups.end(), g) == groups.end())
                                bad = true;
                        break;
                    }
                }
            }
        });
    // The writers run until the audio thread has rendered 300 blocks or about 20 s have passed.
    const int target = 300;
    for (int wait = 0; wait < 20000 && blocks.load() < target; ++wait)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    stop = true;
    audio.join();
    for (auto& t : writers)
        t.join();
    EXPECT_FALSE (bad.load());
    EXPECT_GE (blocks.load(), target);

    // Quiet again: the list, the lookups and the records' mirrors agree.
    const auto active = engine.getActiveGroups();
    // With all threads stopped, isGroupActive and each group's settings.active must match whether
    // the group appears in the active list.
    for (MGroup* group : groups)
    {
        const bool listed = std::find (active.begin(), active.end(), group) != active.end();
        EXPECT_EQ (engine.isGroupActive (group), listed);
        EXPECT_EQ (group->settings.active, listed ? 1 : 0);
    }
    engine.setDelegate (nullptr);
}

TEST (Concurrency, IdentityReadersOnOtherThreadsMeetLoadsAndClears)
{
    MInstrument engine;
    std::atomic<bool> stop { false }, bad { false };
    // The reader must never see a null identity. The name must be either Untitled or a name
    // starting with "Piano "; rfind with position 0 tests that prefix.
    std::thread reader ([&] {
        while (! stop.load())
        {
            const auto identity = engine.getIdentity();
            if (identity == nullptr || (identity->name != "Untitled" && identity->name.rfind ("Piano ", 0) != 0))
                bad = true;
            for (int i = 0; i < engine.getGroupCount(); ++i)
                (void) engine.getGroup (i);
            (void) engine.getCurrentGroupIndex();
        }
    });
    // Each round clears, renames, creates round % 5 groups and then publishes. The last round,
    // 199, creates 4 groups, which is the name count checked at the end.
    for (int round = 0; round < 200; ++round)
    {
        engine.clearInstrument();
        engine.name = "Piano " + std::to_string (round);
        for (int g = 0; g < round % 5; ++g)
            engine.createGroup ("Group " + std::to_string (g));
        engine.setCurrentGroupIndex (0);
        engine.publishIdentity();
    }
    stop = true;
    reader.join();
    EXPECT_FALSE (bad.load());
    EXPECT_EQ (engine.getIdentity()->name, "Piano 199");
    EXPECT_EQ (engine.getIdentity()->groupNames.size(), 4u);
}
