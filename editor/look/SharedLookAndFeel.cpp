#include "editor/look/SharedLookAndFeel.h"

#include <memory>
#include <mutex>

namespace
{
// Processors may be built and destroyed on different host threads. The
// message thread changes the desktop's default only under this lock too, so
// a look's going and another's coming are never interleaved.
std::mutex& sharesLock()
{
    static std::mutex lock;
    return lock;
}

CLookAndFeel* sharedLook = nullptr;
int shares = 0;

bool mayTouchDesktop()
{
    return juce::MessageManager::existsAndIsLockedByCurrentThread();
}

// Message thread, shares lock held.
void installShared()
{
    if (sharedLook != nullptr)
        juce::Desktop::getInstance().setDefaultLookAndFeel (sharedLook);
}

// Message thread, shares lock held: the look no share holds any more leaves
// the desktop, unless another look has taken its place meanwhile.
void takeOffDesktop (CLookAndFeel* look)
{
    auto& desktop = juce::Desktop::getInstance();
    if (&desktop.getDefaultLookAndFeel() == look)
        desktop.setDefaultLookAndFeel (nullptr);
}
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
        if (--shares != 0)
            return;
        last.reset (sharedLook);
        sharedLook = nullptr;
        if (mayTouchDesktop())
        {
            // Count, check and reset in one hold: a share made on another
            // thread meanwhile installs its look only after this.
            takeOffDesktop (last.get());
            return;   // the look goes as last does, outside the lock
        }
    }
    // The desktop is the message thread's: the look goes there. Should the
    // posted call never run (the message loop ends first), it still goes.
    auto retiring = std::make_shared<std::unique_ptr<CLookAndFeel>> (std::move (last));
    juce::MessageManager::callAsync ([retiring] {
        const std::lock_guard<std::mutex> lock (sharesLock());
        takeOffDesktop (retiring->get());
        retiring->reset();
    });
}

void SharedLookAndFeel::installAsDesktopDefault()
{
    if (mayTouchDesktop())
    {
        const std::lock_guard<std::mutex> lock (sharesLock());
        installShared();
        return;
    }
    juce::MessageManager::callAsync ([] {
        const std::lock_guard<std::mutex> lock (sharesLock());
        installShared();
    });
}

int SharedLookAndFeel::getNumShares()
{
    const std::lock_guard<std::mutex> lock (sharesLock());
    return shares;
}
