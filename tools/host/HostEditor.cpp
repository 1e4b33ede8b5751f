/*
 * Shows a plug-in's editor in a window of the test host, drives the message loop by hand, and
 * renders audio into the plug-in on a thread of its own meanwhile. runMessageLoopUntil takes one
 * message at a time from the system queue until a condition holds or a deadline passes, and
 * TitledWindowWatch counts the display's windows by title between such loops. EditorWindow puts
 * the editor it creates into an undecorated window without handing over ownership, so close must
 * take it out of the window before deleting either. AudioRenderThread resets its counters and
 * timing arrays in start, then run feeds the looped MIDI sequence into each block, times
 * processBlock and publishes its progress through atomics that other threads read.
 */
#include "tools/host/HostEditor.h"

#include "platform/screen/NativeScreen.h"
#include "tools/host/ScreenCapture.h"

namespace juce
{
// Declared here because the shown code calls it directly; the framework defines it.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

#if JUCE_LINUX
 #include <time.h>
#endif

namespace qtx::host
{

bool canOpenWindows (juce::String& whyNot)
{
    return screenIsReadable (whyNot);
}

bool runMessageLoopUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    qtx::platform::screen::keepWindowSystemErrorsNonFatal();
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;
        // When no message was waiting, sleeps 2 ms instead of polling the queue in a tight loop.
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (2);
    }
    return true;
}

void runMessageLoopFor (int milliseconds)
{
    // The condition never holds, so this always runs until the timeout.
    runMessageLoopUntil ([] { return false; }, milliseconds);
}

//==============================================================================
TitledWindowWatch::TitledWindowWatch (juce::String t) : title (std::move (t)) {}

// lastLook of 0 means no look yet. The unsigned difference stays right across counter wraparound:
// with lastLook 1000 and now 1030, the cached answer is returned. seen keeps window ids across
// polls, so one window seen many times counts once.
bool TitledWindowWatch::poll()
{
    const auto now = juce::Time::getMillisecondCounter();
    if (lastLook != 0 && now - lastLook < 50)
        return showing;
    lastLook = now;
    showing = false;
    for (const auto& window : qtx::platform::screen::titledWindows())
        if (juce::String::fromUTF8 (window.title.c_str()) == title)
        {
            seen.insert (window.id);
            showing = true;
        }
    return showing;
}

//==============================================================================
namespace
{
class HostWindow : public juce::DocumentWindow
{
public:
    // No title-bar buttons (0), and added to the desktop at once (true).
    HostWindow() : juce::DocumentWindow ("qtx_host", juce::Colours::darkgrey, 0, true)
    {
        // Drawn by the framework: a virtual display has no window manager.
        setUsingNativeTitleBar (false);
        setResizable (false, false);
    }
};
} // namespace

// When the plug-in gives no editor, no window is made, and isOpen reports false.
EditorWindow::EditorWindow (juce::AudioPluginInstance& plugin)
{
    qtx::platform::screen::keepWindowSystemErrorsNonFatal();
    editor.reset (plugin.createEditorIfNeeded());
    if (editor == nullptr)
        return;
    window = std::make_unique<HostWindow>();
    // Non-owned: the window never deletes the editor, whose lifetime stays with the editor member;
    // true resizes the window to fit the editor.
    window->setContentNonOwned (editor.get(), true);
    window->setTopLeftPosition (40, 40);
    window->setVisible (true);
    window->toFront (false);
    qtx::platform::screen::keepWindowSystemErrorsNonFatal();
}

EditorWindow::~EditorWindow()
{
    close();
}

// The content is cleared before the editor is deleted, so the window never points at a deleted
// component. Both resets make a second call do nothing.
void EditorWindow::close()
{
    if (window != nullptr)
        window->clearContentComponent();
    editor.reset();
    window.reset();
}

juce::Rectangle<int> EditorWindow::getEditorScreenBounds() const
{
    return editor != nullptr && editor->isShowing() ? editor->getScreenBounds() : juce::Rectangle<int>();
}

juce::Image EditorWindow::capture() const
{
    const auto area = getEditorScreenBounds();
    if (area.isEmpty())
        return {};
    // The screen bounds are logical; scaling gives physical pixels, rounded outward: with scale
    // 1.5, (40, 40, 300, 200) becomes (60, 60, 450, 300).
    const auto scale = (float) juce::Desktop::getInstance().getGlobalScaleFactor();
    const auto physical = (area.toFloat() * scale).getSmallestIntegerContainer();
    return captureScreenArea (physical.getX(), physical.getY(), physical.getWidth(), physical.getHeight());
}

//==============================================================================
AudioRenderThread::AudioRenderThread (juce::AudioPluginInstance& p, double sampleRate, int blockSize,
                                      juce::MidiMessageSequence s, bool rt)
    : juce::Thread ("qtx_host audio"), plugin (p), rate (sampleRate), block (blockSize), sequence (std::move (s)),
      realTime (rt)
{
    // At least two channels, and enough for the larger of the plug-in's inputs and outputs.
    const int channels = juce::jmax (plugin.getTotalNumOutputChannels(), plugin.getTotalNumInputChannels(), 2);
    buffer.setSize (channels, block);
    midi.ensureSize (8192);
}

AudioRenderThread::~AudioRenderThread()
{
    stop();
}

void AudioRenderThread::start (int blocks)
{
    stop();
    maxBlocks = blocks;
    // With no block limit, 65536 slots are kept; run times only the blocks that fit into them.
    nanoseconds.assign ((size_t) (blocks > 0 ? blocks : 1 << 16), 0);
    cpuNanoseconds.assign (nanoseconds.size(), 0);
    peak = 0.0f;
    // The counters are reset before the thread starts, so readers never see the previous run's
    // values.
    blocksRendered.store (0, std::memory_order_release);
    finished.store (false, std::memory_order_release);
    startThread (juce::Thread::Priority::highest);
}

void AudioRenderThread::stop()
{
    signalThreadShouldExit();
    stopThread (10000);
    // Cleared only after the thread has ended, so the audio thread is never reading it at that
    // point.
    firstBlockMidi.clear();
}

std::vector<double> AudioRenderThread::getBlockTimesMicroseconds (bool cpu) const
{
    const auto& source = cpu ? cpuNanoseconds : nanoseconds;
    // Only slots of blocks that were actually rendered are returned.
    const int n = juce::jmin (getBlocksRendered(), (int) source.size());
    std::vector<double> result ((size_t) n);
    for (int i = 0; i < n; ++i)
        result[(size_t) i] = (double) source[(size_t) i] / 1000.0;
    return result;
}

namespace
{
juce::int64 threadCpuNanoseconds()
{
   #if JUCE_LINUX
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (juce::int64) t.tv_sec * 1000000000 + t.tv_nsec;
   #else
    return (juce::int64) std::chrono::duration_cast<std::chrono::nanoseconds> (
        std::chrono::steady_clock::now().time_since_epoch()).count();
   #endif
}
} // namespace

// Block n covers frames [frame, frame + block). Sequence events are laid onto the stream with
// loopStart, which grows by the sequence length at each wrap.
void AudioRenderThread::run()
{
    const double length = sequence.getEndTime();
    const auto startMs = juce::Time::getMillisecondCounterHiRes();
    juce::int64 frame = 0;
    int eventIndex = 0;
    double loopStart = 0.0;   // in seconds of the rendered stream
    for (int n = 0; ! threadShouldExit() && (maxBlocks == 0 || n < maxBlocks); ++n)
    {
        if (realTime)
        {
            // The moment the block's first frame is due: at 48000 Hz, frame 4800 is due 100 ms
            // after the start. The thread sleeps only when that is more than 1 ms away.
            const double due = startMs + 1000.0 * (double) frame / rate;
            const double wait = due - juce::Time::getMillisecondCounterHiRes();
            if (wait > 1.0)
                juce::Thread::sleep ((int) wait);
        }

        midi.clear();
        if (n == 0)
            midi.addEvents (firstBlockMidi, 0, block, 0);
        const double blockStart = (double) frame / rate, blockEnd = (double) (frame + block) / rate;
        // With no events or zero length, nothing is added. Otherwise events are taken in order
        // until one falls at or after the block's end. At 48000 Hz with a block starting at 0 s,
        // an event at 0.005 s lands on sample 240.
        while (length > 0.0 && sequence.getNumEvents() > 0)
        {
            if (eventIndex >= sequence.getNumEvents())
            {
                eventIndex = 0;
                loopStart += length;
            }
            const auto& m = sequence.getEventPointer (eventIndex)->message;
            const double at = loopStart + m.getTimeStamp();
            if (at >= blockEnd)
                break;
            if (! m.isMetaEvent())
                midi.addEvent (m, juce::jlimit (0, block - 1, (int) ((at - blockStart) * rate)));
            ++eventIndex;
        }

        // Cleared, so the plug-in receives silence as input and no leftovers from the last block.
        buffer.clear();
        const auto cpuBefore = threadCpuNanoseconds();
        const auto before = std::chrono::steady_clock::now();
        plugin.processBlock (buffer, midi);
        const auto after = std::chrono::steady_clock::now();
        const auto cpuAfter = threadCpuNanoseconds();
        if ((size_t) n < nanoseconds.size())
        {
            nanoseconds[(size_t) n] = (juce::int64) std::chrono::duration_cast<std::chrono::nanoseconds> (after - before).count();
            cpuNanoseconds[(size_t) n] = cpuAfter - cpuBefore;
        }
        peak = juce::jmax (peak, buffer.getMagnitude (0, block));
        frame += block;
        // Stored after the timings and peak are written; the acquire loads in the getters pair
        // with this store.
        blocksRendered.store (n + 1, std::memory_order_release);
    }
    finished.store (true, std::memory_order_release);
}

} // namespace qtx::host
