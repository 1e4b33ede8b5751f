// Loads requested over and over while the audio thread renders, host
// parameters change and states are saved and restored; then the processor is
// destroyed in the middle of a load. Meant for ThreadSanitizer as well.

#include "engine/SharedField.h"
#include "tests/processor/ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <thread>

using namespace qtx::test;

TEST (ProcessorConcurrency, LoadsParametersStatesAndRenderingTogether)
{
    forgetSettings();
    juce::TemporaryFile holder;
    const auto root = holder.getFile();
    root.createDirectory();
    const auto instruments = root.getChildFile ("QTVWin.instruments");
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE (writeInstrument (instruments.getChildFile ("i" + juce::String (i) + ".qtx"), "I" + std::to_string (i), "V", 1 + i));

    for (int round = 0; round < 2; ++round)
    {
        auto p = makeProcessor (root);
        p->prepareToPlay (44100.0, 128);
        std::atomic<bool> stop { false };

        std::thread audio ([&] {
            juce::AudioBuffer<float> buffer (32, 128);
            std::mt19937 rng (1);
            while (! stop)
            {
                juce::MidiBuffer midi;
                const int key = 40 + (int) (rng() % 40);
                midi.addEvent (juce::MidiMessage::noteOn (1, key, (juce::uint8) 100), 0);
                midi.addEvent (juce::MidiMessage::noteOff (1, key), 64);
                const juce::ScopedLock lock (p->getCallbackLock());
                if (p->isSuspended())
                    buffer.clear();
                else
                    p->processBlock (buffer, midi);
            }
        });
        std::thread parameters ([&] {
            std::mt19937 rng (2);
            const auto& params = p->getParameters();
            while (! stop)
            {
                auto* param = params[(int) (rng() % (unsigned) params.size())];
                param->setValueNotifyingHost ((float) (rng() % 1000) / 1000.0f);
                std::this_thread::sleep_for (std::chrono::microseconds (200));
            }
        });
        std::thread states ([&] {
            while (! stop)
            {
                juce::MemoryBlock chunk;
                p->getStateInformation (chunk);
                p->setStateInformation (chunk.getData(), (int) chunk.getSize());
                std::this_thread::sleep_for (std::chrono::milliseconds (3));
            }
        });

        // This thread is the message thread: it asks for loads and serves the
        // loader's hops.
        const auto end = juce::Time::getMillisecondCounter() + 1500;
        int program = 0;
        while (juce::Time::getMillisecondCounter() < end)
        {
            p->setCurrentProgram (program++ % 3);
            pumpUntil ([] { return false; }, 20);
        }
        p->setCurrentProgram (program % 3); // a load in flight when it goes
        stop = true;
        audio.join();
        parameters.join();
        states.join();
        p.reset();
    }
    root.deleteRecursively();
}

// A switch flipped over and over while another thread saves the state: every
// flip must reach the engine, whoever holds it when the flip comes, and the
// saves must go on while the flips keep coming (a host saving its project
// while automation plays).
TEST (ProcessorConcurrency, NoSwitchFlipIsLostWhileStatesAreSaved)
{
    forgetSettings();
    juce::TemporaryFile holder;
    const auto root = holder.getFile();
    root.createDirectory();
    ASSERT_TRUE (writeInstrument (root.getChildFile ("QTVWin.instruments").getChildFile ("a.qtx"), "A", "V", 2));
    auto p = makeProcessor (root);
    ASSERT_TRUE (waitForLoad (*p));

    juce::RangedAudioParameter *reverb = nullptr, *mix = nullptr;
    for (auto* param : p->getParameters())
        if (auto* r = dynamic_cast<juce::RangedAudioParameter*> (param))
        {
            if (r->getName (100) == "Reverb Enable")
                reverb = r;
            if (r->getName (100) == "Reverb Mix")
                mix = r;
        }
    ASSERT_NE (reverb, nullptr);
    ASSERT_NE (mix, nullptr);
    auto& field = p->engine.settings.reverbEnabled;

    // A flip counts as lost when its value never shows in the engine field,
    // waiting (bounded) for a holder of the engine to let go; no later flip
    // comes first, so only a later holder's release could still bring it.
    std::atomic<bool> stop { false };
    std::atomic<int> flips { 0 }, lost { 0 };
    std::thread flipper ([&] {
        for (int n = 0; ! stop && lost < 20; ++n)
        {
            const int32_t value = (n & 1) == 0 ? 1 : 0;
            reverb->setValueNotifyingHost ((float) value);
            const auto deadline = juce::Time::getMillisecondCounter() + 1000;
            while (qtx::loadShared (field) != value && juce::Time::getMillisecondCounter() < deadline)
                std::this_thread::yield();
            if (qtx::loadShared (field) != value)
                ++lost;
            ++flips;
        }
    });

    // Automation on another parameter, as fast as it goes.
    std::thread automation ([&] {
        for (int n = 0; ! stop; ++n)
            mix->setValueNotifyingHost ((float) (n % 100) / 100.0f);
    });

    // Each save waits for a few more flips first, so every one of them meets
    // the storm; the time allowed for all of them is only a bound on a hang.
    constexpr int kSavesWanted = 200, kFlipsBetweenSaves = 20;
    std::atomic<int> saves { 0 };
    std::atomic<bool> savesDone { false };
    double longestSaveMs = 0.0, totalSaveMs = 0.0;
    std::thread saver ([&] {
        for (int i = 0; i < kSavesWanted && ! stop; ++i)
        {
            const int seen = flips.load();
            const auto deadline = juce::Time::getMillisecondCounter() + 10000;
            while (flips.load() < seen + kFlipsBetweenSaves && ! stop && juce::Time::getMillisecondCounter() < deadline)
                std::this_thread::yield();
            const auto began = juce::Time::getMillisecondCounterHiRes();
            juce::MemoryBlock chunk;
            p->getStateInformation (chunk);
            const double took = juce::Time::getMillisecondCounterHiRes() - began;
            longestSaveMs = std::max (longestSaveMs, took);
            totalSaveMs += took;
            ++saves;
        }
        savesDone = true;
    });

    const auto bound = juce::Time::getMillisecondCounter() + 120000;
    while (! savesDone && lost.load() < 20 && juce::Time::getMillisecondCounter() < bound)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    const int savesInTime = saves.load();
    stop = true;
    flipper.join();
    automation.join();
    saver.join();
    reverb->setValueNotifyingHost (1.0f);
    const bool finalValueArrived = pumpUntil ([&] { return qtx::loadShared (field) == 1; }, 1000);
    std::printf ("[ figures  ] %d switch flips with %d state saves running: %d never reached the engine; "
                 "a save took %.3f ms on average, %.3f ms at most\n",
                 flips.load(), savesInTime, lost.load(), savesInTime > 0 ? totalSaveMs / savesInTime : 0.0, longestSaveMs);
    EXPECT_EQ (lost.load(), 0);
    EXPECT_TRUE (finalValueArrived);
    EXPECT_EQ (savesInTime, kSavesWanted);
    p.reset();
    root.deleteRecursively();
}
