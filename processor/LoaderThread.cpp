#include "processor/LoaderThread.h"

#include <utility>

LoaderThread::~LoaderThread()
{
    stop();
}

void LoaderThread::addJob (Job job)
{
    {
        std::unique_lock<std::mutex> l (lock);
        if (stopping)
        {
            l.unlock();
            job = nullptr;   // its captures go outside the lock
            return;
        }
        waiting.push_back (std::move (job));
        // Made under the lock, and never once stopping: stop() joins what it
        // finds after setting the flag.
        if (! thread.joinable())
            thread = std::thread ([this] { run(); });
    }
    wake.notify_one();
}

void LoaderThread::replaceWaitingJobs (Job job)
{
    std::deque<Job> dropped;
    {
        const std::lock_guard<std::mutex> l (lock);
        dropped.swap (waiting);
    }
    // A dropped job's captures may take locks of their own owner.
    dropped.clear();
    addJob (std::move (job));
}

int LoaderThread::getNumJobs() const
{
    const std::lock_guard<std::mutex> l (lock);
    return (int) waiting.size() + (running ? 1 : 0);
}

void LoaderThread::stop()
{
    std::deque<Job> dropped;
    {
        const std::lock_guard<std::mutex> l (lock);
        stopping = true;
        dropped.swap (waiting);
    }
    wake.notify_one();
    dropped.clear();
    const std::lock_guard<std::mutex> joining (joinLock);
    if (thread.joinable())
        thread.join();
}

void LoaderThread::run()
{
    std::unique_lock<std::mutex> l (lock);
    for (;;)
    {
        wake.wait (l, [this] { return stopping || ! waiting.empty(); });
        if (stopping)
            return;
        Job job = std::move (waiting.front());
        waiting.pop_front();
        running = true;
        l.unlock();
        job();
        job = nullptr;
        l.lock();
        running = false;
    }
}
