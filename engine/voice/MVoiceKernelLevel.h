#pragma once
// Which build of the voices' inner loops runs: the plain one, which every
// x86-64 processor runs, or a wide one for processors with AVX2 and FMA,
// chosen at run time from what the processor reports. The build itself keeps
// the baseline instruction set.

#include <atomic>

#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__)) && defined(__SSE2__)
    #define QTX_VOICE_WIDE 1
    #define QTX_VOICE_WIDE_TARGET __attribute__ ((target ("avx2,fma")))
    /** For position arithmetic that must round as the plain code does: no
        fused multiply-add there. */
    #define QTX_VOICE_WIDE_TARGET_NO_FMA __attribute__ ((target ("avx2")))
#else
    #define QTX_VOICE_WIDE 0
#endif

enum class MVoiceKernelLevel : int
{
    plain = 0,
    wide = 1   // AVX2 and FMA, eight samples at a time
};

/** The widest level this processor and build run. */
// Threads: any
MVoiceKernelLevel getSupportedVoiceKernelLevel() noexcept;

/** Chooses the level voices use from their next run on; a level the
    processor lacks gives the widest it has. Returns the level now in use.
    Tests force the plain level to compare the two. */
// Threads: any
MVoiceKernelLevel setVoiceKernelLevel (MVoiceKernelLevel level) noexcept;

namespace mvoice_level_detail
{
    /** The level in use; set at start-up to the widest supported. */
    // Threads: any
    extern std::atomic<int> chosenLevel;
}

/** The level in use: the widest supported until setVoiceKernelLevel says
    otherwise. Read by every voice run, so kept inline. */
// Threads: any
inline MVoiceKernelLevel getVoiceKernelLevel() noexcept
{
    return static_cast<MVoiceKernelLevel> (mvoice_level_detail::chosenLevel.load (std::memory_order_relaxed));
}
