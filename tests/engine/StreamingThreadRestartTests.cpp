// The streaming thread stopped with a wake-up still pending and started
// again: the new thread's first signal is not swallowed by the old one.

#include "engine/MInstrument.h"
#include "engine/voice/StreamingThread.h"

#include <gtest/gtest.h>

#include <memory>

TEST (StreamingThreadRestart, AWakeUpPendingWhenTheLastEngineGoesLeavesTheNextThreadsFirstSignal)
{
    for (int round = 0; round < 20; ++round)
    {
        // The process's only engine: its end stops the thread, most often
        // before the thread has woken for the signal just sent.
        auto engine = std::make_unique<MInstrument>();
        signalStreamingThread();
        engine.reset();

        engine = std::make_unique<MInstrument>();
        const uint64_t before = getStreamingThreadReleases();
        signalStreamingThread();
        ASSERT_EQ (getStreamingThreadReleases() - before, 1u) << "round " << round;
    }
}
