/*
 * Measures how the plug-in's editor view sizes itself while an instrument loads. checkViewSizes
 * creates a view under SizeComparingFrame, which records each resize request. It then polls on the
 * calling thread until the wanted path is in the state and, when given a size, until the window
 * has it with no request under way. checkReattachedViewSize, on Linux, embeds the view in a
 * ParentWindow under a SharedRunLoop, detaches it, loads an instrument while it is detached,
 * reattaches it and records the size reported then. Both open the module and one instance through
 * OpenedPlugin and fill a ViewSizeReport.
 */
#include "tools/host/ViewSizes.h"

#include "tools/host/Vst3Module.h"

#if JUCE_LINUX
 #include "platform/screen/NativeScreen.h"
 #include "tools/host/SharedRunLoop.h"
#endif

#include <memory>
#include <mutex>

namespace qtx::host
{

namespace
{
using namespace Steinberg;

// A host window that, like Steinberg's sample editor host, follows a
// request only when the view reports a size other than the one asked for.
struct SizeComparingFrame : public IPlugFrame
{
    // The only view whose requests are answered; any other gets kInvalidArgument.
    IPlugView* view = nullptr;
    std::mutex lock;
    juce::Rectangle<int> window;
    juce::Array<ViewSizeReport::Request> requests;
    // True while a request is being handled; the polling thread reads it together with window
    // under lock.
    bool resizing = false;

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (iid, IPlugFrame::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
        {
            *obj = static_cast<IPlugFrame*> (this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    // The host owns it; the plug-in's references do not count.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    tresult PLUGIN_API resizeView (IPlugView* v, ViewRect* newSize) override
    {
        if (v == nullptr || v != view || newSize == nullptr)
            return kInvalidArgument;
        {
            const std::lock_guard<std::mutex> guard (lock);
            // Set before asking the view its size, so the poller never sees the window settled
            // halfway through a request.
            resizing = true;
        }
        ViewRect current;
        // When getSize fails, the request is refused and not recorded.
        if (view->getSize (&current) != kResultTrue)
        {
            const std::lock_guard<std::mutex> guard (lock);
            resizing = false;
            return kInternalError;
        }
        ViewSizeReport::Request request { toRectangle (*newSize), toRectangle (current), false };
        // Asked 800x600 while the view reports 640x480: the window becomes 800x600 and onSize is
        // called. If it reports 800x600, the request is only recorded.
        if (request.reported != request.asked)
        {
            request.followed = true;
            {
                const std::lock_guard<std::mutex> guard (lock);
                window = request.asked;
            }
            // Called without the lock held, so a view that calls back into resizeView from onSize
            // does not deadlock.
            view->onSize (newSize);
        }
        const std::lock_guard<std::mutex> guard (lock);
        requests.add (request);
        resizing = false;
        return kResultTrue;
    }
};

// The bundle's module and one instance of the plug-in, or what stopped them.
struct OpenedPlugin
{
    // module is declared before error, so it is built first and error can copy its message; the
    // instance is made only when the module opened.
    explicit OpenedPlugin (const juce::File& bundle) : module (bundle), error (module.getError())
    {
        if (error.isNotEmpty())
            return;
        instance = std::make_unique<Vst3Instance> (module, host);
        error = instance->getError();
    }

    Vst3Module module;
    Vst3HostApplication host;
    // Declared after module and host, so it is destroyed before them.
    std::unique_ptr<Vst3Instance> instance;
    juce::String error;
};

} // namespace

ViewSizeReport checkViewSizes (const juce::File& bundle, const juce::String& loadPath, bool openFirst,
                               juce::Rectangle<int> expectedSize, int timeoutMs)
{
    ViewSizeReport report;
    // Declared before the plug-in, so the frame outlives the instance.
    SizeComparingFrame frame;
    // The report's timings count from here, before the module is opened.
    const auto created = juce::Time::getMillisecondCounterHiRes();
    OpenedPlugin plugin (bundle);
    if (plugin.error.isNotEmpty())
    {
        report.error = plugin.error;
        return report;
    }
    auto& instance = *plugin.instance;
    auto& component = *instance.component;

    // One deadline for every wait in the check.
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    // The instrument the view is to show: any, or the one asked for once
    // the first has loaded.
    auto showsWanted = [&] (const juce::String& path) { return loadPath.isEmpty() ? path.isNotEmpty() : path == loadPath; };
    // Waits for the first instrument, or the deadline, before sending the request, and records a
    // refusal as the error.
    auto askForInstrument = [&] {
        while (vst3InstrumentPath (component).isEmpty() && juce::Time::getMillisecondCounter() < deadline)
            juce::Thread::sleep (10);
        if (! vst3RequestInstrument (component, loadPath))
            report.error = "the plug-in refused the state naming " + loadPath;
    };
    // There are three orders. With a path and !openFirst, the instrument is asked for before the
    // view exists. With openFirst, the check waits for any instrument, opens the view, then asks.
    // With no path and !openFirst, the view opens at once.
    if (loadPath.isNotEmpty() && ! openFirst)
        askForInstrument();
    else if (openFirst)
        while (vst3InstrumentPath (component).isEmpty() && juce::Time::getMillisecondCounter() < deadline)
            juce::Thread::sleep (10);

    // The view at once, as a host that opens the editor with the plug-in
    // (or right after asking for an instrument, or before asking for one).
    IPlugView* view = instance.controller->createView (Vst::ViewType::kEditor);
    if (view == nullptr)
    {
        report.error = "the plug-in created no view";
        return report;
    }
    report.created = true;
    // With openFirst any loaded instrument counts, since the wanted one is asked for only
    // afterwards.
    report.loadedWhenOpened = openFirst ? vst3InstrumentPath (component).isNotEmpty()
                                        : showsWanted (vst3InstrumentPath (component));
    report.openedAfterMs = juce::Time::getMillisecondCounterHiRes() - created;
    ViewRect first;
    view->getSize (&first);
    report.opened = toRectangle (first);
    frame.view = view;
    frame.window = report.opened;
    // The frame is set only after the first size is read and the window set from it, so an
    // immediate request finds both in place.
    view->setFrame (&frame);
    if (openFirst && loadPath.isNotEmpty())
        askForInstrument();

    // The load's end: the state names the instrument. Then, given a size,
    // until the window has it and no request is under way (the editor
    // rebuilds after the load, on the plug-in's own message thread, which
    // alone calls the view meanwhile).
    auto settled = [&] {
        report.loadedPath = vst3InstrumentPath (component);
        if (! showsWanted (report.loadedPath))
            return false;
        // loadedAfterMs is recorded once, the first time the wanted path shows; 0.0 marks it
        // unset.
        if (report.loadedAfterMs == 0.0)
            report.loadedAfterMs = juce::Time::getMillisecondCounterHiRes() - created;
        if (expectedSize.isEmpty())
            return true;
        const std::lock_guard<std::mutex> guard (frame.lock);
        // Both are read under the frame's lock, since resizeView writes them on the plug-in's
        // thread.
        return frame.window == expectedSize && ! frame.resizing;
    };
    while (! settled() && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (10);
    // A timeout becomes the error only when no earlier error, such as a refused request, was set.
    if (! showsWanted (report.loadedPath) && report.error.isEmpty())
        report.error = "the instrument did not load in time";

    ViewRect last;
    view->getSize (&last);
    report.finalView = toRectangle (last);
    {
        const std::lock_guard<std::mutex> guard (frame.lock);
        report.window = frame.window;
        report.requests = frame.requests;
    }
    // The frame is cleared before the view's reference is released.
    view->setFrame (nullptr);
    view->release();
    return report;
}

#if JUCE_LINUX
ViewSizeReport checkReattachedViewSize (const juce::File& bundle, const juce::String& loadPath, int timeoutMs)
{
    ViewSizeReport report;
    OpenedPlugin plugin (bundle);
    if (plugin.error.isNotEmpty())
    {
        report.error = plugin.error;
        return report;
    }
    auto& instance = *plugin.instance;
    auto& component = *instance.component;
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    // Polls the path with the given test until the test passes or the shared deadline passes.
    auto waitForPath = [&] (auto&& done) {
        while (! done (vst3InstrumentPath (component)) && juce::Time::getMillisecondCounter() < deadline)
            juce::Thread::sleep (10);
    };
    waitForPath ([] (const juce::String& path) { return path.isNotEmpty(); });

    std::unique_ptr<ParentWindow> window;
    IPlugView* view = nullptr;
    bool reattaching = false, askedAfterReattach = false;
    // Every request is followed, so each is recorded as followed and the window resized to it. The
    // first request once reattaching has begun also stores the view's reported size as reattached.
    // view is assigned and checked before setFrame hands the loop over, so the callback never sees
    // it null.
    SharedRunLoop loop ([&] (IPlugView*, juce::Rectangle<int> asked) {
        ViewRect reported;
        const bool answered = view->getSize (&reported) == kResultTrue;
        if (reattaching && ! askedAfterReattach && answered)
        {
            report.reattached = toRectangle (reported);
            askedAfterReattach = true;
        }
        report.requests.add ({ asked, answered ? toRectangle (reported) : juce::Rectangle<int>(), true });
        if (window != nullptr)
            window->setSize (asked.getWidth(), asked.getHeight());
    });

    view = instance.controller->createView (Vst::ViewType::kEditor);
    ViewRect first;
    if (view == nullptr || view->getSize (&first) != kResultTrue)
    {
        report.error = "the plug-in created no view";
        // On this early return the view is released; its frame was never set.
        if (view != nullptr)
            view->release();
        return report;
    }
    report.created = true;
    report.loadedWhenOpened = true;
    report.opened = toRectangle (first);
    qtx::platform::screen::keepWindowSystemErrorsNonFatal();
    // Placed at 20,20 with the view's first size.
    window = std::make_unique<ParentWindow> (report.opened.withPosition (20, 20));
    // Lets the window appear before the view is framed and attached.
    runLoops (loop, 20);
    view->setFrame (&loop);
    if (view->attached (window->getWindowHandle(), kPlatformTypeX11EmbedWindowID) != kResultTrue)
        report.error = "the view refused the host's window";
    runLoops (loop, 100);

    if (report.error.isEmpty())
    {
        // The host closes its window, remembering the view's size.
        ViewRect closing;
        view->getSize (&closing);
        // removed detaches the view as a closing host window would, keeping the view and its
        // frame; the instrument is then asked for while nothing is attached.
        view->removed();
        if (! vst3RequestInstrument (component, loadPath))
            report.error = "the plug-in refused the state naming " + loadPath;
        waitForPath ([&] (const juce::String& path) { return path == loadPath; });
        report.loadedPath = vst3InstrumentPath (component);
        if (report.loadedPath != loadPath && report.error.isEmpty())
            report.error = "the instrument did not load in time";
    }
    if (report.error.isEmpty())
    {
        reattaching = true;
        if (view->attached (window->getWindowHandle(), kPlatformTypeX11EmbedWindowID) != kResultTrue)
            report.error = "the view refused the host's window when attached again";
        ViewRect now;
        // If attached already triggered a request, the callback has stored reattached; otherwise
        // the size the view reports right after attaching is taken.
        if (! askedAfterReattach && view->getSize (&now) == kResultTrue)
        {
            report.reattached = toRectangle (now);
            askedAfterReattach = true;
        }
        runLoops (loop, 100);
        ViewRect last;
        view->getSize (&last);
        report.finalView = toRectangle (last);
        // Only the window's size matters, so its position is zeroed to compare with view sizes.
        report.window = window->getBounds().withPosition (0, 0);
        view->removed();
    }
    view->setFrame (nullptr);
    view->release();
    // Lets messages left by the release run before the loop and window are destroyed.
    runLoops (loop, 20);
    return report;
}
#endif

} // namespace qtx::host
