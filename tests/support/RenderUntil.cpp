/*
 * Polls a condition until it holds or a steady-clock deadline passes, either rendering one engine
 * block between checks or only sleeping 1 ms.
 */
#include "tests/support/RenderUntil.h"

#include "engine/MInstrument.h"
#include "tests/support/EngineFixtures.h"

#include <chrono>
#include <thread>

namespace qtx::test
{

bool renderUntil (MInstrument& engine, Outputs& out, const std::function<bool()>& done, int blockSize, double limitSeconds)
{
    using Clock = std::chrono::steady_clock;
    // The seconds are converted to the clock's own duration, so fractional limits such as 0.25
    // work.
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (limitSeconds));
    for (int attempt = 0;; ++attempt)
    {
        if (done())
            return true;
        // done() is checked before the deadline, so a condition that already holds wins even with
        // a limit of 0.
        if (Clock::now() >= deadline)
            return false;
        out.render (engine, blockSize);
        // After a few blocks, leave the processor to a worker that settles
        // the state in the background.
        if (attempt >= 4)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
}

bool waitUntil (const std::function<bool()>& done, double limitSeconds)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (limitSeconds));
    while (! done())
    {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return true;
}

} // namespace qtx::test
