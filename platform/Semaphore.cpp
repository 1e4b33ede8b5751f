// The counting semaphore on POSIX: sem_post neither locks nor allocates.

#include "platform/Threading.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <semaphore.h>

namespace qtx::platform
{

namespace
{
    sem_t* native (void* handle) noexcept
    {
        return static_cast<sem_t*> (handle);
    }
} // namespace

Semaphore::Semaphore (int initialCount, int maximumCount)
    : maximum (maximumCount < 1 ? 1 : maximumCount)
{
    // The maximum is at least 1 and the start count is clamped into 0..maximum, so the streaming
    // thread's {0, 999} starts empty.
    const int initial = std::clamp (initialCount, 0, maximum);
    auto* semaphore = new sem_t;
    sem_init (semaphore, 0, static_cast<unsigned> (initial));
    handle = semaphore;
    count.store (initial, std::memory_order_release);
}

Semaphore::~Semaphore()
{
    sem_destroy (native (handle));
    delete native (handle);
}

bool Semaphore::release() noexcept
{
    // Raises the count only while it is below the maximum, retrying after a lost race, so
    // concurrent releases cannot pass it. At the maximum nothing is posted and false is returned.
    int current = count.load (std::memory_order_relaxed);
    do
    {
        if (current >= maximum)
            return false;
    } while (! count.compare_exchange_weak (current, current + 1, std::memory_order_acq_rel, std::memory_order_relaxed));
    sem_post (native (handle));
    return true;
}

void Semaphore::wait() noexcept
{
    // A wait cut short by a signal is retried; any other failure returns without calling taken.
    while (sem_wait (native (handle)) != 0)
        if (errno != EINTR)
            return;
    taken();
}

bool Semaphore::waitFor (int milliseconds) noexcept
{
    // Zero or less tries once without blocking.
    if (milliseconds <= 0)
    {
        if (sem_trywait (native (handle)) != 0)
            return false;
        taken();
        return true;
    }
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 30))
    // A monotonic deadline: a change of the wall clock neither cuts nor stretches the wait.
    constexpr clockid_t clock = CLOCK_MONOTONIC;
#else
    constexpr clockid_t clock = CLOCK_REALTIME;
#endif
    timespec deadline {};
    clock_gettime (clock, &deadline);
    // The deadline is absolute. From 0.995 s, a 10 ms wait adds 10,000,000 ns to reach
    // 1,005,000,000 ns, which carries into the next second as 5,000,000 ns.
    deadline.tv_sec += milliseconds / 1000;
    deadline.tv_nsec += static_cast<long> (milliseconds % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L)
    {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    // Retries after a signal against the same deadline, so interruptions do not lengthen the wait;
    // a timeout or any other error returns false.
    for (;;)
    {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 30))
        const int result = sem_clockwait (native (handle), clock, &deadline);
#else
        const int result = sem_timedwait (native (handle), &deadline);
#endif
        if (result == 0)
        {
            taken();
            return true;
        }
        if (errno != EINTR)
            return false;
    }
}

} // namespace qtx::platform
