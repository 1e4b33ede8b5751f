#pragma once
// The editor's view as a host that compares sizes sees it: the plug-in is
// created from the bundle's factory with the VST3 interfaces themselves (the
// framework's own hosting resizes on every request, so it cannot show this),
// its view is created at once, while the first instrument still loads (or
// before another instrument is asked for), and every size the view reports
// and asks for is recorded. The host's window
// follows a request only when the view's reported size differs from it, as
// Steinberg's sample editor host does.

#include <juce_graphics/juce_graphics.h>

namespace qtx::host
{

struct ViewSizeReport
{
    bool created = false;
    juce::String error;
    /** The view's size when it was created, and whether the instrument it
        is to show (with openFirst: the first one) had loaded by then. */
    juce::Rectangle<int> opened;
    bool loadedWhenOpened = false;
    /** When the view was created and when the load was seen to end, in
        milliseconds from the plug-in's creation. */
    double openedAfterMs = 0.0, loadedAfterMs = 0.0;
    /** Each resize request: the size asked for, the size the view reported
        when asked, and whether the host's window followed it. */
    struct Request
    {
        juce::Rectangle<int> asked, reported;
        bool followed = false;
    };
    juce::Array<Request> requests;
    /** After the load (and the wait for the expected size): the instrument,
        the view's size, and the host's window. */
    juce::String loadedPath;
    juce::Rectangle<int> finalView, window;
    /** With the view removed and attached again: the first size it reported
        then. */
    juce::Rectangle<int> reattached;
};

/** Creates the plug-in and its view and waits (bounded) for the first
    instrument to load and, when a size is given, for the window to have it.
    Given an instrument path, the first load ends first; then the plug-in is
    asked for that instrument (through its state, as a host restoring a
    project asks) and the view is created at once, while that load runs; or,
    with openFirst, the view is created once the first load has ended and the
    instrument is asked for with the view open. Needs no display: the view is
    never attached to a window. */
// Threads: message
ViewSizeReport checkViewSizes (const juce::File& bundle, const juce::String& loadPath, bool openFirst,
                               juce::Rectangle<int> expectedSize, int timeoutMs);

#if JUCE_LINUX
/** The view of the first instrument in a window of a host with a run loop;
    the host closes the window but keeps the view (asking the view's size as
    it closes, to remember it), asks for the instrument at loadPath and, once
    it has loaded, attaches the same view again and asks its size, first from
    inside the view's resize request when there is one. Needs a display. */
// Threads: message
ViewSizeReport checkReattachedViewSize (const juce::File& bundle, const juce::String& loadPath, int timeoutMs);
#endif

} // namespace qtx::host
