// Loads requested over and over while the audio thread renders, host
// parameters change and states are saved and restored; then the processor is
// destroyed in the middle of a load. Meant for ThreadSanitizer as well.

#include "engine/SharedField.h"
#include "tests/processor/ProcessorTestSupport.h"

#include <gtest/gtest.h>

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

// A switch flipped over and over while another thread saves the state once a
// millisecond: every flip must reach the engine, whoever holds it when the
// flip comes.
TEST (ProcessorConcurrency, NoSwitchFlipIsLostWhileStatesAreSaved)
{
    forgetSettings();
    juce::TemporaryFile holder;
    const auto root = holder.getFile();
    root.createDirectory();
    ASSERT_TRUE (writeInstrument (root.getChildFile ("QTVWin.instruments").getChildFile ("a.qtx"), "A", "V", 2));
    auto p = makeProcessor (root);
    ASSERT_TRUE (waitForLoad (*p));

    juce::RangedAudioParameter* reverb = nullptr;
    for (auto* param : p->getParameters())
        if (auto* r = dynamic_cast<juce::RangedAudioParameter*> (param); r != nullptr && r->getName (100) == "Reverb Enable")
            reverb = r;
    ASSERT_NE (reverb, nullptr);
    auto& field = p->engine.settings.reverbEnabled;

    std::atomic<bool> stop { false };
    std::atomic<int> saves { 0 };
    std::thread saver ([&] {
        while (! stop)
        {
            juce::MemoryBlock chunk;
            p->getStateInformation (chunk);
            ++saves;
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });

    // A flip counts as lost when its value never shows in the engine field,
    // waiting (bounded) for a holder of the engine to let go; no later flip
    // comes first, so only a later holder's release could still bring it.
    // At least this many flips, and on until the saver has run often enough
    // for the flips to have met its holds many times.
    const int least = 200000, savesWanted = 200;
    const auto end = juce::Time::getMillisecondCounter() + 10000;
    int flips = 0, lost = 0;
    for (; (flips < least || saves.load() < savesWanted) && juce::Time::getMillisecondCounter() < end && lost < 20; ++flips)
    {
        const int32_t value = (flips & 1) == 0 ? 1 : 0;
        reverb->setValueNotifyingHost ((float) value);
        const auto deadline = juce::Time::getMillisecondCounter() + 1000;
        while (qtx::loadShared (field) != value && juce::Time::getMillisecondCounter() < deadline)
            std::this_thread::yield();
        if (qtx::loadShared (field) != value)
            ++lost;
    }
    reverb->setValueNotifyingHost (1.0f);
    stop = true;
    saver.join();
    const bool finalValueArrived = pumpUntil ([&] { return qtx::loadShared (field) == 1; }, 1000);
    std::printf ("[ figures  ] %d switch flips with %d state saves running: %d never reached the engine\n",
                 flips, saves.load(), lost);
    EXPECT_EQ (lost, 0);
    EXPECT_TRUE (finalValueArrived);
    EXPECT_GE (saves.load(), savesWanted);
    p.reset();
    root.deleteRecursively();
}
