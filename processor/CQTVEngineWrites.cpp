#include "processor/CQTV.h"

#include "processor/CQTVParameters.h"

void CQTV::unlockEngineWrites()
{
    // A writer marks its parameter before it tries the lock, and every holder
    // looks for marks after letting go, so a mark is always seen by a thread
    // that can still take the lock: no write waits for a later one. A thread
    // waiting for the lock is such a thread too (lockEngineWrites).
    for (;;)
    {
        applyDirtyParameters();
        engineWriteLock.exit();
#if defined(__SANITIZE_THREAD__) && ! defined(__clang__)
 #pragma GCC diagnostic push
 // ThreadSanitizer does not model fences; the stress tests check this order.
 #pragma GCC diagnostic ignored "-Wtsan"
#endif
        std::atomic_thread_fence (std::memory_order_seq_cst);
#if defined(__SANITIZE_THREAD__) && ! defined(__clang__)
 #pragma GCC diagnostic pop
#endif
        if (! parametersDirty.load (std::memory_order_seq_cst))
            return;
        if (engineWaiters.load (std::memory_order_seq_cst) > 0)
            return; // the waiter writes them as it takes the lock
        if (! engineWriteLock.tryEnter())
            return; // its holder writes them when it lets go
    }
}

bool CQTV::lockEngineWrites (EngineWait wait)
{
    const auto givesUp = [this, wait] {
        switch (wait)
        {
            case EngineWait::unlessLoadRuns:
                return loadRunning.load (std::memory_order_seq_cst);
            case EngineWait::unlessLoadRequested:
                return loading.load (std::memory_order_seq_cst) || loadRunning.load (std::memory_order_seq_cst);
            case EngineWait::untilTaken:
                break;
        }
        return false;
    };

    engineWaiters.fetch_add (1, std::memory_order_seq_cst);
    bool locked = false;
    for (int tries = 0;; ++tries)
    {
        if (givesUp())
            break;
        if (engineWriteLock.tryEnter())
        {
            locked = true;
            break;
        }
        // Mostly held briefly (a parameter being written, a state applied);
        // a longer holder (a set-up call) is slept through.
        if (tries < 100)
            juce::Thread::yield();
        else
            juce::Thread::sleep (1);
    }
    engineWaiters.fetch_sub (1, std::memory_order_seq_cst);

    if (locked)
    {
        // Marks left to this thread while it waited go in before it reads or
        // replaces anything: a save holds every write completed before it.
        applyDirtyParameters();
        return true;
    }
    // Marks left to this thread are written now, or by the load that keeps
    // it out.
    if (parametersDirty.load (std::memory_order_seq_cst) && tryLockEngineWrites())
        unlockEngineWrites();
    return false;
}

void CQTV::applyDirtyParameters() noexcept
{
    if (! parametersReady.load (std::memory_order_acquire))
        return; // none exist yet, so none can be marked
    while (parametersDirty.exchange (false, std::memory_order_seq_cst))
        for (auto* parameter : engineParameters)
            parameter->applyIfDirty();
}

void CQTV::parameterChanged (CQTVEngineParameter&) noexcept
{
    parametersDirty.store (true, std::memory_order_seq_cst);
    requestEditorRefresh();
    // A thread waiting for the lock writes the mark as it takes it.
    if (engineWaiters.load (std::memory_order_seq_cst) == 0 && tryLockEngineWrites())
        unlockEngineWrites();
}

juce::uint64 CQTV::numberParameterWrite() noexcept
{
    return parameterWrites.fetch_add (1, std::memory_order_seq_cst) + 1;
}

void CQTV::noteLoadRequest (juce::uint64 writesAtRequest) noexcept
{
    auto mark = writesAtLoadRequest.load (std::memory_order_seq_cst);
    while (mark < writesAtRequest
           && ! writesAtLoadRequest.compare_exchange_weak (mark, writesAtRequest, std::memory_order_seq_cst))
    {
    }
}

void CQTV::reapplyWritesSinceRequest() noexcept
{
    if (! parametersReady.load (std::memory_order_acquire))
        return;
    const auto since = writesAtLoadRequest.load (std::memory_order_seq_cst);
    bool any = false;
    for (auto* parameter : engineParameters)
        if (parameter->writeNumber.load (std::memory_order_seq_cst) > since)
        {
            parameter->dirty.store (true, std::memory_order_seq_cst);
            any = true;
        }
    if (any)
    {
        parametersDirty.store (true, std::memory_order_seq_cst);
        applyDirtyParameters();
    }
}
