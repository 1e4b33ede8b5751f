#include "engine/voice/StreamingThread.h"

#include "engine/MTables.h"
#include "platform/Clock.h"
#include "platform/Threading.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace
{
    using namespace qtx::platform;

    // Process-wide state, made on first use so that engines built during
    // static initialisation find it ready, and never destroyed: a process that
    // exits with an engine alive leaves the thread asleep on the semaphore,
    // which must outlive the static destructors that exit() runs.
    struct StreamingState
    {
        std::mutex lifecycle;        // engine count and thread start/stop
        int engineCount = 0;
        int threadStarts = 0;
        Thread thread;

        Semaphore semaphore { 0, 999 };
        // Set by the first signal after the thread last woke: the signals
        // that follow it before the thread runs need no release of their own
        // (each a system call on the audio thread, one per voice that asks).
        std::atomic<bool> wakePending { false };
        // A pass asked for that may wait for the thread's next look, and
        // whether it looks on its own (so that such a request needs no release).
        std::atomic<bool> soonPending { false };
        std::atomic<bool> polling { false };
        std::atomic<uint64_t> releases { 0 };
        std::atomic<uint64_t> progress { 0 };

        // Held for a whole pass over the clients, so unregistering waits for
        // a callback in progress to end.
        std::mutex registryLock;
        std::vector<QTXThreadClient*> clients;
        // The same clients for isThreadClientRegistered, under a lock of
        // their own that no pass holds.
        std::mutex membersLock;
        std::vector<const QTXThreadClient*> members;
    };

    StreamingState& state()
    {
        static StreamingState& s = *new StreamingState;
        return s;
    }

    void streamingLoop()
    {
        auto& s = state();
        bool polling = false;
        int idlePolls = 0;
        while (! s.thread.shouldQuit())
        {
            bool signalled = true;
            if (polling)
                signalled = s.semaphore.waitFor (kStreamingPollMilliseconds);
            else
                s.semaphore.wait();
            if (s.thread.shouldQuit())
                break;
            // Cleared before the clients are read: a signal after this
            // releases again, one before it is served by this pass.
            s.wakePending.exchange (false, std::memory_order_acq_rel);
            bool soon = s.soonPending.exchange (false, std::memory_order_seq_cst);
            if (! signalled && ! soon)
            {
                if (++idlePolls < kStreamingIdlePolls)
                    continue;
                // From here on a request wakes the thread. Sequentially
                // consistent on both sides: a caller that still saw the thread
                // looking had set its flag before this clear, so the exchange
                // below finds it.
                polling = false;
                s.polling.store (false, std::memory_order_seq_cst);
                soon = s.soonPending.exchange (false, std::memory_order_seq_cst);
                if (! soon)
                    continue;
            }
            if (soon)
            {
                idlePolls = 0;
                if (! polling)
                {
                    polling = true;
                    s.polling.store (true, std::memory_order_seq_cst);
                }
            }
            std::lock_guard<std::mutex> lock (s.registryLock);
            for (auto* client : s.clients)
                client->threadCallback();
        }
        s.polling.store (false, std::memory_order_seq_cst);
    }
} // namespace

void registerThreadClient (QTXThreadClient* client)
{
    auto& s = state();
    std::lock_guard<std::mutex> lock (s.registryLock);
    s.clients.push_back (client);
    std::lock_guard<std::mutex> members (s.membersLock);
    s.members.push_back (client);
}

void unregisterThreadClient (QTXThreadClient* client)
{
    auto& s = state();
    std::lock_guard<std::mutex> lock (s.registryLock);
    auto it = std::find (s.clients.begin(), s.clients.end(), client);
    if (it != s.clients.end())
        s.clients.erase (it);
    std::lock_guard<std::mutex> members (s.membersLock);
    if (auto m = std::find (s.members.begin(), s.members.end(), client); m != s.members.end())
        s.members.erase (m);
}

bool isThreadClientRegistered (const QTXThreadClient* client)
{
    auto& s = state();
    std::lock_guard<std::mutex> members (s.membersLock);
    return std::find (s.members.begin(), s.members.end(), client) != s.members.end();
}

void startStreamingThread()
{
    auto& s = state();
    std::lock_guard<std::mutex> lock (s.lifecycle);
    if (++s.engineCount != 1)
        return;
    fillLookupTables();
    seedRandom (static_cast<uint32_t> (calendarTime()));
    // A wake-up the previous thread left unserved when it stopped must not
    // swallow this one's first signal.
    s.wakePending.store (false, std::memory_order_seq_cst);
    s.soonPending.store (false, std::memory_order_seq_cst);
    ++s.threadStarts;
    s.thread.start (streamingLoop);
}

void stopStreamingThread()
{
    auto& s = state();
    std::lock_guard<std::mutex> lock (s.lifecycle);
    if (--s.engineCount > 0)
        return;
    s.engineCount = 0;
    s.thread.signalQuit();
    // The quit flag alone would leave the thread asleep; one release wakes it.
    // At the maximum the count is already above 0, which wakes it as well.
    s.semaphore.release();
    s.thread.stopAndJoin();
}

void signalStreamingThread() noexcept
{
    auto& s = state();
    if (! s.wakePending.exchange (true, std::memory_order_acq_rel))
    {
        s.semaphore.release();
        s.releases.fetch_add (1, std::memory_order_relaxed);
    }
}

void signalStreamingThreadSoon() noexcept
{
    auto& s = state();
    s.soonPending.store (true, std::memory_order_seq_cst);
    if (! s.polling.load (std::memory_order_seq_cst))
        signalStreamingThread();
}

bool isStreamingThreadPolling() noexcept
{
    return state().polling.load (std::memory_order_seq_cst);
}

uint64_t getStreamingThreadReleases() noexcept
{
    return state().releases.load (std::memory_order_relaxed);
}

void noteStreamingProgress() noexcept
{
    state().progress.fetch_add (1, std::memory_order_release);
}

uint64_t getStreamingProgress() noexcept
{
    return state().progress.load (std::memory_order_acquire);
}

int getStreamingEngineCount()
{
    auto& s = state();
    std::lock_guard<std::mutex> lock (s.lifecycle);
    return s.engineCount;
}

bool isStreamingThreadRunning()
{
    auto& s = state();
    std::lock_guard<std::mutex> lock (s.lifecycle);
    return s.thread.isRunning();
}

int getStreamingThreadStarts()
{
    auto& s = state();
    std::lock_guard<std::mutex> lock (s.lifecycle);
    return s.threadStarts;
}
