/*
 * Sets flush-to-zero and denormals-are-zero in the calling thread's MXCSR. Without MXCSR, reads
 * give 0 and writes do nothing, so the modes report off.
 */
#include "platform/FloatingPoint.h"

#if defined(__SSE__) || defined(__x86_64__)
 #include <xmmintrin.h>
 #define QTX_HAS_MXCSR 1
#endif

namespace qtx::platform
{
namespace
{
    constexpr uint32_t kFlushBits = 0x8040;

    uint32_t readControl()
    {
       #if QTX_HAS_MXCSR
        return _mm_getcsr();
       #else
        return 0;
       #endif
    }

    void writeControl ([[maybe_unused]] uint32_t value)
    {
       #if QTX_HAS_MXCSR
        _mm_setcsr (value);
       #endif
    }
} // namespace

void enableFlushToZero()
{
    writeControl (readControl() | kFlushBits);
}

bool isFlushToZeroEnabled()
{
    return (readControl() & kFlushBits) == kFlushBits;
}

ScopedFlushToZero::ScopedFlushToZero() : previous (readControl())
{
    writeControl (previous | kFlushBits);
}

ScopedFlushToZero::~ScopedFlushToZero()
{
    // Writes back the whole saved register, so other MXCSR changes made inside the scope are
    // undone too.
    writeControl (previous);
}

} // namespace qtx::platform
