#pragma once
// One CLookAndFeel for every processor of the process. The desktop's default
// look is process-wide, and every open editor draws with it: were each
// processor to own its own, closing the instance that installed it would
// switch every other instance's editor to the framework's look. Each
// processor holds a share; the last share to go takes the look off the
// desktop and deletes it. Only the message thread touches the desktop:
// shares made or dropped on other threads hand it their part there.

#include "editor/look/CLookAndFeel.h"

class SharedLookAndFeel
{
public:
    /** Takes a share, building the look when no share lives. */
    // Threads: any but audio; the thread that builds a processor
    SharedLookAndFeel();
    /** Gives the share back; the last one takes the look off the desktop
        (when it is still the default there) and deletes it, on the message
        thread: at once on it, else posted to it. */
    // Threads: any but audio; the thread that destroys a processor
    ~SharedLookAndFeel();

    SharedLookAndFeel (const SharedLookAndFeel&) = delete;
    SharedLookAndFeel& operator= (const SharedLookAndFeel&) = delete;

    // Threads: any but audio
    CLookAndFeel& get() const noexcept { return *lookAndFeel; }

    /** Makes the shared look the desktop's default: at once on the message
        thread (or with its lock held), else posted to it, where the look
        that is shared then goes in (none when every share went meanwhile). */
    // Threads: any but audio
    void installAsDesktopDefault();

    /** How many shares live now. */
    // Threads: any
    static int getNumShares();

private:
    CLookAndFeel* lookAndFeel;
};
