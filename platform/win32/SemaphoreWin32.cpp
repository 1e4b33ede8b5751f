// The counting semaphore on Windows: a Win32 semaphore, whose release takes
// no lock the caller could wait for.

#include "platform/Threading.h"

#include <algorithm>
#include <windows.h>

namespace qtx::platform
{

Semaphore::Semaphore (int initialCount, int maximumCount)
    : maximum (maximumCount < 1 ? 1 : maximumCount)
{
    // The starting count is kept within 0..maximum, for both the native object and count.
    const int initial = std::clamp (initialCount, 0, maximum);
    handle = CreateSemaphoreW (nullptr, static_cast<LONG> (initial), static_cast<LONG> (maximum), nullptr);
    count.store (initial, std::memory_order_release);
}

Semaphore::~Semaphore()
{
    if (handle != nullptr)
        CloseHandle (static_cast<HANDLE> (handle));
}

bool Semaphore::release() noexcept
{
    int current = count.load (std::memory_order_relaxed);
    do
    {
        // At the maximum, for example a count of 1 with a maximum of 1, it returns false and the
        // native semaphore is not touched; a failed exchange reloads current and checks again.
        if (current >= maximum)
            return false;
    } while (! count.compare_exchange_weak (current, current + 1, std::memory_order_acq_rel, std::memory_order_relaxed));
    ReleaseSemaphore (static_cast<HANDLE> (handle), 1, nullptr);
    return true;
}

void Semaphore::wait() noexcept
{
    if (WaitForSingleObject (static_cast<HANDLE> (handle), INFINITE) == WAIT_OBJECT_0)
        taken();
}

bool Semaphore::waitFor (int milliseconds) noexcept
{
    // Zero or a negative value polls once without blocking.
    const DWORD timeout = milliseconds > 0 ? static_cast<DWORD> (milliseconds) : 0;
    if (WaitForSingleObject (static_cast<HANDLE> (handle), timeout) != WAIT_OBJECT_0)
        return false;
    taken();
    return true;
}

} // namespace qtx::platform
