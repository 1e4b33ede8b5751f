#pragma once
// Running the framework's message loop from a test, on the message thread.

#include <functional>

namespace qtx::test
{

/** Runs the message loop of this (the message) thread until the condition
    holds or the time runs out; returns the condition. */
bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 20000);

} // namespace qtx::test
