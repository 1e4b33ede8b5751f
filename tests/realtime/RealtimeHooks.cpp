/*
 * Replaces glibc's allocator entry points, the C++ new and delete operators, and the blocking
 * lock, condition and semaphore calls with versions that, on a thread whose thread_local counting
 * flag is set, bump an atomic counter and record the call stack before forwarding. Allocator calls
 * forward to glibc's __libc_* functions, and the waits forward to the next definition found
 * through dlsym or dlvsym. ScopedCounting sets and clears the flag, totals reads the three
 * counters, and printFirstCalls prints the stored stacks. The inHook flag keeps the stack walk's
 * own allocations and locks from being counted or recursing. The WarmUp object calls backtrace
 * once during static initialisation, so the unwinder is already loaded when a hook first walks a
 * stack.
 */
#include "tests/realtime/RealtimeHooks.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <execinfo.h>
#include <new>
#include <pthread.h>
#include <semaphore.h>
#include <time.h>

#if ! defined(__GLIBC__)
    #error "The real-time test replaces glibc's allocator entry points"
#endif

extern "C"
{
// glibc's internal allocator functions, called directly so that the replacements below do not call
// back into themselves.
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void __libc_free (void*);
void* __libc_memalign (size_t, size_t);
}

namespace
{
// Per thread, so only threads inside a ScopedCounting are counted; inHook is true only while
// record runs on that thread.
thread_local bool counting = false;
thread_local bool inHook = false;
// Shared by all counted threads; relaxed increments are enough because only the totals are read,
// after the threads have joined.
std::atomic<int64_t> allocations { 0 }, frees { 0 }, blockingWaits { 0 };

// Distinct call sites kept for the report, and frames kept per site.
constexpr int kRecorded = 16;
constexpr int kFrames = 24;
struct Recorded
{
    const char* what;
    void* frames[kFrames];
    int depth;
};
Recorded recorded[kRecorded];
std::atomic<int> recordedCount { 0 };

void record (const char* what)
{
    // The stack walk itself must not count or recurse.
    if (inHook)
        return;
    inHook = true;
    // One entry per call site: the same few frames above the hook.
    void* frames[kFrames];
    const int depth = backtrace (frames, kFrames);
    // recordedCount keeps growing past kRecorded, so the scan is capped at the slots that can hold
    // entries.
    const int known = std::min (recordedCount.load(), kRecorded);
    bool seen = false;
    for (int i = 0; i < known && ! seen; ++i)
        seen = recorded[i].depth == depth && std::equal (frames + 1, frames + std::min (depth, 4), recorded[i].frames + 1);
    if (! seen)
    {
        // fetch_add claims a slot; a site found after all 16 slots are full is counted but its
        // stack is dropped.
        const int slot = recordedCount.fetch_add (1);
        if (slot < kRecorded)
        {
            recorded[slot].what = what;
            recorded[slot].depth = depth;
            std::copy (frames, frames + depth, recorded[slot].frames);
        }
    }
    inHook = false;
}

inline void countAllocation (const char* what)
{
    if (counting && ! inHook)
    {
        allocations.fetch_add (1, std::memory_order_relaxed);
        record (what);
    }
}

inline void countWait (const char* what)
{
    if (counting && ! inHook)
    {
        blockingWaits.fetch_add (1, std::memory_order_relaxed);
        record (what);
    }
}

template <typename Fn>
Fn next (const char* name)
{
    // RTLD_NEXT finds the definition that follows this one in lookup order, which is the library
    // function the hook stands in front of.
    return reinterpret_cast<Fn> (dlsym (RTLD_NEXT, name));
}

// The unwinder loads on its first use, which must not happen inside a hook.
struct WarmUp
{
    WarmUp()
    {
        void* frames[4];
        backtrace (frames, 4);
    }
} warmUp;
} // namespace

namespace qtx::realtime
{
// The flag is a plain bool: leaving an inner scope turns counting off for the rest of an enclosing
// one on the same thread.
ScopedCounting::ScopedCounting() { counting = true; }
ScopedCounting::~ScopedCounting() { counting = false; }

Counts totals()
{
    return { allocations.load(), frees.load(), blockingWaits.load() };
}

void printFirstCalls (int most)
{
    // Limited by the caller's request, by the number of sites recorded and by the array size.
    const int n = std::min ({ most, recordedCount.load(), kRecorded });
    for (int i = 0; i < n; ++i)
    {
        std::printf ("counted call %d: %s\n", i + 1, recorded[i].what);
        char** names = backtrace_symbols (recorded[i].frames, recorded[i].depth);
        // Frame 0 is record's own frame and is not printed; a null result from backtrace_symbols
        // prints only the heading.
        for (int f = 1; names != nullptr && f < recorded[i].depth; ++f)
            std::printf ("    %s\n", names[f]);
        std::free (names);
    }
}
} // namespace qtx::realtime

//==============================================================================
extern "C"
{
// Counted before forwarding, so a failed allocation still counts.
void* malloc (size_t n)
{
    countAllocation ("malloc");
    return __libc_malloc (n);
}

void* calloc (size_t count, size_t n)
{
    countAllocation ("calloc");
    return __libc_calloc (count, n);
}

void* realloc (void* p, size_t n)
{
    countAllocation ("realloc");
    return __libc_realloc (p, n);
}

void free (void* p)
{
    // Freeing null is not counted.
    if (p != nullptr && counting && ! inHook)
    {
        frees.fetch_add (1, std::memory_order_relaxed);
        record ("free");
    }
    __libc_free (p);
}

void* memalign (size_t alignment, size_t n)
{
    countAllocation ("memalign");
    return __libc_memalign (alignment, n);
}

// Forwards to memalign, the same as memalign and posix_memalign do.
void* aligned_alloc (size_t alignment, size_t n)
{
    countAllocation ("aligned_alloc");
    return __libc_memalign (alignment, n);
}

int posix_memalign (void** out, size_t alignment, size_t n)
{
    countAllocation ("posix_memalign");
    void* p = __libc_memalign (alignment, n);
    // On failure out is left untouched and ENOMEM is returned.
    if (p == nullptr)
        return ENOMEM;
    *out = p;
    return 0;
}

int pthread_mutex_lock (pthread_mutex_t* m)
{
    // The static local resolves the real function once, on the first call; every later call reuses
    // it.
    static const auto real = next<int (*) (pthread_mutex_t*)> ("pthread_mutex_lock");
    countWait ("pthread_mutex_lock");
    return real (m);
}

int pthread_mutex_timedlock (pthread_mutex_t* m, const struct timespec* t)
{
    static const auto real = next<int (*) (pthread_mutex_t*, const struct timespec*)> ("pthread_mutex_timedlock");
    countWait ("pthread_mutex_timedlock");
    return real (m, t);
}

int pthread_mutex_clocklock (pthread_mutex_t* m, clockid_t c, const struct timespec* t)
{
    static const auto real = next<int (*) (pthread_mutex_t*, clockid_t, const struct timespec*)> ("pthread_mutex_clocklock");
    countWait ("pthread_mutex_clocklock");
    return real (m, c, t);
}

int pthread_cond_wait (pthread_cond_t* c, pthread_mutex_t* m)
{
    // Asks for the GLIBC_2.3.2 symbol version explicitly, so the lookup cannot land on another
    // versioned definition of the same name.
    static const auto real = reinterpret_cast<int (*) (pthread_cond_t*, pthread_mutex_t*)> (
        dlvsym (RTLD_NEXT, "pthread_cond_wait", "GLIBC_2.3.2"));
    countWait ("pthread_cond_wait");
    return real (c, m);
}

int pthread_cond_timedwait (pthread_cond_t* c, pthread_mutex_t* m, const struct timespec* t)
{
    static const auto real = reinterpret_cast<int (*) (pthread_cond_t*, pthread_mutex_t*, const struct timespec*)> (
        dlvsym (RTLD_NEXT, "pthread_cond_timedwait", "GLIBC_2.3.2"));
    countWait ("pthread_cond_timedwait");
    return real (c, m, t);
}

int pthread_cond_clockwait (pthread_cond_t* c, pthread_mutex_t* m, clockid_t clock, const struct timespec* t)
{
    static const auto real = next<int (*) (pthread_cond_t*, pthread_mutex_t*, clockid_t, const struct timespec*)> ("pthread_cond_clockwait");
    countWait ("pthread_cond_clockwait");
    return real (c, m, clock, t);
}

int sem_wait (sem_t* s)
{
    static const auto real = next<int (*) (sem_t*)> ("sem_wait");
    countWait ("sem_wait");
    return real (s);
}

int sem_timedwait (sem_t* s, const struct timespec* t)
{
    static const auto real = next<int (*) (sem_t*, const struct timespec*)> ("sem_timedwait");
    countWait ("sem_timedwait");
    return real (s, t);
}

int sem_clockwait (sem_t* s, clockid_t c, const struct timespec* t)
{
    static const auto real = next<int (*) (sem_t*, clockid_t, const struct timespec*)> ("sem_clockwait");
    countWait ("sem_clockwait");
    return real (s, c, t);
}

int pthread_rwlock_rdlock (pthread_rwlock_t* l)
{
    static const auto real = next<int (*) (pthread_rwlock_t*)> ("pthread_rwlock_rdlock");
    countWait ("pthread_rwlock_rdlock");
    return real (l);
}

int pthread_rwlock_wrlock (pthread_rwlock_t* l)
{
    static const auto real = next<int (*) (pthread_rwlock_t*)> ("pthread_rwlock_wrlock");
    countWait ("pthread_rwlock_wrlock");
    return real (l);
}
} // extern "C"

//==============================================================================
// The C++ allocator goes through the counted C one.
void* operator new (size_t n)
{
    // A zero-size request becomes 1 byte, so each call returns a distinct pointer. It goes through
    // the malloc hook above, so it is counted once, as "malloc".
    if (void* p = malloc (n == 0 ? 1 : n))
        return p;
    throw std::bad_alloc();
}
void* operator new[] (size_t n) { return operator new (n); }
void* operator new (size_t n, const std::nothrow_t&) noexcept { return malloc (n == 0 ? 1 : n); }
void* operator new[] (size_t n, const std::nothrow_t&) noexcept { return malloc (n == 0 ? 1 : n); }
void* operator new (size_t n, std::align_val_t a)
{
    // The aligned forms call __libc_memalign directly, bypassing the hooks, so they count
    // themselves here.
    countAllocation ("operator new (aligned)");
    if (void* p = __libc_memalign ((size_t) a, n == 0 ? 1 : n))
        return p;
    throw std::bad_alloc();
}
void* operator new[] (size_t n, std::align_val_t a) { return operator new (n, a); }
void* operator new (size_t n, std::align_val_t a, const std::nothrow_t&) noexcept
{
    countAllocation ("operator new (aligned)");
    return __libc_memalign ((size_t) a, n == 0 ? 1 : n);
}
void* operator new[] (size_t n, std::align_val_t a, const std::nothrow_t& t) noexcept { return operator new (n, a, t); }
// Every delete form goes through the free hook, so C++ deallocations count as frees.
void operator delete (void* p) noexcept { free (p); }
void operator delete[] (void* p) noexcept { free (p); }
void operator delete (void* p, size_t) noexcept { free (p); }
void operator delete[] (void* p, size_t) noexcept { free (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { free (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { free (p); }
void operator delete (void* p, std::align_val_t) noexcept { free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { free (p); }
void operator delete (void* p, size_t, std::align_val_t) noexcept { free (p); }
void operator delete[] (void* p, size_t, std::align_val_t) noexcept { free (p); }
