/*
 * Runs two instances of one bundle side by side, their editors embedded in host windows that share
 * one SharedRunLoop. AudioPlayer plays notes into one instance on its own thread; the other
 * instance is then deleted. The report says whether the staying editor's picture on screen still
 * changes, and how many descriptors are registered before and after. OpenEditor pairs each view
 * with its window and tears both down in order, while pictureChanges captures the editor's area
 * repeatedly as runLoops keeps the loop and host messages going.
 */
#include "tools/host/SharedRunLoopCheck.h"

#include "platform/screen/NativeScreen.h"
#include "tools/host/ScreenCapture.h"
#include "tools/host/SharedRunLoop.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace qtx::host
{
namespace
{
using namespace Steinberg;

constexpr double kRate = 44100.0;
constexpr int kBlock = 512;

// Renders the instance's audio in real time on a thread of its own, as a
// host's audio thread does, with notes that make its meters move.
class AudioPlayer
{
public:
    // A failed query leaves processor null, so start returns false.
    explicit AudioPlayer (Vst3Instance& instance) : component (*instance.component)
    {
        if (component.queryInterface (Vst::IAudioProcessor::iid, (void**) &processor) != kResultOk)
            processor = nullptr;
    }
    ~AudioPlayer() { stop(); }

    bool start()
    {
        if (processor == nullptr)
            return false;
        // Realtime, 32-bit float, 512-sample blocks at 44100 Hz; setupProcessing has to come
        // before setActive.
        Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, kBlock, kRate };
        if (processor->setupProcessing (setup) != kResultOk)
            return false;
        // Only the first event input bus and the first audio output bus are activated, before the
        // outputs are made and the component is activated.
        component.activateBus (Vst::kEvent, Vst::kInput, 0, true);
        component.activateBus (Vst::kAudio, Vst::kOutput, 0, true);
        outputs = std::make_unique<Vst3Outputs> (component, kBlock);
        if (component.setActive (true) != kResultOk)
            return false;
        active = true;
        processor->setProcessing (true);
        // Note-on and note-off are 11025 samples apart, so at most one event falls in a 512-sample
        // block; reserving now keeps push_back in run from allocating on the audio thread.
        notes.events.reserve (4);
        thread = std::thread ([this] { run(); });
        return true;
    }

    // Can run more than once, since the destructor calls it again after an explicit stop; each
    // step checks whether it still has work.
    void stop()
    {
        stopping.store (true);
        if (thread.joinable())
            thread.join();
        if (active)
        {
            // Undoes start in reverse: processing off, then deactivation, then release of the
            // reference the query added.
            processor->setProcessing (false);
            component.setActive (false);
            active = false;
        }
        if (processor != nullptr)
        {
            processor->release();
            processor = nullptr;
        }
    }

private:
    void run()
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        // period is 22050 samples, half a second; held is 11025.
        const int period = (int) (kRate / 2), held = period / 2;
        for (juce::int64 frame = 0; ! stopping.load(); frame += kBlock)
        {
            // Block frame is due at start plus its time in milliseconds, so frame 44100 is due
            // 1000 ms in. The thread sleeps only when more than 1 ms early; otherwise it processes
            // at once to catch up.
            const double wait = start + 1000.0 * (double) frame / kRate - juce::Time::getMillisecondCounterHiRes();
            if (wait > 1.0)
                juce::Thread::sleep ((int) wait);
            notes.events.clear();
            for (int offset = 0; offset < kBlock; ++offset)
            {
                // A note-on falls where the stream position is a multiple of period, and its
                // note-off held samples later. The block starting at 22016 gets a note-on at
                // offset 34.
                const auto position = (frame + offset) % period;
                if (position != 0 && position != held)
                    continue;
                Vst::Event e {};
                e.sampleOffset = offset;
                if (position == 0)
                {
                    e.type = Vst::Event::kNoteOnEvent;
                    // Channel 0, pitch 60, velocity 0.9, note id -1.
                    e.noteOn = { 0, 60, 0.0f, 0.9f, 0, -1 };
                }
                else
                {
                    e.type = Vst::Event::kNoteOffEvent;
                    e.noteOff = { 0, 60, 0.0f, -1, 0.0f };
                }
                notes.events.push_back (e);
            }
            outputs->process (*processor, Vst::kRealtime, notes);
        }
    }

    Vst::IComponent& component;
    Vst::IAudioProcessor* processor = nullptr;
    std::unique_ptr<Vst3Outputs> outputs;
    // A note every half second, held for a quarter.
    Vst3EventList notes;
    bool active = false;
    std::atomic<bool> stopping { false };
    std::thread thread;
};

// An open editor: the instance's view inside a window of the host.
struct OpenEditor
{
    IPlugView* view = nullptr;
    std::unique_ptr<ParentWindow> window;

    void close()
    {
        // removed comes before setFrame(nullptr) and release, and the window is destroyed only
        // after the view has left it; a second close does nothing.
        if (view != nullptr)
        {
            view->removed();
            view->setFrame (nullptr);
            view->release();
            view = nullptr;
        }
        window.reset();
    }
};

bool samePicture (const juce::Image& a, const juce::Image& b)
{
    // Different bounds, including a null image against a valid one, count as different pictures.
    if (a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

// Whether the picture of an area changes, looked at while the loops run.
bool pictureChanges (SharedRunLoop& loop, juce::Rectangle<int> area, int timeoutMs)
{
    const auto first = captureScreenArea (area.getX(), area.getY(), area.getWidth(), area.getHeight());
    // A null capture, as when the screen cannot be read, reports no change.
    if (! first.isValid())
        return false;
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (juce::Time::getMillisecondCounter() < deadline)
    {
        // The loops run between captures so the editor's timers and descriptors get their turn to
        // draw.
        runLoops (loop, 50);
        if (! samePicture (first, captureScreenArea (area.getX(), area.getY(), area.getWidth(), area.getHeight())))
            return true;
    }
    return false;
}
} // namespace

SharedRunLoopReport checkSharedRunLoop (const juce::File& bundle, bool deleteFirst, int timeoutMs)
{
    SharedRunLoopReport report;
    Vst3Module module (bundle);
    if (module.getError().isNotEmpty())
    {
        report.error = module.getError();
        return report;
    }
    Vst3HostApplication hostApplication;
    std::unique_ptr<Vst3Instance> instances[2];
    // Both instances share one module and one host application; the first failure ends the check
    // with its error.
    for (auto& instance : instances)
    {
        instance = std::make_unique<Vst3Instance> (module, hostApplication);
        if (instance->getError().isNotEmpty())
        {
            report.error = instance->getError();
            return report;
        }
    }
    // Both show their player, not the loading overlay.
    const auto loadDeadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    // One deadline covers both instances. The check waits until each reports an instrument path,
    // then goes on either way.
    for (auto& instance : instances)
        while (vst3InstrumentPath (*instance->component).isEmpty() && juce::Time::getMillisecondCounter() < loadDeadline)
            juce::Thread::sleep (10);

    OpenEditor editors[2];
    // A resize request resizes the window of the editor that owns the requesting view; a view
    // without a window yet is ignored.
    SharedRunLoop loop ([&editors] (IPlugView* view, juce::Rectangle<int> size) {
        for (auto& e : editors)
            if (e.view == view && e.window != nullptr)
                e.window->setSize (size.getWidth(), size.getHeight());
    });
    qtx::platform::screen::keepWindowSystemErrorsNonFatal();
    int top = 20;
    for (int i = 0; i < 2; ++i)
    {
        auto& e = editors[i];
        e.view = instances[i]->controller->createView (Vst::ViewType::kEditor);
        ViewRect size;
        if (e.view == nullptr || e.view->getSize (&size) != kResultTrue)
        {
            report.error = "the plug-in created no view";
            // break leaves the editors opened so far to the cleanup at the end.
            break;
        }
        e.window = std::make_unique<ParentWindow> (juce::Rectangle<int> (20, top, size.getWidth(), size.getHeight()));
        // Windows are stacked 20 px apart: with a 300 px tall first view, the second window's top
        // is at 340.
        top += size.getHeight() + 20;
        // Lets the new window's messages go through before the view gets its frame and is attached
        // to the window's X11 handle.
        runLoops (loop, 20);
        e.view->setFrame (&loop);
        if (e.view->attached (e.window->getWindowHandle(), kPlatformTypeX11EmbedWindowID) != kResultTrue)
        {
            report.error = "the view refused the host's window";
            break;
        }
        qtx::platform::screen::keepWindowSystemErrorsNonFatal();
    }

    // deleteFirst true deletes instance 0 and keeps 1; false does the reverse.
    const int gone = deleteFirst ? 0 : 1, staying = 1 - gone;
    if (report.error.isEmpty())
    {
        AudioPlayer audio (*instances[staying]);
        if (! audio.start())
        {
            report.error = "the plug-in does not process";
        }
        else
        {
            runLoops (loop, 200);
            report.stayingArea = editors[staying].window->getScreenBounds();
            report.drewBefore = pictureChanges (loop, report.stayingArea, timeoutMs);
            report.descriptorsWithBoth = loop.getRegisteredDescriptorCount();

            // The other instance goes, its editor first, as a host deletes it.
            editors[gone].close();
            // The editor is closed before the instance is reset, so descriptorsAfter shows what
            // the shared loop still holds once both are gone.
            instances[gone].reset();
            runLoops (loop, 100);
            report.descriptorsAfter = loop.getRegisteredDescriptorCount();
            report.drewAfter = pictureChanges (loop, report.stayingArea, timeoutMs);
            audio.stop();
        }
    }
    // Reached with the player already destroyed. Every editor closes (closing the deleted one
    // again does nothing), the loop runs 50 ms more, and the instances go last.
    for (auto& e : editors)
        e.close();
    runLoops (loop, 50);
    for (auto& instance : instances)
        instance.reset();
    return report;
}

} // namespace qtx::host
