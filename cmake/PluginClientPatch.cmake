# The changes made to the framework's VST3 plug-in wrapper
# (juce_audio_plugin_client/VST3/juce_VST3_Wrapper.cpp) in the build tree's
# copy: two faults of the framework's version 7.0.5 that no plug-in code can
# avoid, each mended the way later versions of the framework mend it. Each
# change is an exact text of 7.0.5 and its replacement, applied only when the
# text appears exactly once (PatchPluginClient.cmake). Drop a change, and
# this file once empty, when the framework is updated.

set(QTX_PLUGIN_CLIENT_PATCH_VERSION 7.0.5)
set(QTX_PLUGIN_CLIENT_PATCH_FILE VST3/juce_VST3_Wrapper.cpp)
set(QTX_PLUGIN_CLIENT_CHANGES run-loop-entry reported-size-member reported-size-get reported-size-on-size
                              reported-size-removed)

# A view that goes erased every entry of its run loop from the set of host
# run loops the module's event handler knows. A host that gives every view
# the same run loop (Ardour does) then lost the framework's file descriptors
# for all views: every other open editor froze. One entry goes; later
# versions of the framework do the same.
set(QTX_PLUGIN_CLIENT_CHANGE_run-loop-entry_OLD [==[
    void unregisterHandlerForFrame (IPlugFrame* plugFrame)
    {
        if (auto* runLoop = getRunLoopFromFrame (plugFrame))
            refreshAttachedEventLoop ([this, runLoop] { hostRunLoops.erase (runLoop); });
    }
]==])
set(QTX_PLUGIN_CLIENT_CHANGE_run-loop-entry_NEW [==[
    void unregisterHandlerForFrame (IPlugFrame* plugFrame)
    {
        if (auto* runLoop = getRunLoopFromFrame (plugFrame))
            refreshAttachedEventLoop ([this, runLoop]
            {
                const auto it = hostRunLoops.find (runLoop);

                if (it != hostRunLoops.end())
                    hostRunLoops.erase (it);
            });
    }
]==])

# The view answered getSize with the editor's current bounds, also inside
# the host's resizeView: a host that compares the reported size with the
# requested one there (Steinberg's sample editor host does) saw no change
# and kept its window at the old size. The view now answers with the size it
# last reported until the host calls onSize; later versions of the framework
# do the same. The next four changes make this one.
set(QTX_PLUGIN_CLIENT_CHANGE_reported-size-member_OLD [==[
        friend struct ContentWrapperComponent;
]==])
set(QTX_PLUGIN_CLIENT_CHANGE_reported-size-member_NEW [==[
        friend struct ContentWrapperComponent;

        std::optional<ViewRect> lastReportedSize;
]==])

set(QTX_PLUGIN_CLIENT_CHANGE_reported-size-get_OLD [==[
            if (size != nullptr && component != nullptr)
            {
                auto editorBounds = component->getSizeToContainChild();

                *size = convertToHostBounds ({ 0, 0, editorBounds.getWidth(), editorBounds.getHeight() });
                return kResultTrue;
            }
]==])
set(QTX_PLUGIN_CLIENT_CHANGE_reported-size-get_NEW [==[
            if (size != nullptr && component != nullptr)
            {
                auto editorBounds = component->getSizeToContainChild();

                *size = lastReportedSize.value_or (convertToHostBounds ({ 0, 0, editorBounds.getWidth(), editorBounds.getHeight() }));
                lastReportedSize = *size;
                return kResultTrue;
            }
]==])

set(QTX_PLUGIN_CLIENT_CHANGE_reported-size-on-size_OLD [==[
        tresult PLUGIN_API onSize (ViewRect* newSize) override
        {
            if (newSize != nullptr)
            {
                rect = convertFromHostBounds (*newSize);
]==])
set(QTX_PLUGIN_CLIENT_CHANGE_reported-size-on-size_NEW [==[
        tresult PLUGIN_API onSize (ViewRect* newSize) override
        {
            if (newSize != nullptr)
            {
                lastReportedSize.reset();
                rect = convertFromHostBounds (*newSize);
]==])

# A view the host removes and attaches again (after a program change to an
# instrument of another size, say) has a new editor: the size last reported
# for the old one goes with it.
set(QTX_PLUGIN_CLIENT_CHANGE_reported-size-removed_OLD [==[
                component = nullptr;
            }

           #if JUCE_LINUX || JUCE_BSD
            eventHandler->unregisterHandlerForFrame (plugFrame);
]==])
set(QTX_PLUGIN_CLIENT_CHANGE_reported-size-removed_NEW [==[
                component = nullptr;
                lastReportedSize.reset();
            }

           #if JUCE_LINUX || JUCE_BSD
            eventHandler->unregisterHandlerForFrame (plugFrame);
]==])
