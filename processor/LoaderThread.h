#pragma once
// The processor's loader: one thread of its own that runs load jobs in the
// order they come. A newer load drops the jobs still waiting and returns at
// once, without waiting for the running one (which may itself be waiting for
// the message thread); the running job ends and the loader takes the newest
// one next. Stopping joins the thread, however late the system starts it: a
// thread that may still run is never killed or freed.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class LoaderThread
{
public:
    using Job = std::function<void()>;

    LoaderThread() = default;
    /** Stops as stop() does. */
    // Threads: any but the loader
    ~LoaderThread();
    LoaderThread (const LoaderThread&) = delete;
    LoaderThread& operator= (const LoaderThread&) = delete;

    /** Queues the job after the waiting ones and returns true; the first job
        starts the thread. False, the job destroyed without running, once
        stopped or when the thread cannot be started (a later job tries
        again). */
    // Threads: any but audio
    bool addJob (Job job);
    /** Drops every waiting job (never the running one) and queues this one;
        returns without waiting for anything a job does. A dropped job is
        destroyed on the calling thread without running. False as addJob. */
    // Threads: any but audio
    bool replaceWaitingJobs (Job job);
    /** The waiting jobs and the running one; a job counts until what it
        captured has gone. */
    // Threads: any
    int getNumJobs() const;
    /** Drops the waiting jobs, then waits for the running job to return and
        for the thread to end, without a time limit: the owner first tells
        its jobs to return early. Later jobs are dropped. */
    // Threads: any but the loader
    void stop();

    /** Starts the thread that runs the jobs, throwing as std::thread does
        when it cannot; tests replace it to make the start fail. */
    // Threads: set before the first job; read by the thread adding a job, under the lock
    std::function<std::thread (std::function<void()>)> startThread;

private:
    void run();

    mutable std::mutex lock;
    std::condition_variable wake;
    std::deque<Job> waiting;   // under lock
    bool running = false;      // under lock
    bool stopping = false;     // under lock
    std::thread thread;        // started under lock, joined under joinLock
    std::mutex joinLock;
};
