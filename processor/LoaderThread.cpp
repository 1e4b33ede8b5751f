#include "processor/LoaderThread.h"

#include <exception>
#include <utility>

LoaderThread::~LoaderThread()
{
    stop();
}

bool LoaderThread::addJob (Job job)
{
    {
        std::unique_lock<std::mutex> l (lock);
        bool queued = ! stopping;
        // Made under the lock, and never once stopping: stop() joins what it
        // finds after setting the flag.
        if (queued && ! thread.joinable())
        {
            try
            {
                thread = startThread ? startThread ([this] { run(); }) : std::thread ([this] { run(); });
            }
            catch (const std::exception&)
            {
                // Out of threads: the caller hears of it, not its caller's host.
                queued = false;
            }
        }
        if (! queued)
        {
            l.unlock();
            job = nullptr;   // its captures go outside the lock
            return false;
        }
        waiting.push_back (std::move (job));
    }
    wake.notify_one();
    return true;
}

bool LoaderThread::replaceWaitingJobs (Job job)
{
    std::deque<Job> dropped;
    {
        const std::lock_guard<std::mutex> l (lock);
        dropped.swap (waiting);
    }
    // A dropped job's captures may take locks of their own owner.
    dropped.clear();
    return addJob (std::move (job));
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
