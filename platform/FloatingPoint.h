#pragma once
// Flush-to-zero and denormals-are-zero (MXCSR bits 0x8040 on x86).

#include <cstdint>

namespace qtx::platform
{

/** Sets flush-to-zero and denormals-are-zero on the calling thread. */
// Threads: any
void enableFlushToZero();

/** True when both modes are on for the calling thread. */
// Threads: any
bool isFlushToZeroEnabled();

/** Turns both modes on for a scope and restores the previous state after. */
// Threads: any; audio for each block
class ScopedFlushToZero
{
public:
    ScopedFlushToZero();
    ~ScopedFlushToZero();
    ScopedFlushToZero (const ScopedFlushToZero&) = delete;
    ScopedFlushToZero& operator= (const ScopedFlushToZero&) = delete;

private:
    uint32_t previous;
};

} // namespace qtx::platform
