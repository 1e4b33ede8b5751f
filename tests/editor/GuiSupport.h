#pragma once
// For the editor tests that need a real window (suite names starting with
// "Gui", run under a virtual display): whether windows can be made, and
// running the message loop until a condition holds.

#include <functional>

namespace qtx::test
{

/** True when windows can be made (on Linux: a display is named and opened). */
bool haveDisplay();

/** Lets the framework's message loop run until condition holds or the time is up. */
bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 5000);

} // namespace qtx::test
