#pragma once
// Two instances of the plug-in with their editors open in windows of a host
// that gives every view one frame and run loop (SharedRunLoop), audio
// playing into one of them; the other instance is deleted, and the editor
// that stays must go on drawing (Linux).

#include <juce_graphics/juce_graphics.h>

namespace qtx::host
{

struct SharedRunLoopReport
{
    juce::String error;
    /** The file descriptors registered with the run loop while both editors
        were open, and after one instance was deleted. */
    int descriptorsWithBoth = 0, descriptorsAfter = 0;
    /** Whether the staying editor's picture on the screen changed while its
        meters followed the audio: before and after the deletion. */
    bool drewBefore = false, drewAfter = false;
    /** The staying editor's area on the screen. */
    juce::Rectangle<int> stayingArea;
};

/** deleteFirst: the instance whose editor opened first is deleted, else the
    second. Each wait is bounded by timeoutMs. Needs a display. */
// Threads: message
SharedRunLoopReport checkSharedRunLoop (const juce::File& bundle, bool deleteFirst, int timeoutMs);

} // namespace qtx::host
