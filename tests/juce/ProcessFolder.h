#pragma once
// Each test process keeps the per-user files it writes in a folder of its
// own, so tests running side by side never read each other's settings.

#include <juce_core/juce_core.h>

namespace qtx::test
{

/** This process's stand-in for the user's application-data folder: made by
    the test main before the first test, removed after the last. */
// Threads: any
juce::File processDataFolder();

} // namespace qtx::test
