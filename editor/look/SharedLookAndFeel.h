#pragma once
// One CLookAndFeel for every processor of the process. The desktop's default
// look is process-wide, and every open editor draws with it: were each
// processor to own its own, closing the instance that installed it would
// switch every other instance's editor to the framework's look. Each
// processor holds a share; the last share to go takes the look off the
// desktop and deletes it.

#include "editor/look/CLookAndFeel.h"

class SharedLookAndFeel
{
public:
    /** Takes a share, building the look when no share lives. */
    // Threads: any but audio; the thread that builds a processor
    SharedLookAndFeel();
    /** Gives the share back; the last one resets the desktop's default when
        it is this look, then deletes the look. */
    // Threads: any but audio; the thread that destroys a processor
    ~SharedLookAndFeel();

    SharedLookAndFeel (const SharedLookAndFeel&) = delete;
    SharedLookAndFeel& operator= (const SharedLookAndFeel&) = delete;

    // Threads: any but audio
    CLookAndFeel& get() const noexcept { return *lookAndFeel; }

    /** Makes the shared look the desktop's default. */
    // Threads: any but audio; with the message thread locked
    void installAsDesktopDefault();

    /** How many shares live now. */
    // Threads: any
    static int getNumShares();

private:
    CLookAndFeel* lookAndFeel;
};
