// The editor in real desktop windows (under a virtual display): the
// processor's own failure message box, and the editor closed and reopened
// while loads run and audio renders on other threads.

#include "editor/CQTVGUI.h"
#include "processor/CQTV.h"
#include "tests/editor/GuiSupport.h"
#include "tests/processor/ProcessorTestSupport.h"
#include "tests/support/DemoInstrument.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace qtx::test;

namespace
{
// Fixture for tests that need real windows; it adds window helpers to the processor folder
// fixture.
struct GuiEditorWindow : ProcessorFolderTest
{
    void SetUp() override
    {
        // The skip comes before the base SetUp, so no folder or processor is made when no display
        // can be opened.
        if (! haveDisplay())
            GTEST_SKIP() << "no display";
        ProcessorFolderTest::SetUp();
    }

    // Returns the first top-level window that is an AlertWindow, or null when there is none. Only
    // that first one is seen.
    static juce::AlertWindow* findAlertWindow()
    {
        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
            if (auto* alert = dynamic_cast<juce::AlertWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
                return alert;
        return nullptr;
    }

    // Loading counts as finished only when the loading flag is clear and the loader thread has no
    // queued job.
    static bool settled (CQTV& p) { return ! p.loading.load() && p.loaderThread.getNumJobs() == 0; }

    /** As the plug-in wrapper closes its view. */
    static void closeEditor (CQTV& p, std::unique_ptr<juce::AudioProcessorEditor>& editor)
    {
        // The processor is told while the editor still exists, and only then is the editor
        // destroyed. The tests then expect getActiveEditor and getOpenEditor to be null.
        p.editorBeingDeleted (editor.get());
        editor.reset();
    }

    static void showOnDesktop (juce::Component& c)
    {
        // A title bar and close button make the editor a real decorated desktop window, not an
        // embedded view.
        c.addToDesktop (juce::ComponentPeer::windowHasTitleBar | juce::ComponentPeer::windowHasCloseButton);
        c.setVisible (true);
    }
};
} // namespace

TEST_F (GuiEditorWindow, TheFailureMessageBoxIsFoundAndClosed)
{
    writeDemoInstruments (root);
    auto p = makeProcessor (root);
    ASSERT_TRUE (waitForLoad (*p));
    // With no messageBox callback set, a load failure is shown in an alert window that
    // findAlertWindow can see.
    ASSERT_FALSE (p->messageBox); // the framework's own box
    std::unique_ptr<juce::AudioProcessorEditor> editor (p->createEditorIfNeeded());
    showOnDesktop (*editor);
    // No box is open before the broken load, so any box found later comes from that load.
    ASSERT_EQ (findAlertWindow(), nullptr);

    const auto broken = root.getChildFile ("broken.qtx");
    broken.replaceWithText ("NOPE, not an instrument");
    p->loadInstrument (-1, broken.getFullPathName(), {}, false);

    juce::AlertWindow* box = nullptr;
    // The lambda stores the window it finds in box, so the later checks read the same window.
    ASSERT_TRUE (pumpUntil ([&] { return (box = findAlertWindow()) != nullptr; }, 10000));
    EXPECT_EQ (box->getName(), "GLIMMER Velvora v1");
    EXPECT_TRUE (box->isOnDesktop());
    EXPECT_EQ (box->getNumButtons(), 1);
    juce::StringArray buttons;
    for (auto* child : box->getChildren())
        if (auto* b = dynamic_cast<juce::TextButton*> (child))
            buttons.add (b->getButtonText());
    EXPECT_EQ (buttons, juce::StringArray ("OK"));
    // The editor keeps the instrument it showed.
    EXPECT_EQ (editor->getWidth(), kDemoPlayerWidth);

    // Closing the modal state with result 0 ends the box. The loop then waits until it has left
    // the desktop.
    box->exitModalState (0);
    ASSERT_TRUE (pumpUntil ([] { return findAlertWindow() == nullptr; }, 5000));
    closeEditor (*p, editor);
}

TEST_F (GuiEditorWindow, ClosedAndReopenedAHundredTimesWhileLoadingAndRendering)
{
    writeDemoInstruments (root);
    auto p = makeProcessor (root);
    ASSERT_TRUE (waitForLoad (*p));
    // Prepared before the audio thread starts, so processBlock runs at 44100 Hz in blocks of 256.
    p->prepareToPlay (44100.0, 256);
    std::atomic<int> boxes { 0 };
    // The counting callback replaces the alert window. The test expects zero calls, so no load
    // during the cycles may report a failure.
    p->messageBox = [&] (const juce::String&, const juce::String&) { ++boxes; };
    const juce::String paths[] = {
        instruments.getChildFile ("demo-embedded.qtx").getFullPathName(),
        instruments.getChildFile ("demo-external.qtx").getFullPathName(),
    };
    // Counted so that, at the end, every editor window is shown to have left the desktop.
    const int desktopBefore = juce::Desktop::getInstance().getNumComponents();

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 }, loadsRequested { 0 };
    // The host's audio thread: what the framework does around processBlock.
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (32, 256);
        juce::MidiBuffer midi;
        for (int n = 0; ! stop; ++n)
        {
            midi.clear();
            // A note every 8 blocks, with its off 4 blocks later. For example, n = 8 starts note
            // 56, and n = 12 stops 48 + 8 % 24 = 56.
            if (n % 8 == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 48 + n % 24, (juce::uint8) 100), 3);
            else if (n % 8 == 4)
                midi.addEvent (juce::MidiMessage::noteOff (1, 48 + (n - 4) % 24), 5);
            // Controller 7 comes at blocks 2, 18, 34 and so on, with value n % 128.
            if (n % 16 == 2)
                midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, n % 128), 1);
            {
                // The callback lock is held as a host would hold it. A suspended processor gets a
                // cleared buffer instead of processBlock.
                const juce::ScopedLock lock (p->getCallbackLock());
                if (p->isSuspended())
                    buffer.clear();
                else
                    p->processBlock (buffer, midi);
            }
            ++blocks;
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    });
    // The host's own thread, changing instruments all along.
    std::thread host ([&] {
        for (int n = 0; ! stop; ++n)
        {
            // Alternates between the two demo instruments, one request every 25 ms.
            p->loadInstrument (-1, paths[n % 2], {}, false);
            ++loadsRequested;
            std::this_thread::sleep_for (std::chrono::milliseconds (25));
        }
    });

    const auto started = juce::Time::getMillisecondCounter();
    int overlaysSeen = 0;
    for (int cycle = 0; cycle < 100; ++cycle)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (p->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        auto* gui = dynamic_cast<CQTVGUI*> (editor.get());
        ASSERT_NE (gui, nullptr);
        showOnDesktop (*editor);
        // Open for 10 to 50 ms of message loop, so closes land in every phase.
        const auto opened = juce::Time::getMillisecondCounter();
        // cycle % 5 gives open times of 10, 20, 30, 40 and 50 ms.
        pumpUntil ([&] { return juce::Time::getMillisecondCounter() - opened >= (juce::uint32) (10 + 10 * (cycle % 5)); });
        // Only counted for the printed figures; no assertion depends on it.
        if (gui->getLoadingOverlay()->isShowing())
            ++overlaysSeen;
        closeEditor (*p, editor);
        EXPECT_EQ (p->getActiveEditor(), nullptr);
        EXPECT_EQ (p->getOpenEditor(), nullptr);
    }
    stop = true;
    audio.join();
    host.join();
    // Both threads are joined first, so the loads they queued can only drain before the results
    // are read.
    ASSERT_TRUE (pumpUntil ([&] { return settled (*p); }, 20000));

    std::printf ("[ figures  ] 100 editor cycles in %u ms, %d audio blocks, %d load requests, overlay seen %d times\n",
                 juce::Time::getMillisecondCounter() - started, blocks.load(), loadsRequested.load(), overlaysSeen);
    EXPECT_GT (blocks.load(), 0);
    EXPECT_EQ (boxes.load(), 0);
    EXPECT_TRUE (p->lastLoadSucceeded.load());
    EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), desktopBefore);
    EXPECT_FALSE (p->isEditorOpen());

    // A last editor still works: it shows the instrument that loaded last.
    std::unique_ptr<juce::AudioProcessorEditor> editor (p->createEditorIfNeeded());
    showOnDesktop (*editor);
    // The width reaches the demo player's width once the last loaded instrument is shown.
    ASSERT_TRUE (pumpUntil ([&] { return editor->getWidth() == kDemoPlayerWidth; }, 5000));
    closeEditor (*p, editor);
    // The processor is destroyed only after its last editor has been closed.
    p.reset();
}
