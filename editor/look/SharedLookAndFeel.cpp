#include "editor/look/SharedLookAndFeel.h"

#include <memory>
#include <mutex>

namespace
{
// Processors may be built and destroyed on different host threads.
std::mutex& sharesLock()
{
    static std::mutex lock;
    return lock;
}

CLookAndFeel* sharedLook = nullptr;
int shares = 0;
} // namespace

SharedLookAndFeel::SharedLookAndFeel()
{
    const std::lock_guard<std::mutex> lock (sharesLock());
    if (shares++ == 0)
        sharedLook = new CLookAndFeel();
    lookAndFeel = sharedLook;
}

SharedLookAndFeel::~SharedLookAndFeel()
{
    std::unique_ptr<CLookAndFeel> last;
    {
        const std::lock_guard<std::mutex> lock (sharesLock());
        if (--shares == 0)
        {
            last.reset (sharedLook);
            sharedLook = nullptr;
        }
    }
    // The desktop is told outside the lock: it calls every component back.
    if (last != nullptr && &juce::Desktop::getInstance().getDefaultLookAndFeel() == last.get())
        juce::Desktop::getInstance().setDefaultLookAndFeel (nullptr);
}

void SharedLookAndFeel::installAsDesktopDefault()
{
    juce::Desktop::getInstance().setDefaultLookAndFeel (lookAndFeel);
}

int SharedLookAndFeel::getNumShares()
{
    const std::lock_guard<std::mutex> lock (sharesLock());
    return shares;
}
