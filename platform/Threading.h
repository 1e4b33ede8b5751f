#pragma once
// Portable stand-ins for the Win32 mutex, semaphore and thread the engine is
// written against. Semantics follow the Win32 objects where the engine relies
// on them (a counting semaphore that refuses to rise past its maximum).

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace qtx::platform
{

/** A plain non-recursive mutex (stands in for CreateMutexA / ReleaseMutex). */
class Mutex
{
public:
    Mutex() = default;
    Mutex (const Mutex&) = delete;
    Mutex& operator= (const Mutex&) = delete;

    void lock() { m.lock(); }
    bool tryLock() { return m.try_lock(); }
    void unlock() { m.unlock(); }

    // BasicLockable, so std::lock_guard and std::unique_lock work on it.
    bool try_lock() { return m.try_lock(); }

private:
    std::mutex m;
};

using ScopedLock = std::lock_guard<Mutex>;

/** Counting semaphore with a maximum: a release at the maximum is a no-op,
    as ReleaseSemaphore refuses to raise the count past it. */
class Semaphore
{
public:
    explicit Semaphore (int initialCount = 0, int maximumCount = 999);
    Semaphore (const Semaphore&) = delete;
    Semaphore& operator= (const Semaphore&) = delete;

    /** Raises the count by one unless it is at the maximum; returns false then. */
    bool release();
    /** Blocks until the count is above 0, then lowers it by one. */
    void wait();
    /** Waits at most the given time; true when the count was taken. */
    bool waitFor (int milliseconds);
    int getCount() const;
    int getMaximum() const { return maximum; }

private:
    mutable std::mutex m;
    std::condition_variable cv;
    int count;
    const int maximum;
};

/** A thread with a quit flag that its body polls, and a join on stop. */
class Thread
{
public:
    Thread() = default;
    ~Thread();
    Thread (const Thread&) = delete;
    Thread& operator= (const Thread&) = delete;

    /** Starts the body; does nothing when already running. */
    void start (std::function<void()> body);
    void signalQuit() { quit.store (true, std::memory_order_release); }
    bool shouldQuit() const { return quit.load (std::memory_order_acquire); }
    /** Sets the quit flag and waits for the body to return. */
    void stopAndJoin();
    bool isRunning() const { return worker.joinable(); }

private:
    std::thread worker;
    std::atomic<bool> quit { false };
};

/** Sleep for the given milliseconds (stands in for Sleep). */
void sleepMilliseconds (int milliseconds);

} // namespace qtx::platform
