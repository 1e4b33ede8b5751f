#pragma once
// For the editor tests that need a real window (suite names starting with
// "Gui", run under a virtual display): whether windows can be made, and
// running the message loop until a condition holds.

#include "tests/juce/MessageLoop.h"

namespace qtx::test
{

/** True when windows can be made (on Linux: a display is named and opened). */
bool haveDisplay();

} // namespace qtx::test
