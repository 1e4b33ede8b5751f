#pragma once
// A host frame and run loop shared by every view of the plug-in (Linux), as
// hosts such as Ardour give them: the framework's own hosting gives each
// window a run loop of its own, which cannot show what happens when one of
// several views goes. The file descriptors and timers the plug-in registers
// are dispatched by dispatch(), on the thread that shows the views.

#include "tools/host/Vst3Module.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <mutex>
#include <vector>

namespace qtx::host
{

class SharedRunLoop : public Steinberg::IPlugFrame, public Steinberg::Linux::IRunLoop
{
public:
    /** Called with a view's new size when it asks for one; the view is then
        told the size (onSize), as a host that follows every request does. */
    using ResizeCallback = std::function<void (Steinberg::IPlugView*, juce::Rectangle<int>)>;

    // Threads: message
    explicit SharedRunLoop (ResizeCallback onResize);

    // The host owns it; the plug-in's references do not count.
    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

    // Threads: message
    Steinberg::tresult PLUGIN_API resizeView (Steinberg::IPlugView* view, Steinberg::ViewRect* newSize) override;

    // Threads: any
    Steinberg::tresult PLUGIN_API registerEventHandler (Steinberg::Linux::IEventHandler* handler,
                                                        Steinberg::Linux::FileDescriptor fd) override;
    // Threads: any
    Steinberg::tresult PLUGIN_API unregisterEventHandler (Steinberg::Linux::IEventHandler* handler) override;
    // Threads: any
    Steinberg::tresult PLUGIN_API registerTimer (Steinberg::Linux::ITimerHandler* handler,
                                                 Steinberg::Linux::TimerInterval milliseconds) override;
    // Threads: any
    Steinberg::tresult PLUGIN_API unregisterTimer (Steinberg::Linux::ITimerHandler* handler) override;

    /** Waits up to timeoutMs for a registered file descriptor to become
        readable, then calls the handlers of the readable ones and of the
        timers that are due. */
    // Threads: message
    void dispatch (int timeoutMs);

    /** How many file descriptors are registered now. */
    // Threads: any
    int getRegisteredDescriptorCount() const;

private:
    struct Registration
    {
        Steinberg::Linux::IEventHandler* handler;
        Steinberg::Linux::FileDescriptor fd;
    };
    struct Timer
    {
        Steinberg::Linux::ITimerHandler* handler;
        Steinberg::Linux::TimerInterval interval;
        double due;
    };
    bool isRegistered (const Registration& r) const;
    bool isTimerRegistered (Steinberg::Linux::ITimerHandler* handler) const;

    ResizeCallback onResize;
    mutable std::mutex lock;
    std::vector<Registration> registrations;
    std::vector<Timer> timers;
};

/** The host's window that holds a view: the view's own window goes inside. */
struct ParentWindow : public juce::Component
{
    // Threads: message
    explicit ParentWindow (juce::Rectangle<int> area);
    void paint (juce::Graphics& g) override;
};

/** Runs the plug-in's run loop and the host's own messages for a while. */
// Threads: message
void runLoops (SharedRunLoop& loop, int milliseconds);

} // namespace qtx::host
