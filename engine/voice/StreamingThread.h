#pragma once
// The process-wide streaming thread. Every engine registers as a client;
// the thread sleeps on one counting semaphore and, at each wake-up, calls
// every registered client once. While streaming voices ask for refills it
// also wakes on its own every few milliseconds, so that a refill with time
// to spare costs the audio thread no system call. The audio thread only releases the
// semaphore (which takes no lock); all file reading for streaming voices,
// and the engines' parameter recomputes, happen on this thread. Its state is
// never destroyed, so a process may exit with engines alive.

#include <cstdint>

/** Served by the streaming thread. */
class QTXThreadClient
{
public:
    /** Called once per wake-up of the streaming thread. */
    // Threads: streaming
    virtual void threadCallback() = 0;

protected:
    ~QTXThreadClient() = default;
};

/** Appends a client to the registry. */
// Threads: any but audio
void registerThreadClient (QTXThreadClient* client);

/** Removes the first occurrence of a client. When it returns, the streaming
    thread is not inside that client's callback and will not call it again. */
// Threads: any but audio and streaming
void unregisterThreadClient (QTXThreadClient* client);

/** True while the client is in the registry, so that the thread will call
    it. Waits only for a registration or removal under way, never for a pass. */
// Threads: any
bool isThreadClientRegistered (const QTXThreadClient* client);

/** Counts one more engine; the first one starts the thread, fills the lookup
    tables and seeds the random generator from the calendar time. */
// Threads: any but audio
void startStreamingThread();

/** Counts one engine less; the last one stops the thread and waits for it. */
// Threads: any but audio and streaming
void stopStreamingThread();

/** Wakes the streaming thread; signals made before it has woken share one
    wake-up, whose pass serves them all. A release at the semaphore's
    maximum of 999 is dropped (the requests stay counted in their voices and
    engines). Takes no lock and allocates nothing. */
// Threads: any
void signalStreamingThread() noexcept;

/** While it expects requests (after one made with signalStreamingThreadSoon)
    the streaming thread also looks for them on its own this often; after
    kStreamingIdlePolls looks that find none it sleeps until signalled. */
constexpr int kStreamingPollMilliseconds = 10;
constexpr int kStreamingIdlePolls = 300;

/** Asks the streaming thread for a pass that may wait for its next look
    (kStreamingPollMilliseconds, plus the system's timer resolution): no
    wake-up while it looks on its own, which spares the caller a system call
    (and, on a virtual machine, an interrupt to another processor). Wakes it
    as signalStreamingThread does when it sleeps. For requests with time to
    spare; takes no lock and allocates nothing. */
// Threads: any
void signalStreamingThreadSoon() noexcept;

/** True while the streaming thread looks for requests on its own (tests). */
// Threads: any
bool isStreamingThreadPolling() noexcept;

/** Releases of the semaphore made by the signals so far (tests). */
// Threads: any
uint64_t getStreamingThreadReleases() noexcept;

/** Counts one stream read finished by the streaming thread: an offline
    render waits for a late refill as long as this moves. */
// Threads: streaming
void noteStreamingProgress() noexcept;

/** Stream reads finished so far in the process. */
// Threads: any
uint64_t getStreamingProgress() noexcept;

/** Engines alive in the process. */
// Threads: any but audio
int getStreamingEngineCount();

/** True while the streaming thread runs. */
// Threads: any but audio
bool isStreamingThreadRunning();

/** Number of streaming threads started in this process so far (tests). */
// Threads: any but audio
int getStreamingThreadStarts();
