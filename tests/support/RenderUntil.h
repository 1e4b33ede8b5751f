#pragma once
// Bounded waits for engine state that may settle on another thread: the
// engine renders blocks (silent unless voices sound), or only time passes,
// until the condition holds or the time limit passes.

#include <functional>

class MInstrument;

namespace qtx::test
{

class Outputs;

/** Renders blocks of blockSize samples into out until done() holds, for at
    most limitSeconds; true when done() held. done() is checked before the
    first block too. */
bool renderUntil (MInstrument& engine, Outputs& out, const std::function<bool()>& done, int blockSize = 64,
                  double limitSeconds = 5.0);

/** Waits without rendering until done() holds (state another thread
    settles), for at most limitSeconds; true when done() held. */
bool waitUntil (const std::function<bool()>& done, double limitSeconds = 5.0);

} // namespace qtx::test
