/*
 * Runs a body on a worker thread, stops it through a quit flag and a join, and sleeps portably.
 */
#include "platform/Threading.h"

#include <chrono>

#ifdef _WIN32
 #include <windows.h>
#endif

namespace qtx::platform
{

Thread::~Thread()
{
    stopAndJoin();
}

void Thread::start (std::function<void()> body)
{
    if (worker.joinable())
        return;
    // Cleared first, since an earlier stop left it raised.
    quit.store (false, std::memory_order_release);
    worker = std::thread (std::move (body));
}

void Thread::stopAndJoin()
{
    signalQuit();
    // Skipped when called from the worker itself, where joining would throw.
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
