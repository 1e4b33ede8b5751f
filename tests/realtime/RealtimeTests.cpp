// The audio thread under load: controllers, key switches, program changes,
// pitch bend, notes and host automation arrive while another thread holds,
// 400 ms at a time, every lock that the loader, a state save and an editor
// build take. The audio thread must not allocate, free or wait on any of them.

#include "engine/MGroup.h"
#include "engine/SharedField.h"
#include "processor/CQTVParameters.h"
#include "tests/processor/ProcessorTestSupport.h"
#include "tests/realtime/RealtimeHooks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <thread>
#include <type_traits>

// Reaches the processor's path lock, which the test holds like a load does.
struct CQTVTestAccess
{
    static juce::CriticalSection& pathLock (CQTV& p) { return p.pathLock; }
};

namespace
{
using Clock = std::chrono::steady_clock;

// An editor that takes as long to build as a heavy player window.
class SlowEditorProcessor : public CQTV
{
public:
    juce::AudioProcessorEditor* createEditor() override
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (400));
        return CQTV::createEditor();
    }
};

juce::MidiBuffer eventsFor (int blockIndex, int frames, std::mt19937& rng)
{
    juce::MidiBuffer midi;
    midi.ensureSize (4096);
    auto at = [&] { return (int) (rng() % (unsigned) frames); };
    const int controllers[] = { 7, 8, 10, 72, 73, 74, 75, 76, 91 };
    for (int cc : controllers)
        if (rng() % 3 == 0)
            midi.addEvent (juce::MidiMessage::controllerEvent (1, cc, (int) (rng() % 128)), at());
    switch (blockIndex % 6)
    {
        case 0: midi.addEvent (juce::MidiMessage::noteOn (1, 24, (juce::uint8) 100), at()); break; // key switch
        case 1: midi.addEvent (juce::MidiMessage::noteOff (1, 24), at()); break;
        case 2: midi.addEvent (juce::MidiMessage::programChange (1, (int) (rng() % 3)), at()); break;
        case 3: midi.addEvent (juce::MidiMessage::pitchWheel (1, (int) (rng() % 16384)), at()); break;
        default: break;
    }
    const int key = 48 + (int) (rng() % 36);
    midi.addEvent (juce::MidiMessage::noteOn (1, key, (juce::uint8) (1 + rng() % 127)), at());
    midi.addEvent (juce::MidiMessage::noteOff (1, key), frames - 1);
    return midi;
}
} // namespace

TEST (Realtime, AudioThreadNeitherAllocatesNorWaitsWhileEveryOtherLockIsHeld)
{
    qtx::test::forgetSettings();
    juce::TemporaryFile holderFile;
    const auto folder = holderFile.getFile();
    folder.createDirectory();
    qtx::test::writeDemoInstruments (folder);
    const auto module = folder.getChildFile ("QTVWin.vst3").getFullPathName();
    CQTV::moduleFileLookup() = [module] { return module; };
    auto processor = std::make_unique<SlowEditorProcessor>();
    ASSERT_TRUE (qtx::test::waitForLoad (*processor));
    processor->prepareToPlay (44100.0, 512);
    processor->setEditorVisible (true);

    auto& engine = processor->engine;
    {
        // A key switch and a program trigger, so both move groups.
        const CQTV::ScopedEngineWrite writes (*processor);
        ASSERT_GE (engine.getGroupCount(), 2);
        auto& first = engine.getGroup (0)->settings;
        qtx::storeShared (first.triggerType, int32_t { 4 });
        qtx::storeShared (first.triggerProgram, int32_t { 1 });
        auto& second = engine.getGroup (1)->settings;
        qtx::storeShared (second.triggerType, int32_t { 2 });
        qtx::storeShared (second.triggerKey, int32_t { 24 });
    }

    std::vector<juce::RangedAudioParameter*> automated;
    for (auto* p : processor->getParameters())
        automated.push_back (dynamic_cast<juce::RangedAudioParameter*> (p));

    constexpr int kRounds = 6;
    std::atomic<int> holding { -1 }, finishedRounds { 0 };
    std::atomic<bool> stop { false };

    std::thread holder ([&] {
        for (int round = 0; round < kRounds; ++round)
        {
            // Odd rounds also take the message thread's lock; even rounds
            // leave it free, because the message thread builds an editor then.
            std::unique_ptr<juce::MessageManagerLock> messageLock;
            if (round % 2 == 1)
                messageLock = std::make_unique<juce::MessageManagerLock>();
            {
                const CQTV::ScopedEngineWrite writes (*processor);
                const juce::ScopedLock paths (CQTVTestAccess::pathLock (*processor));
                const MInstrument::ScopedWriterLocks engineLocks (engine);
                holding = round;
                std::this_thread::sleep_for (std::chrono::milliseconds (400));
                holding = -1;
            }
            messageLock.reset();
            ++finishedRounds;
            std::this_thread::sleep_for (std::chrono::milliseconds (30));
        }
    });

    std::atomic<int> blocks { 0 };
    std::atomic<double> worstMs { 0.0 };
    std::thread audio ([&] {
        std::mt19937 rng (11);
        const int sizes[] = { 64, 128, 256, 512, 96, 333 };
        juce::AudioBuffer<float> storage (32, 512);
        for (int index = 0; ! stop; ++index)
        {
            const int frames = sizes[index % 6];
            juce::AudioBuffer<float> buffer (storage.getArrayOfWritePointers(), 32, frames);
            auto midi = eventsFor (index, frames, rng);
            auto* first = automated[rng() % automated.size()];
            auto* second = automated[rng() % automated.size()];
            const float v1 = (float) (rng() % 1000) / 1000.0f, v2 = (float) (rng() % 1000) / 1000.0f;
            const auto start = Clock::now();
            {
                const qtx::realtime::ScopedCounting counting;
                // Host automation arrives on the audio thread, then the block.
                first->setValue (v1);
                second->setValue (v2);
                processor->processBlock (buffer, midi);
            }
            const double ms = std::chrono::duration<double, std::milli> (Clock::now() - start).count();
            if (ms > worstMs)
                worstMs = ms;
            ++blocks;
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });

    // The message thread: serves the lock requests and builds an editor
    // while the other locks are held.
    for (int round = 0; round < kRounds; ++round)
    {
        if (round % 2 == 0)
        {
            ASSERT_TRUE (qtx::test::pumpUntil ([&] { return holding == round; }, 5000));
            std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditorIfNeeded());
            ASSERT_NE (editor, nullptr);
            editor.reset();
            processor->setEditorVisible (true);
        }
        ASSERT_TRUE (qtx::test::pumpUntil ([&] { return finishedRounds > round; }, 5000));
    }
    stop = true;
    audio.join();
    holder.join();
    processor->drainEchoQueue();

    const auto counts = qtx::realtime::totals();
    const int n = blocks.load();
    std::printf ("[ figures  ] %d blocks of 64-512 frames while locks were held %d x 400 ms\n", n, kRounds);
    std::printf ("[ figures  ] allocations %lld (%.3f per block), frees %lld, blocking lock calls %lld (%.3f per block), worst block %.3f ms\n",
                 (long long) counts.allocations, n > 0 ? (double) counts.allocations / n : 0.0, (long long) counts.frees,
                 (long long) counts.blockingWaits, n > 0 ? (double) counts.blockingWaits / n : 0.0, worstMs.load());
    if (counts.allocations + counts.frees + counts.blockingWaits > 0)
        qtx::realtime::printFirstCalls (16);

    EXPECT_GT (n, 100);
    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.frees, 0);
    EXPECT_EQ (counts.blockingWaits, 0);
    EXPECT_LT (worstMs.load(), 50.0);

    processor.reset();
    folder.deleteRecursively();
}
