// The audio thread never waits and never allocates, and no block is
// dropped: rendering while other threads ask for releases, group changes
// and recomputes, and while another thread holds every lock the engine's
// non-audio writers take. Also: a process may exit with an engine alive.

#include "engine/MGroup.h"
#include "engine/MInstrument.h"
#include "engine/voice/MVoice.h"
#include "engine/voice/MZone.h"
#include "tests/support/EngineFixtures.h"

#include <gtest/gtest.h>

#ifdef _WIN32
 #include <juce_core/juce_core.h>
#else
 #include <csignal>
 #include <spawn.h>
 #include <sys/wait.h>
extern char** environ;
#endif

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <thread>

// ---- Allocation counting: every allocation through operator new on a thread
// that asked for counting. Replaces the global operators (all but the aligned
// ones, which the engine does not use) for this test binary.
namespace
{
thread_local bool countAllocationsHere = false;
std::atomic<long> countedAllocations { 0 };

// Out of line, so the compiler never pairs a delete expression with free().
[[gnu::noinline]] void release (void* p) noexcept
{
    std::free (p);
}

[[gnu::noinline]] void* allocateOrNull (std::size_t size) noexcept
{
    if (countAllocationsHere)
        countedAllocations.fetch_add (1, std::memory_order_relaxed);
    return std::malloc (size == 0 ? 1 : size);
}

void* allocate (std::size_t size)
{
    if (void* p = allocateOrNull (size))
        return p;
    throw std::bad_alloc();
}

/** Counts the allocations of this thread while it lives. */
struct CountAllocations
{
    CountAllocations() { countAllocationsHere = true; }
    ~CountAllocations() { countAllocationsHere = false; }
};
} // namespace

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return allocateOrNull (size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return allocateOrNull (size); }
void operator delete (void* p, const std::nothrow_t&) noexcept { release (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { release (p); }
void operator delete (void* p) noexcept { release (p); }
void operator delete[] (void* p) noexcept { release (p); }
void operator delete (void* p, std::size_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t) noexcept { release (p); }

using qtx::test::Outputs;
using Clock = std::chrono::steady_clock;

namespace
{
    double millisecondsSince (Clock::time_point start)
    {
        return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
    }

    // Waits for a condition, at most the given time; true when it came.
    template <typename Condition>
    bool pollFor (int milliseconds, Condition condition)
    {
        const auto end = Clock::now() + std::chrono::milliseconds (milliseconds);
        while (! condition())
        {
            if (Clock::now() > end)
                return false;
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        return true;
    }

    MZone* addLoopedZone (MInstrument& engine, MGroup& group)
    {
        qtx::test::RampSoundFile::Options o;
        o.frames = 20000;
        return qtx::test::addRampZone (engine, group, o, [] (MZoneSettings& z)
                                       {
                                           z.loopMode = 2;
                                           z.loopStart = 200;
                                           z.loopEnd = 1700;
                                       });
    }

    bool blockIsSilent (const Outputs& out, int count)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < count; ++i)
                if (out.at (c, i) != 0.0f)
                    return false;
        return true;
    }
} // namespace

TEST (RealtimeThreads, RequestsFromAnotherThreadNeverSilenceABlock)
{
    MInstrument engine;
    qtx::test::shapePool (engine, { false, false, 44100, 32 });
    MGroup* group = engine.getGroup (0);
    addLoopedZone (engine, *group);
    MGroup* spare = engine.createGroup ("Spare");
    engine.setCurrentGroupIndex (0);

    Outputs out (2, 64);
    for (int key = 40; key < 72; ++key)
        engine.queueMidiEvent (0x90, 0, key, 100, 0);
    out.render (engine, 64);
    int sounding = 0;
    for (int i = 0; i < engine.getVoiceCount(); ++i)
        sounding += engine.getVoice (i)->isActive() && ! engine.getVoice (i)->isReleasing() ? 1 : 0;
    ASSERT_EQ (sounding, 32);

    // Everything here once took the render lock or the group-list lock that
    // rendering waited for or skipped a block on.
    std::atomic<bool> stop { false };
    std::atomic<long> requests { 0 };
    std::thread other ([&]
                       {
                           while (! stop.load())
                           {
                               engine.releaseVoices (true, false);   // nothing is sustained
                               engine.activateGroup (group);         // already active
                               engine.activateGroup (spare);
                               engine.deactivateGroup (spare);
                               engine.requestMasterUpdate();
                               (void) engine.getActiveGroups();
                               ++requests;
                           }
                       });

    constexpr int kBlocks = 20000;
    int silent = 0;
    for (int b = 0; b < kBlocks; ++b)
    {
        out.render (engine, 64);
        silent += blockIsSilent (out, 64) ? 1 : 0;
    }
    stop = true;
    other.join();
    std::printf ("[ figures ] silent blocks with 32 voices sounding: %d of %d (%ld request rounds from another thread)\n",
                 silent, kBlocks, requests.load());
    EXPECT_EQ (silent, 0);
    EXPECT_GT (requests.load(), 0);
}

namespace
{
    // Groups for every kind of trigger the controllers and notes below reach.
    struct WriterLockBench
    {
        WriterLockBench()
        {
            qtx::test::shapePool (engine, { false, false, 44100, 32 });
            MGroup* always = engine.getGroup (0);
            zone = addLoopedZone (engine, *always);
            for (int key : { 24, 25 })
            {
                MGroup* keyed = engine.createGroup ("Key switch");
                keyed->settings.triggerType = 2;
                keyed->settings.triggerKey = key;
                addLoopedZone (engine, *keyed);
            }
            MGroup* programmed = engine.createGroup ("Program");
            programmed->settings.triggerType = 4;
            programmed->settings.triggerProgram = 3;
            addLoopedZone (engine, *programmed);
            engine.setCurrentGroupIndex (0);
            // Every stage that a master recompute reaches.
            engine.settings.filterType = 1;
            engine.settings.delayEnabled = 1;
            engine.settings.chorusEnabled = 1;
            engine.settings.reverbEnabled = 1;
            engine.settings.distortionEnabled = 1;
            engine.updateMasterParameters();
        }

        // One host block: its events, its tempo, its render.
        void block (int b)
        {
            const int v = (b * 7) % 128;
            for (int controller : { 7, 8, 10, 72, 73, 74, 75, 76, 91 })
                engine.queueMidiEvent (0xB0, 0, controller, v, b % 200);
            engine.queueMidiEvent (0x90, 0, 24 + b % 2, 100, 3);           // key switch
            engine.queueMidiEvent (0xC0, 0, b % 5, 0, 7);                  // program trigger
            engine.queueMidiEvent (0xE0, 0, 0, (b * 13) % 128, 9);         // pitch bend
            engine.queueMidiEvent (0x90, 0, 48 + b % 24, 90, 11);
            engine.queueMidiEvent (0x80, 0, 48 + (b + 12) % 24, 0, 100);
            engine.setTempo (b % 2 == 0 ? 120.0f : 133.0f, 4);
            out.render (engine, 256);
        }

        MInstrument engine;
        MZone* zone = nullptr;
        Outputs out { 2, 256 };
    };
} // namespace

TEST (RealtimeThreads, BlocksNeverWaitForTheLocksOfTheWritersAndNeverAllocate)
{
    qtx::test::CountingDelegate delegate;   // outlives the engine and its worker
    WriterLockBench bench;
    MInstrument& engine = bench.engine;
    engine.setDelegate (&delegate);
    for (int b = 0; b < 4; ++b)
        bench.block (b);   // warm: every path has run once

    constexpr int kBlocksWhileHeld = 10;
    std::atomic<bool> held { false }, released { false };
    std::atomic<int> blocksWhileHeld { 0 };
    std::thread holder ([&]
                        {
                            MInstrument::ScopedWriterLocks locks (engine);
                            held = true;
                            std::this_thread::sleep_for (std::chrono::milliseconds (400));
                            // A block that waited for these locks could never finish here.
                            pollFor (20000, [&] { return blocksWhileHeld.load() >= kBlocksWhileHeld; });
                            released = true;
                        });
    ASSERT_TRUE (pollFor (20000, [&] { return held.load(); }));

    // Something else writes meanwhile, through the calls that need no lock.
    std::atomic<bool> stop { false };
    std::thread message ([&]
                         {
                             while (! stop.load())
                             {
                                 engine.queueMidiEvent (0xB0, 0, 74, 20, -1);
                                 engine.releaseVoices (true, false);
                                 engine.requestMasterUpdate();
                                 engine.getGroup (1)->requestZoneUpdate();
                                 std::this_thread::sleep_for (std::chrono::milliseconds (1));
                             }
                         });

    double worstMs = 0.0;
    long blocks = 0;
    long allocations = 0;
    auto measuredBlock = [&] (int b)
    {
        const long before = countedAllocations.load();
        const auto start = Clock::now();
        {
            CountAllocations counting;
            bench.block (b);
        }
        worstMs = std::max (worstMs, millisecondsSince (start));
        allocations += countedAllocations.load() - before;
        ++blocks;
    };

    int b = 4;
    for (; ! released.load() && b < 2000000; ++b)
    {
        measuredBlock (b);
        if (! released.load())
            ++blocksWhileHeld;
    }
    holder.join();
    stop = true;
    message.join();

    // After the hold the worker catches up: each block takes the design the
    // worker staged for the one before.
    for (int n = 0; n < 20; ++n, ++b)
    {
        const int staged = delegate.parameterChanges.load();
        measuredBlock (b);
        ASSERT_TRUE (pollFor (20000, [&] { return delegate.parameterChanges.load() > staged; }));
    }

    std::printf ("[ figures ] %d blocks while another thread held the writer locks for 400+ ms; "
                 "worst block %.3f ms; %ld allocations in %ld blocks\n",
                 blocksWhileHeld.load(), worstMs, allocations, blocks);
    EXPECT_GE (blocksWhileHeld.load(), kBlocksWhileHeld);
    // The proof is above: the holder lets go only after blocks have finished.
    // A bound a loaded machine never reaches, well under the hold.
    EXPECT_LT (worstMs, 400.0);
    EXPECT_EQ (allocations, 0);

    // The recomputes were not lost: the last CC 72 reaches the zones.
    float releaseMs = bench.zone->settings.releaseMs * engine.getGroup (0)->settings.releaseScale;
    if (releaseMs <= 0.0f)
        releaseMs = 1.0f;
    const float expected = 1.0f - std::exp (-1.0f / (releaseMs * engine.getSampleRate() / 1000.0f));
    pollFor (20000, [&] { return std::abs (bench.zone->getReleaseCoefficient() - expected) <= 1e-6f * expected; });
    EXPECT_FLOAT_EQ (bench.zone->getReleaseCoefficient(), expected);
}

TEST (RealtimeThreads, ControllerRecomputesReachTheBackgroundWorker)
{
    qtx::test::CountingDelegate delegate;   // outlives the engine and its worker
    MInstrument engine;
    qtx::test::shapePool (engine, { false, false, 44100, 4 });
    MZone* zone = qtx::test::addRampZone (engine, *engine.getGroup (0), {});
    engine.setDelegate (&delegate);
    const float before = zone->getReleaseCoefficient();

    Outputs out;
    engine.queueMidiEvent (0xB0, 0, 72, 127, 0);   // release time doubled
    engine.queueMidiEvent (0xB0, 0, 7, 0, 0);
    out.render (engine, 16);
    // The cheap part is immediate; the rest comes from the streaming thread.
    EXPECT_FLOAT_EQ (engine.getMasterGainTarget(), 0.001f);
    EXPECT_TRUE (pollFor (20000, [&] { return zone->getReleaseCoefficient() != before; }));
    EXPECT_FLOAT_EQ (zone->getReleaseCoefficient(), 1.0f - std::exp (-1.0f / (100.0f * 2.0f * 44.1f)));
    EXPECT_TRUE (pollFor (20000, [&] { return delegate.parameterChanges.load() > 0; }));
    engine.setDelegate (nullptr);
}

// Offline, nothing races: a controller's recompute lands at its event's
// sample, exactly as if it had been made before the block, whenever the
// background worker happens to run.
TEST (RealtimeThreads, OfflineRecomputesLandAtTheEventsSample)
{
    const int cutoffValue = 40, attackValue = 20, noteAt = 64;
    auto prepare = [] (MInstrument& engine) {
        qtx::test::shapePool (engine, { false, false, 44100, 4 });
        qtx::test::addRampZone (engine, *engine.getGroup (0), {}, [] (MZoneSettings& z) { z.attackMs = 50.0f; });
        engine.settings.filterType = 1;
        engine.updateMasterParameters();
        engine.setNonRealtime (true);
    };

    MInstrument byController;
    prepare (byController);
    byController.queueMidiEvent (0xB0, 0, 74, cutoffValue, 0);
    byController.queueMidiEvent (0xB0, 0, 73, attackValue, 0);
    byController.queueMidiEvent (0x90, 0, 60, 100, noteAt);

    // The same values written and recomputed before the block.
    MInstrument byHand;
    prepare (byHand);
    byHand.settings.filterCutoff = std::exp (std::log (cutoffValue / 127.0f) / 0.2f);
    byHand.getGroup (0)->settings.attackScale = attackValue / 63.5f;
    byHand.getGroup (0)->updateZoneCoefficients();
    byHand.updateMasterParameters();
    byHand.queueMidiEvent (0x90, 0, 60, 100, noteAt);

    Outputs a, b;
    a.render (byController, 1024);
    b.render (byHand, 1024);
    float loudest = 0.0f;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 1024; ++i)
        {
            ASSERT_NEAR (a.at (c, i), b.at (c, i), 1e-6f) << "channel " << c << ", sample " << i;
            loudest = std::max (loudest, std::fabs (a.at (c, i)));
        }
    EXPECT_GT (loudest, 0.01f);
}

namespace
{
    // Holds the worker inside parametersChanged until told to return.
    class HoldingDelegate : public qtx::test::CountingDelegate
    {
    public:
        void parametersChanged() override
        {
            inside = true;
            pollFor (20000, [this] { return letGo.load(); });
            inside = false;
        }

        std::atomic<bool> inside { false }, letGo { false };
    };
} // namespace

TEST (RealtimeThreads, ReplacingTheDelegateWaitsForTheWorkersCallback)
{
    HoldingDelegate delegate;
    MInstrument engine;
    engine.setDelegate (&delegate);
    engine.requestMasterUpdate();
    ASSERT_TRUE (pollFor (20000, [&] { return delegate.inside.load(); }));

    std::atomic<bool> returned { false }, insideAtReturn { true };
    std::thread owner ([&] {
        engine.setDelegate (nullptr);
        insideAtReturn = delegate.inside.load();
        returned = true;
    });
    // It must not return while the callback runs; give it the chance to.
    EXPECT_FALSE (pollFor (200, [&] { return returned.load(); }));
    delegate.letGo = true;
    owner.join();
    EXPECT_FALSE (insideAtReturn.load());
}

TEST (RealtimeThreads, ReleaseRequestsApplyAtTheNextBlockEvenWhenTheyCrossALoad)
{
    MInstrument engine;
    qtx::test::shapePool (engine, { false, false, 44100, 4 });
    MZone* zone = addLoopedZone (engine, *engine.getGroup (0));
    ASSERT_TRUE (engine.getVoice (0)->start (zone, 60, 100, 0));
    Outputs out;
    out.render (engine, 256);   // past the attack's first steps
    {
        // A structure change in progress: the block is silent and the
        // request waits for the next block.
        MInstrument::ScopedStructureLock structure (engine);
        engine.releaseVoices (false, true);
        std::thread audio ([&] { out.render (engine, 16); });
        audio.join();
        EXPECT_FALSE (engine.getVoice (0)->isReleasing());
    }
    out.render (engine, 1);
    EXPECT_TRUE (engine.getVoice (0)->isFastReleasing());
}

namespace
{
    // Runs a program and waits for it at most timeoutMs; kills it when it
    // has not ended by then. The result is its exit status: 0 for a clean
    // exit, anything else (a crash included) otherwise; -1 when it hung.
    int runBounded (const char* path, int timeoutMs)
    {
#ifdef _WIN32
        // Under Wine on a loaded machine a start now and then fails; that
        // is not what the probe looks at, so a start is tried a few times.
        juce::ChildProcess child;
        bool started = false;
        for (int attempt = 0; attempt < 3 && ! started; ++attempt)
            started = child.start (juce::String (path), 0);
        if (! started)
            return -2;
        if (! child.waitForProcessToFinish (timeoutMs))
        {
            child.kill();
            return -1;
        }
        return static_cast<int> (child.getExitCode());
#else
        char* const argv[] = { const_cast<char*> (path), nullptr };
        pid_t pid = 0;
        if (posix_spawn (&pid, path, nullptr, nullptr, argv, environ) != 0)
            return -2;
        int status = 0;
        const bool ended = pollFor (timeoutMs, [&] { return waitpid (pid, &status, WNOHANG) == pid; });
        if (! ended)
        {
            kill (pid, SIGKILL);
            waitpid (pid, &status, 0);
            return -1;
        }
        if (WIFEXITED (status))
            return WEXITSTATUS (status);
        return 128 + (WIFSIGNALED (status) ? WTERMSIG (status) : 0);
#endif
    }
} // namespace

TEST (RealtimeThreads, ExitWithALiveEngineEndsTheProcess)
{
    // The fault showed as a hang or, less often, as a crash at exit: a few runs.
    for (int run = 0; run < 10; ++run)
        ASSERT_EQ (runBounded (QTX_EXIT_PROBE, 20000), 0) << "run " << run << " (-1: did not end within 20 s)";
}
