// Loaded with LD_PRELOAD: every thread the process creates starts its own
// code only after QTX_THREAD_START_DELAY_MS milliseconds (default 1500), as
// on a machine too loaded to schedule a new thread for a while. Shows whether
// an owner that ends its thread early waits for it or frees it under it.

#include <dlfcn.h>
#include <pthread.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace
{
struct Start
{
    void* (*routine) (void*);
    void* argument;
};

long delayMilliseconds()
{
    const char* text = std::getenv ("QTX_THREAD_START_DELAY_MS");
    return text != nullptr && *text != 0 ? std::strtol (text, nullptr, 10) : 1500;
}

void* delayedStart (void* raw)
{
    const Start start = *static_cast<Start*> (raw);
    std::free (raw);
    const long ms = delayMilliseconds();
    timespec wait { ms / 1000, (ms % 1000) * 1000000L };
    // A thread the system has not scheduled yet cannot be cancelled out of
    // its wait either: the delay is no cancellation point.
    int cancelState = 0;
    pthread_setcancelstate (PTHREAD_CANCEL_DISABLE, &cancelState);
    while (nanosleep (&wait, &wait) != 0 && errno == EINTR)
    {
    }
    pthread_setcancelstate (cancelState, nullptr);
    return start.routine (start.argument);
}
// Says it is in, so a test can tell the delay was applied.
__attribute__ ((constructor)) void announce()
{
    std::fprintf (stderr, "delaying thread starts by %ld ms\n", delayMilliseconds());
}
} // namespace

extern "C" int pthread_create (pthread_t* thread, const pthread_attr_t* attributes, void* (*routine) (void*),
                               void* argument)
{
    using Create = int (*) (pthread_t*, const pthread_attr_t*, void* (*) (void*), void*);
    static const auto real = reinterpret_cast<Create> (dlsym (RTLD_NEXT, "pthread_create"));
    if (real == nullptr)
        return EAGAIN;
    auto* start = static_cast<Start*> (std::malloc (sizeof (Start)));
    if (start == nullptr)
        return EAGAIN;
    *start = { routine, argument };
    const int result = real (thread, attributes, delayedStart, start);
    if (result != 0)
        std::free (start);
    return result;
}
