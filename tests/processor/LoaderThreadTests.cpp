// The processor's loader thread on its own: a newer request never waits for
// the running job, drops only the jobs still waiting, and stopping waits for
// the running job instead of abandoning it.

#include "processor/LoaderThread.h"
#include "tests/support/RenderUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace
{
// Waits until the condition holds or 20 s pass; returns the condition.
bool waitFor (const std::function<bool()>& condition)
{
    return qtx::test::waitUntil (condition, 20.0);
}

struct Record
{
    std::mutex lock;
    std::vector<int> ran;
    void add (int job)
    {
        const std::lock_guard<std::mutex> l (lock);
        ran.push_back (job);
    }
    std::vector<int> get()
    {
        const std::lock_guard<std::mutex> l (lock);
        return ran;
    }
};
} // namespace

TEST (LoaderThread, ReplacingReturnsWhileTheRunningJobWaitsAndDropsOnlyTheWaitingOnes)
{
    LoaderThread loader;
    Record record;
    std::atomic<bool> started { false }, release { false };
    loader.addJob ([&] {
        started = true;
        // Stands for a completion waiting for the thread that replaces.
        while (! release.load())
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        record.add (1);
    });
    ASSERT_TRUE (waitFor ([&] { return started.load(); }));
    auto captured = std::make_shared<int> (0);
    loader.addJob ([&record, captured] { record.add (2); });
    loader.addJob ([&record] { record.add (3); });
    EXPECT_EQ (loader.getNumJobs(), 3);

    // Returns although job 1 cannot end before this thread lets it.
    loader.replaceWaitingJobs ([&record] { record.add (4); });
    EXPECT_EQ (captured.use_count(), 1);   // the dropped job is gone, not kept
    EXPECT_EQ (loader.getNumJobs(), 2);
    release = true;
    ASSERT_TRUE (waitFor ([&] { return loader.getNumJobs() == 0; }));
    EXPECT_EQ (record.get(), (std::vector<int> { 1, 4 }));
}

TEST (LoaderThread, StoppingWaitsForTheRunningJobAndDropsTheRest)
{
    for (int round = 0; round < 20; ++round)
    {
        LoaderThread loader;
        std::atomic<bool> started { false }, release { false }, returned { false }, laterRan { false };
        loader.addJob ([&] {
            started = true;
            while (! release.load())
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            returned = true;
        });
        loader.addJob ([&] { laterRan = true; });
        ASSERT_TRUE (waitFor ([&] { return started.load(); }));
        std::thread stopper ([&] { loader.stop(); });
        // The stop has dropped the waiting job; the running one still runs.
        EXPECT_TRUE (waitFor ([&] { return loader.getNumJobs() == 1; }));
        EXPECT_FALSE (returned.load());
        release = true;
        stopper.join();
        EXPECT_TRUE (returned.load());
        EXPECT_FALSE (laterRan.load());
        // A job that comes after the stop never runs.
        loader.addJob ([&] { laterRan = true; });
        EXPECT_EQ (loader.getNumJobs(), 0);
        EXPECT_FALSE (laterRan.load());
    }
}

TEST (LoaderThread, StoppingAtOnceNeverLosesTheThread)
{
    // The thread may not have run at all yet when the stop comes.
    for (int round = 0; round < 200; ++round)
    {
        LoaderThread loader;
        auto captured = std::make_shared<int> (0);
        loader.addJob ([captured] {});
        loader.stop();
        EXPECT_EQ (captured.use_count(), 1);
        EXPECT_EQ (loader.getNumJobs(), 0);
    }
}

// A system out of threads: the job is refused and destroyed, nothing throws,
// nothing counts as waiting, and the next job starts the thread once it can.
TEST (LoaderThread, AThreadThatCannotStartRefusesTheJobAndALaterOneStartsIt)
{
    LoaderThread loader;
    std::atomic<bool> refuse { true };
    int starts = 0;
    loader.startThread = [&] (std::function<void()> body) {
        ++starts;
        if (refuse.load())
            throw std::system_error (std::make_error_code (std::errc::resource_unavailable_try_again));
        return std::thread (std::move (body));
    };
    Record record;
    auto captured = std::make_shared<int> (0);
    bool queued = true;
    EXPECT_NO_THROW (queued = loader.addJob ([&record, captured] { record.add (1); }));
    EXPECT_FALSE (queued);
    EXPECT_NO_THROW (queued = loader.replaceWaitingJobs ([&record, captured] { record.add (2); }));
    EXPECT_FALSE (queued);
    EXPECT_EQ (captured.use_count(), 1);
    EXPECT_EQ (loader.getNumJobs(), 0);

    refuse = false;
    EXPECT_TRUE (loader.addJob ([&record] { record.add (3); }));
    ASSERT_TRUE (waitFor ([&] { return loader.getNumJobs() == 0; }));
    EXPECT_EQ (record.get(), (std::vector<int> { 3 }));
    EXPECT_EQ (starts, 3);
}
