#include "engine/voice/MVoiceKernelLevel.h"

#include <atomic>

namespace
{
    // -1 until the processor has been asked; no function-local static, whose
    // first use could take a lock on the audio thread.
    std::atomic<int> chosenLevel { -1 };
    std::atomic<int> supportedLevel { -1 };

    int detectLevel() noexcept
    {
#if QTX_VOICE_WIDE
        __builtin_cpu_init();
        if (__builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma"))
            return static_cast<int> (MVoiceKernelLevel::wide);
#endif
        return static_cast<int> (MVoiceKernelLevel::plain);
    }
} // namespace

MVoiceKernelLevel getSupportedVoiceKernelLevel() noexcept
{
    // Asking again is cheap and gives the same answer on every thread.
    int level = supportedLevel.load (std::memory_order_relaxed);
    if (level < 0)
    {
        level = detectLevel();
        supportedLevel.store (level, std::memory_order_relaxed);
    }
    return static_cast<MVoiceKernelLevel> (level);
}

MVoiceKernelLevel setVoiceKernelLevel (MVoiceKernelLevel level) noexcept
{
    const int best = static_cast<int> (getSupportedVoiceKernelLevel());
    const int wanted = static_cast<int> (level);
    const int used = wanted < best ? (wanted < 0 ? 0 : wanted) : best;
    chosenLevel.store (used, std::memory_order_relaxed);
    return static_cast<MVoiceKernelLevel> (used);
}

MVoiceKernelLevel getVoiceKernelLevel() noexcept
{
    const int level = chosenLevel.load (std::memory_order_relaxed);
    if (level >= 0)
        return static_cast<MVoiceKernelLevel> (level);
    return getSupportedVoiceKernelLevel();
}
