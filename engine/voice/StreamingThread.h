#pragma once
// The process-wide streaming thread. Every engine registers as a client;
// the thread sleeps on one counting semaphore and, at each wake-up, calls
// every registered client once. The audio thread only releases the
// semaphore (which takes no lock); all file reading for streaming voices,
// and the engines' parameter recomputes, happen on this thread. Its state is
// never destroyed, so a process may exit with engines alive.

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
// Threads: any, including audio
void signalStreamingThread() noexcept;

/** Engines alive in the process. */
// Threads: any but audio
int getStreamingEngineCount();

/** True while the streaming thread runs. */
// Threads: any but audio
bool isStreamingThreadRunning();

/** Number of streaming threads started in this process so far (tests). */
// Threads: any but audio
int getStreamingThreadStarts();
