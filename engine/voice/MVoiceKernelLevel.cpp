#include "engine/voice/MVoiceKernelLevel.h"

namespace
{
    int detectLevel() noexcept
    {
#if QTX_VOICE_WIDE
        __builtin_cpu_init();
        if (__builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma"))
            return static_cast<int> (MVoiceKernelLevel::wide);
#endif
        return static_cast<int> (MVoiceKernelLevel::plain);
    }

    // Asked once, at start-up: a voice that renders before then (none does)
    // would read 0, the plain level, which every processor runs.
    const int supportedLevel = detectLevel();
} // namespace

std::atomic<int> mvoice_level_detail::chosenLevel { supportedLevel };

MVoiceKernelLevel getSupportedVoiceKernelLevel() noexcept
{
    return static_cast<MVoiceKernelLevel> (supportedLevel);
}

MVoiceKernelLevel setVoiceKernelLevel (MVoiceKernelLevel level) noexcept
{
    const int wanted = static_cast<int> (level);
    const int used = wanted < supportedLevel ? (wanted < 0 ? 0 : wanted) : supportedLevel;
    mvoice_level_detail::chosenLevel.store (used, std::memory_order_relaxed);
    return static_cast<MVoiceKernelLevel> (used);
}
