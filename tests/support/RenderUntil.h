#pragma once
// A bounded wait for engine state that may settle on another thread: the
// engine renders blocks (silent unless voices sound) until the condition
// holds or the time limit passes.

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

} // namespace qtx::test
