#include "platform/Threading.h"

#include <chrono>

#ifdef _WIN32
 #include <windows.h>
#endif

namespace qtx::platform
{

Semaphore::Semaphore (int initialCount, int maximumCount)
    : count (initialCount < 0 ? 0 : initialCount), maximum (maximumCount < 1 ? 1 : maximumCount)
{
    if (count > maximum)
        count = maximum;
}

bool Semaphore::release()
{
    {
        std::lock_guard<std::mutex> lock (m);
        if (count >= maximum)
            return false;
        ++count;
    }
    cv.notify_one();
    return true;
}

void Semaphore::wait()
{
    std::unique_lock<std::mutex> lock (m);
    cv.wait (lock, [this] { return count > 0; });
    --count;
}

bool Semaphore::waitFor (int milliseconds)
{
    std::unique_lock<std::mutex> lock (m);
    if (! cv.wait_for (lock, std::chrono::milliseconds (milliseconds), [this] { return count > 0; }))
        return false;
    --count;
    return true;
}

int Semaphore::getCount() const
{
    std::lock_guard<std::mutex> lock (m);
    return count;
}

Thread::~Thread()
{
    stopAndJoin();
}

void Thread::start (std::function<void()> body)
{
    if (worker.joinable())
        return;
    quit.store (false, std::memory_order_release);
    worker = std::thread (std::move (body));
}

void Thread::stopAndJoin()
{
    signalQuit();
    if (worker.joinable() && worker.get_id() != std::this_thread::get_id())
        worker.join();
}

void sleepMilliseconds (int milliseconds)
{
   #ifdef _WIN32
    Sleep (milliseconds > 0 ? static_cast<DWORD> (milliseconds) : 0);
   #else
    std::this_thread::sleep_for (std::chrono::milliseconds (milliseconds));
   #endif
}

} // namespace qtx::platform
