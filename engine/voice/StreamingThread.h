#pragma once
// The process-wide streaming thread. Every engine registers as a client;
// the thread sleeps on one counting semaphore and, for each release, calls
// every registered client once. The audio thread only releases the
// semaphore; all file reading for streaming voices happens on this thread.

/** Served by the streaming thread. */
class QTXThreadClient
{
public:
    /** Called once per wake-up of the streaming thread. // streaming thread */
    virtual void threadCallback() = 0;

protected:
    ~QTXThreadClient() = default;
};

/** Appends a client to the registry. // any thread */
void registerThreadClient (QTXThreadClient* client);

/** Removes the first occurrence of a client. When it returns, the streaming
    thread is not inside that client's callback and will not call it again.
    // any thread except the streaming thread */
void unregisterThreadClient (QTXThreadClient* client);

/** Counts one more engine; the first one starts the thread, fills the lookup
    tables and seeds the random generator from the calendar time. // any thread */
void startStreamingThread();

/** Counts one engine less; the last one stops the thread and waits for it.
    // any thread except the streaming thread */
void stopStreamingThread();

/** Wakes the streaming thread once; a release at the semaphore's maximum
    of 999 is dropped (the requests stay counted in their voices).
    // audio thread */
void signalStreamingThread() noexcept;

/** Engines alive in the process. */
int getStreamingEngineCount();

/** True while the streaming thread runs. */
bool isStreamingThreadRunning();

/** Number of streaming threads started in this process so far (tests). */
int getStreamingThreadStarts();
