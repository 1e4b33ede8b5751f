#include "tools/host/ViewSizes.h"

#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>
#undef JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY

#include <cstring>
#include <mutex>

namespace qtx::host
{

namespace
{
using namespace Steinberg;

juce::Rectangle<int> toRectangle (const ViewRect& r)
{
    return { 0, 0, r.getWidth(), r.getHeight() };
}

// The host as the plug-in's classes see it when they are initialised.
struct HostApplication : public Vst::IHostApplication
{
    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (iid, Vst::IHostApplication::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
        {
            *obj = static_cast<Vst::IHostApplication*> (this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    // The host owns it; the plug-in's references do not count.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
    tresult PLUGIN_API getName (Vst::String128 name) override
    {
        const char* text = "qtx_host";
        int i = 0;
        for (; text[i] != 0; ++i)
            name[i] = (Vst::TChar) text[i];
        name[i] = 0;
        return kResultOk;
    }
    // The controller and the component reach each other directly, without
    // messages.
    tresult PLUGIN_API createInstance (TUID, TUID, void** obj) override
    {
        *obj = nullptr;
        return kResultFalse;
    }
};

// A host window that, like Steinberg's sample editor host, follows a
// request only when the view reports a size other than the one asked for.
struct SizeComparingFrame : public IPlugFrame
{
    IPlugView* view = nullptr;
    std::mutex lock;
    juce::Rectangle<int> window;
    juce::Array<ViewSizeReport::Request> requests;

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
        ViewRect current;
        if (view->getSize (&current) != kResultTrue)
            return kInternalError;
        ViewSizeReport::Request request { toRectangle (*newSize), toRectangle (current), false };
        if (request.reported != request.asked)
        {
            request.followed = true;
            {
                const std::lock_guard<std::mutex> guard (lock);
                window = request.asked;
            }
            view->onSize (newSize);
        }
        const std::lock_guard<std::mutex> guard (lock);
        requests.add (request);
        return kResultTrue;
    }
};

template <typename Interface>
Interface* queryFrom (FUnknown* object)
{
    Interface* result = nullptr;
    if (object != nullptr && object->queryInterface (Interface::iid, (void**) &result) != kResultOk)
        result = nullptr;
    return result;
}

juce::MemoryBlock componentState (Vst::IComponent& component)
{
    auto* stream = new MemoryStream();
    juce::MemoryBlock state;
    if (component.getState (stream) == kResultOk)
        state.append (stream->getData(), (size_t) stream->getSize());
    stream->release();
    return state;
}

// The plug-in's state starts with the instrument's path and its NUL.
size_t pathLength (const juce::MemoryBlock& state)
{
    const auto* bytes = static_cast<const char*> (state.getData());
    size_t n = 0;
    while (n < state.getSize() && bytes[n] != 0)
        ++n;
    return n;
}

juce::String componentStatePath (Vst::IComponent& component)
{
    const auto state = componentState (component);
    return juce::String::fromUTF8 (static_cast<const char*> (state.getData()), (int) pathLength (state));
}

// Asks for an instrument as a host restoring a project does: the plug-in's
// own state with another path in front.
bool requestInstrument (Vst::IComponent& component, const juce::String& path)
{
    const auto current = componentState (component);
    const auto length = pathLength (current);
    if (length >= current.getSize())
        return false;
    juce::MemoryBlock state;
    state.append (path.toRawUTF8(), path.getNumBytesAsUTF8());
    state.append (static_cast<const char*> (current.getData()) + length, current.getSize() - length);
    auto* stream = new MemoryStream (state.getData(), (TSize) state.getSize());
    const bool ok = component.setState (stream) == kResultOk;
    stream->release();
    return ok;
}

juce::File moduleBinaryOf (const juce::File& bundle)
{
   #if JUCE_WINDOWS
    return bundle.getChildFile ("Contents").getChildFile ("x86_64-win").getChildFile (bundle.getFileName());
   #else
    return bundle.getChildFile ("Contents").getChildFile ("x86_64-linux").getChildFile (bundle.getFileNameWithoutExtension() + ".so");
   #endif
}
} // namespace

ViewSizeReport checkViewSizes (const juce::File& bundle, const juce::String& loadPath, juce::Rectangle<int> expectedSize,
                               int timeoutMs)
{
    ViewSizeReport report;
    juce::DynamicLibrary library;
    if (! library.open (moduleBinaryOf (bundle).getFullPathName()))
    {
        report.error = "cannot open " + moduleBinaryOf (bundle).getFullPathName();
        return report;
    }

   #if JUCE_WINDOWS
    using EntryFunction = bool (*)();
    auto* entry = (EntryFunction) library.getFunction ("InitDll");
    auto* exit = (EntryFunction) library.getFunction ("ExitDll");
    const bool entered = entry == nullptr || entry();
   #else
    using EntryFunction = bool (*) (void*);
    using ExitFunction = bool (*)();
    auto* entry = (EntryFunction) library.getFunction ("ModuleEntry");
    auto* exit = (ExitFunction) library.getFunction ("ModuleExit");
    const bool entered = entry == nullptr || entry (library.getNativeHandle());
   #endif
    using FactoryFunction = IPluginFactory* (PLUGIN_API*) ();
    auto* getFactory = (FactoryFunction) library.getFunction ("GetPluginFactory");
    if (! entered || getFactory == nullptr)
    {
        report.error = "the module has no factory";
        return report;
    }

    IPluginFactory* factory = getFactory();
    TUID componentId {}, controllerId {};
    bool haveComponent = false, haveController = false;
    for (int32 i = 0; factory != nullptr && i < factory->countClasses(); ++i)
    {
        PClassInfo info;
        if (factory->getClassInfo (i, &info) != kResultOk)
            continue;
        if (std::strcmp (info.category, kVstAudioEffectClass) == 0)
        {
            std::memcpy (componentId, info.cid, sizeof (TUID));
            haveComponent = true;
        }
        else if (std::strcmp (info.category, kVstComponentControllerClass) == 0)
        {
            std::memcpy (controllerId, info.cid, sizeof (TUID));
            haveController = true;
        }
    }
    if (! haveComponent || ! haveController)
    {
        report.error = "the factory lacks a component or a controller";
        if (factory != nullptr)
            factory->release();
        return report;
    }

    HostApplication hostApplication;
    SizeComparingFrame frame;

    Vst::IComponent* component = nullptr;
    Vst::IEditController* controller = nullptr;
    const auto created = juce::Time::getMillisecondCounterHiRes();
    factory->createInstance (componentId, Vst::IComponent::iid, (void**) &component);
    factory->createInstance (controllerId, Vst::IEditController::iid, (void**) &controller);
    if (component == nullptr || controller == nullptr || component->initialize (&hostApplication) != kResultOk
        || controller->initialize (&hostApplication) != kResultOk)
    {
        report.error = "cannot create the plug-in";
    }
    else
    {
        auto* componentPoint = queryFrom<Vst::IConnectionPoint> (component);
        auto* controllerPoint = queryFrom<Vst::IConnectionPoint> (controller);
        if (componentPoint != nullptr && controllerPoint != nullptr)
        {
            componentPoint->connect (controllerPoint);
            controllerPoint->connect (componentPoint);
        }

        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        // The instrument the view is to show: any, or the one asked for once
        // the first has loaded.
        auto showsWanted = [&] (const juce::String& path) { return loadPath.isEmpty() ? path.isNotEmpty() : path == loadPath; };
        if (loadPath.isNotEmpty())
        {
            while (componentStatePath (*component).isEmpty() && juce::Time::getMillisecondCounter() < deadline)
                juce::Thread::sleep (10);
            if (! requestInstrument (*component, loadPath))
                report.error = "the plug-in refused the state naming " + loadPath;
        }

        // The view at once, as a host that opens the editor with the plug-in
        // (or right after asking for an instrument).
        if (IPlugView* view = controller->createView (Vst::ViewType::kEditor))
        {
            report.created = true;
            report.loadedWhenOpened = showsWanted (componentStatePath (*component));
            report.openedAfterMs = juce::Time::getMillisecondCounterHiRes() - created;
            ViewRect first;
            view->getSize (&first);
            report.opened = toRectangle (first);
            frame.view = view;
            frame.window = report.opened;
            view->setFrame (&frame);

            // The load's end: the state names the instrument. Then, given a
            // size, until the view and the window both have it (the editor
            // rebuilds after the load, on its own message thread).
            auto settled = [&] {
                report.loadedPath = componentStatePath (*component);
                if (! showsWanted (report.loadedPath))
                    return false;
                if (report.loadedAfterMs == 0.0)
                    report.loadedAfterMs = juce::Time::getMillisecondCounterHiRes() - created;
                if (expectedSize.isEmpty())
                    return true;
                ViewRect now;
                view->getSize (&now);
                const std::lock_guard<std::mutex> guard (frame.lock);
                return toRectangle (now) == expectedSize && frame.window == expectedSize;
            };
            while (! settled() && juce::Time::getMillisecondCounter() < deadline)
                juce::Thread::sleep (10);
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
            view->setFrame (nullptr);
            view->release();
        }
        else
        {
            report.error = "the plug-in created no view";
        }

        if (componentPoint != nullptr && controllerPoint != nullptr)
        {
            controllerPoint->disconnect (componentPoint);
            componentPoint->disconnect (controllerPoint);
        }
        if (componentPoint != nullptr)
            componentPoint->release();
        if (controllerPoint != nullptr)
            controllerPoint->release();
    }

    if (controller != nullptr)
    {
        controller->terminate();
        controller->release();
    }
    if (component != nullptr)
    {
        component->terminate();
        component->release();
    }
    factory->release();
    if (exit != nullptr)
        exit();
    return report;
}

} // namespace qtx::host
