// Loads requested over and over while the audio thread renders, host
// parameters change and states are saved and restored; then the processor is
// destroyed in the middle of a load. Meant for ThreadSanitizer as well.

#include "tests/processor/ProcessorTestSupport.h"

#include <gtest/gtest.h>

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
