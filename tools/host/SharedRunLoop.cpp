/*
 * One object serves as both the IPlugFrame and the Linux IRunLoop for every view. Resize requests
 * go to a callback and then back to the view. File descriptors and timers registered from any
 * thread are kept in two lists under one mutex. dispatch copies those lists, polls the
 * descriptors, and calls the handlers that are ready and the timers that are due; runLoops
 * alternates dispatch with the host's own message queue. ParentWindow is the native window a view
 * attaches into.
 */
#include "tools/host/SharedRunLoop.h"

#include <poll.h>

#include <algorithm>

namespace juce
{
// Declared here so runLoops can pump the framework's system message queue; given true, it returns
// false once nothing is pending.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace qtx::host
{
using namespace Steinberg;

SharedRunLoop::SharedRunLoop (ResizeCallback callback) : onResize (std::move (callback)) {}

tresult PLUGIN_API SharedRunLoop::queryInterface (const TUID iid, void** obj)
{
    // Answering for both IPlugFrame and IRunLoop lets a view that only holds its frame query it
    // for the run loop.
    if (FUnknownPrivate::iidEqual (iid, IPlugFrame::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
    {
        *obj = static_cast<IPlugFrame*> (this);
        return kResultOk;
    }
    if (FUnknownPrivate::iidEqual (iid, Linux::IRunLoop::iid))
    {
        *obj = static_cast<Linux::IRunLoop*> (this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

tresult PLUGIN_API SharedRunLoop::resizeView (IPlugView* view, ViewRect* newSize)
{
    if (view == nullptr || newSize == nullptr)
        return kInvalidArgument;
    // The host window is resized before the view is told its size, so the view lays out in a
    // window that already has that size.
    if (onResize)
        onResize (view, toRectangle (*newSize));
    view->onSize (newSize);
    return kResultTrue;
}

tresult PLUGIN_API SharedRunLoop::registerEventHandler (Linux::IEventHandler* handler, Linux::FileDescriptor fd)
{
    if (handler == nullptr)
        return kInvalidArgument;
    const std::lock_guard<std::mutex> guard (lock);
    // There is no duplicate check, so a handler and descriptor registered twice are polled twice.
    registrations.push_back ({ handler, fd });
    return kResultTrue;
}

tresult PLUGIN_API SharedRunLoop::unregisterEventHandler (Linux::IEventHandler* handler)
{
    const std::lock_guard<std::mutex> guard (lock);
    const auto before = registrations.size();
    // Removes every descriptor of that handler at once, and returns kInvalidArgument when it had
    // none.
    registrations.erase (std::remove_if (registrations.begin(), registrations.end(),
                                         [handler] (const Registration& r) { return r.handler == handler; }),
                         registrations.end());
    return registrations.size() < before ? kResultTrue : kInvalidArgument;
}

tresult PLUGIN_API SharedRunLoop::registerTimer (Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds)
{
    // A zero interval would make the timer due on every dispatch, so it is refused.
    if (handler == nullptr || milliseconds == 0)
        return kInvalidArgument;
    const std::lock_guard<std::mutex> guard (lock);
    // The first call is due one interval from now.
    timers.push_back ({ handler, milliseconds, juce::Time::getMillisecondCounterHiRes() + (double) milliseconds });
    return kResultTrue;
}

tresult PLUGIN_API SharedRunLoop::unregisterTimer (Linux::ITimerHandler* handler)
{
    const std::lock_guard<std::mutex> guard (lock);
    const auto before = timers.size();
    timers.erase (std::remove_if (timers.begin(), timers.end(), [handler] (const Timer& t) { return t.handler == handler; }),
                  timers.end());
    return timers.size() < before ? kResultTrue : kInvalidArgument;
}

int SharedRunLoop::getRegisteredDescriptorCount() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return (int) registrations.size();
}

bool SharedRunLoop::isRegistered (const Registration& r) const
{
    const std::lock_guard<std::mutex> guard (lock);
    // Handler and descriptor must match together, so a handler that has moved to another
    // descriptor meanwhile is not called for the old one.
    return std::any_of (registrations.begin(), registrations.end(),
                        [&r] (const Registration& x) { return x.handler == r.handler && x.fd == r.fd; });
}

bool SharedRunLoop::isTimerRegistered (Linux::ITimerHandler* handler) const
{
    const std::lock_guard<std::mutex> guard (lock);
    return std::any_of (timers.begin(), timers.end(), [handler] (const Timer& t) { return t.handler == handler; });
}

void SharedRunLoop::dispatch (int timeoutMs)
{
    // A handler may register and unregister while it runs: each call works
    // on a copy, and a registration that went meanwhile is skipped.
    std::vector<Registration> current;
    std::vector<Timer> currentTimers;
    {
        const std::lock_guard<std::mutex> guard (lock);
        current = registrations;
        currentTimers = timers;
    }
    const auto now = juce::Time::getMillisecondCounterHiRes();
    for (const auto& t : currentTimers)
        timeoutMs = juce::jmin (timeoutMs, juce::jmax (0, (int) (t.due - now)));

    std::vector<pollfd> fds;
    for (const auto& r : current)
        fds.push_back ({ r.fd, POLLIN, 0 });
    // With no descriptors it just sleeps the shortened time, so timers still fire on time.
    if (fds.empty())
        juce::Thread::sleep (timeoutMs);
    else if (poll (fds.data(), (nfds_t) fds.size(), timeoutMs) > 0)
        for (size_t i = 0; i < fds.size(); ++i)
            if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && isRegistered (current[i]))
                current[i].handler->onFDIsSet (current[i].fd);

    const auto after = juce::Time::getMillisecondCounterHiRes();
    for (const auto& t : currentTimers)
    {
        // Due times are compared with the time after the poll, and a timer that an earlier handler
        // unregistered is skipped.
        if (t.due > after || ! isTimerRegistered (t.handler))
            continue;
        {
            // The next due time is set under the lock, and the lock is released before onTimer, so
            // the handler may register or unregister without deadlocking on the non-recursive
            // mutex.
            const std::lock_guard<std::mutex> guard (lock);
            for (auto& registered : timers)
                if (registered.handler == t.handler)
                    registered.due = after + (double) registered.interval;
        }
        t.handler->onTimer();
    }
}

ParentWindow::ParentWindow (juce::Rectangle<int> area)
{
    setOpaque (true);
    setBounds (area);
    // Style flags 0 give a bare native window, whose handle views attach into.
    addToDesktop (0);
    setVisible (true);
}

void ParentWindow::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::darkgrey);
}

void runLoops (SharedRunLoop& loop, int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;
    while (juce::Time::getMillisecondCounterHiRes() < end)
    {
        loop.dispatch (5);
        // Each round dispatches the run loop for up to 5 ms and then at most 50 pending host
        // messages, so neither side starves the other until the time is up.
        for (int i = 0; i < 50 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
        {
        }
    }
}

} // namespace qtx::host
