#pragma once
// Portable stand-ins for the Win32 mutex, semaphore and thread the engine is
// written against. Semantics follow the Win32 objects where the engine relies
// on them (a counting semaphore that refuses to rise past its maximum).

#include <atomic>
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

    // Threads: any but audio
    void lock() { m.lock(); }
    // Threads: any
    bool tryLock() { return m.try_lock(); }
    // Threads: any; the holder
    void unlock() { m.unlock(); }

    // BasicLockable, so std::lock_guard and std::unique_lock work on it.
    // Threads: any
    bool try_lock() { return m.try_lock(); }

private:
    std::mutex m;
};

using ScopedLock = std::lock_guard<Mutex>;

/** Counting semaphore with a maximum: a release at the maximum is refused,
    as ReleaseSemaphore refuses to raise the count past it. Releasing never
    takes a lock, so the audio thread may release (a POSIX semaphore, or a
    Win32 semaphore on Windows). */
class Semaphore
{
public:
    explicit Semaphore (int initialCount = 0, int maximumCount = 999);
    ~Semaphore();
    Semaphore (const Semaphore&) = delete;
    Semaphore& operator= (const Semaphore&) = delete;

    /** Raises the count by one unless it is at the maximum; returns false then. */
    // Threads: any
    bool release() noexcept;
    /** Blocks until the count is above 0, then lowers it by one. */
    // Threads: any but audio
    void wait() noexcept;
    /** Waits at most the given time; true when the count was taken. */
    // Threads: any but audio
    bool waitFor (int milliseconds) noexcept;
    /** Releases not yet taken by a wait. */
    // Threads: any
    int getCount() const noexcept { return count.load (std::memory_order_acquire); }
    // Threads: any
    int getMaximum() const noexcept { return maximum; }

private:
    void taken() noexcept { count.fetch_sub (1, std::memory_order_acq_rel); }

    // The native semaphore; the count beside it enforces the maximum (and is
    // raised before the native release, so it never lags behind it).
    void* handle = nullptr;
    std::atomic<int> count { 0 };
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
    // Threads: the owner
    void start (std::function<void()> body);
    // Threads: any
    void signalQuit() { quit.store (true, std::memory_order_release); }
    // Threads: any
    bool shouldQuit() const { return quit.load (std::memory_order_acquire); }
    /** Sets the quit flag and waits for the body to return. */
    // Threads: the owner
    void stopAndJoin();
    // Threads: the owner
    bool isRunning() const { return worker.joinable(); }

private:
    std::thread worker;
    std::atomic<bool> quit { false };
};

/** Sleep for the given milliseconds (stands in for Sleep). */
// Threads: any but audio
void sleepMilliseconds (int milliseconds);

} // namespace qtx::platform
