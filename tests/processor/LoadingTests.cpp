// The end of a load as an open editor and the host see it, and host program
// choices, which the framework forwards only when they differ from the
// program the processor reports as current.

#include "processor/CQTVSettings.h"
#include "tests/processor/ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <system_error>
#include <thread>
#include <vector>

using namespace qtx::test;

namespace
{
struct LoadingTest : ProcessorFolderTest
{

    // What the framework's program parameter does with a host's choice.
    static void hostChooses (CQTV& p, int program)
    {
        if (program != p.getCurrentProgram())
            p.setCurrentProgram (program);
    }

    static bool settled (CQTV& p) { return ! p.loading.load() && p.loaderThread.getNumJobs() == 0; }
};

// Records what the completion tells the host, and whether the load was still
// flagged at that moment.
struct HostDisplayObserver : juce::AudioProcessorListener
{
    CQTV& processor;
    std::atomic<int> programChanges { 0 };
    std::atomic<bool> loadingWhenTold { false };

    explicit HostDisplayObserver (CQTV& p) : processor (p) { processor.addListener (this); }
    ~HostDisplayObserver() override { processor.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (! details.programChanged)
            return;
        if (processor.loading.load())
            loadingWhenTold = true;
        ++programChanges;
    }
};
} // namespace

TEST_F (LoadingTest, TheCompletionRunsAfterTheLoadAndNamesAFailedPath)
{
    writeInstrument (instruments.getChildFile ("a.qtx"), "A", "V");
    const auto good = root.getChildFile ("good.qtx");
    writeInstrument (good, "Good", "V");
    const auto broken = root.getChildFile ("broken.qtx");
    broken.replaceWithText ("NOPE, not an instrument");
    const auto missing = root.getChildFile ("missing.qtx");

    auto p = makeProcessor (root);
    ASSERT_TRUE (waitForLoad (*p));

    struct Box
    {
        juce::String title, text;
        bool loading;
    };
    std::vector<Box> boxes;
    // The fixtures carry no player layout: the editor's layout messages come
    // through the same hook and are not what this test looks at.
    p->messageBox = [&] (const juce::String& title, const juce::String& text) {
        if (text.startsWith ("Unable to load"))
            boxes.push_back ({ title, text, p->loading.load() });
    };
    std::unique_ptr<juce::AudioProcessorEditor> editor (p->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    ASSERT_EQ (p->getActiveEditor(), editor.get());
    HostDisplayObserver host (*p);

    const struct
    {
        juce::File file;
        bool loads;
    } cases[] = { { broken, false }, { good, true }, { missing, false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFileName());
        boxes.clear();
        const int changesBefore = host.programChanges;
        p->loadInstrument (-1, c.file.getFullPathName(), {}, false);
        // The completion runs on this (the message) thread while the job waits.
        ASSERT_TRUE (pumpUntil ([&] { return settled (*p) && (! boxes.empty() || host.programChanges > changesBefore); }));
        EXPECT_EQ (p->lastLoadSucceeded.load(), c.loads);
        if (c.loads)
        {
            EXPECT_TRUE (boxes.empty());
            EXPECT_EQ (host.programChanges, changesBefore + 1);
            EXPECT_FALSE (host.loadingWhenTold.load());
        }
        else
        {
            ASSERT_EQ (boxes.size(), 1u);
            EXPECT_EQ (boxes[0].title, "GLIMMER Velvora v1");
            EXPECT_EQ (boxes[0].text, "Unable to load this instrument: " + c.file.getFullPathName());
            EXPECT_FALSE (boxes[0].loading);
            EXPECT_EQ (host.programChanges, changesBefore); // the host is not told of a change
        }
    }
    editor.reset();
}

// A block the host renders once a load's instrument is in and the engine is
// free again plays as any later block does: it sounds, and its note reaches
// the engine rather than being dropped.
TEST_F (LoadingTest, ABlockRenderedAsSoonAsALoadIsPublishedPlaysItsNotes)
{
    writeInstrument (instruments.getChildFile ("a.qtx"), "A", "V");
    writeInstrument (instruments.getChildFile ("b.qtx"), "B", "V");
    auto p = makeProcessor (root);
    ASSERT_TRUE (waitForLoad (*p));
    p->prepareToPlay (44100.0, 512);

    std::atomic<bool> rendered { false }, suspended { false }, keyDown { false };
    std::atomic<float> peak { 0.0f };
    p->afterLoadPublished = [&] {
        // What the host's wrapper does with each block.
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
        const juce::ScopedLock lock (p->getCallbackLock());
        suspended = p->isSuspended();
        if (suspended)
            buffer.clear();
        else
            p->processBlock (buffer, midi);
        peak = buffer.getMagnitude (0, 512);
        keyDown = p->isKeyDown (1, 60);
        rendered = true;
    };
    p->setCurrentProgram (1);
    ASSERT_TRUE (pumpUntil ([&] { return rendered.load() && settled (*p); }));
    p->afterLoadPublished = nullptr;
    ASSERT_EQ (p->getCurrentInstrumentPath(), instruments.getChildFile ("b.qtx").getFullPathName());
    std::printf ("[ figures  ] block right after the load: %s, peak %.4f, note %s\n",
                 suspended.load() ? "suspended" : "rendered", (double) peak.load(), keyDown.load() ? "kept" : "dropped");
    EXPECT_FALSE (suspended.load());
    EXPECT_GT (peak.load(), 0.01f);
    EXPECT_TRUE (keyDown.load());
}

// A system out of threads: a scan, a program change or a restore whose load
// cannot start throws nothing into its caller and leaves no load flagged; it
// counts as failed, with the usual box in the open editor. Once a thread can
// be had again, a request loads.
TEST_F (LoadingTest, ALoadWhoseThreadCannotStartFailsWithoutThrowing)
{
    // Nothing listed yet: creating the processor starts no load, so no thread.
    auto p = makeProcessor (root);
    ASSERT_EQ (p->getNumPrograms(), 0);
    std::atomic<bool> refuse { true };
    p->loaderThread.startThread = [&refuse] (std::function<void()> body) {
        if (refuse.load())
            throw std::system_error (std::make_error_code (std::errc::resource_unavailable_try_again));
        return std::thread (std::move (body));
    };
    std::vector<juce::String> boxes;
    p->messageBox = [&boxes] (const juce::String&, const juce::String& text) {
        if (text.startsWith ("Unable to load"))
            boxes.push_back (text);
    };
    std::unique_ptr<juce::AudioProcessorEditor> editor (p->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);

    const auto a = instruments.getChildFile ("a.qtx");
    const auto b = instruments.getChildFile ("b.qtx");
    ASSERT_TRUE (writeInstrument (a, "A", "V"));
    ASSERT_TRUE (writeInstrument (b, "B", "V"));
    const auto restoreA = [&p, &a] {
        const auto path = a.getFullPathName().toStdString();
        p->setStateInformation (path.c_str(), (int) path.size() + 1);
    };
    const struct
    {
        const char* name;
        std::function<void()> request;
        juce::File file;
    } cases[] = {
        { "scan", [&] { p->scanInstrumentFolder (instruments.getFullPathName()); }, a },
        { "program change", [&] { p->setCurrentProgram (1); }, b },
        { "restore", restoreA, a },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        boxes.clear();
        EXPECT_NO_THROW (c.request());
        EXPECT_FALSE (p->loading.load());
        EXPECT_EQ (p->loaderThread.getNumJobs(), 0);
        EXPECT_FALSE (p->lastLoadSucceeded.load());
        ASSERT_TRUE (pumpUntil ([&] { return ! boxes.empty(); }));
        EXPECT_EQ (boxes, (std::vector<juce::String> { "Unable to load this instrument: " + c.file.getFullPathName() }));
    }
    EXPECT_TRUE (p->getCurrentInstrumentPath().isEmpty());

    refuse = false;
    restoreA();
    ASSERT_TRUE (pumpUntil ([&] { return settled (*p) && p->lastLoadSucceeded.load(); }));
    EXPECT_EQ (p->getCurrentInstrumentPath(), a.getFullPathName());
    EXPECT_EQ (p->engine.name, "A");
    editor.reset();
}

TEST_F (LoadingTest, ChoosingTheProgramAgainAfterAFailedLoadLoadsIt)
{
    writeInstrument (instruments.getChildFile ("a.qtx"), "A", "V");
    writeInstrument (instruments.getChildFile ("b.qtx"), "B", "V");
    auto p = makeProcessor (root);
    ASSERT_TRUE (waitForLoad (*p));
    ASSERT_EQ (p->getNumPrograms(), 2);
    EXPECT_EQ (p->getCurrentProgram(), 0);

    // Listed when scanned, unreadable when chosen: the engine is left empty.
    instruments.getChildFile ("b.qtx").replaceWithText ("NOPE, not an instrument");
    hostChooses (*p, 1);
    ASSERT_TRUE (pumpUntil ([&] { return settled (*p); }));
    EXPECT_FALSE (p->lastLoadSucceeded.load());
    EXPECT_EQ (p->engine.getGroupCount(), 0);
    EXPECT_EQ (p->getCurrentProgram(), 1); // what the host chose last

    hostChooses (*p, 0);
    ASSERT_TRUE (pumpUntil ([&] { return settled (*p) && p->lastLoadSucceeded.load(); }));
    EXPECT_EQ (p->engine.name, "A");
    EXPECT_EQ (p->engine.getGroupCount(), 1);
    EXPECT_EQ (p->currentInstrumentIndex, 0);
    EXPECT_EQ (p->getCurrentProgram(), 0);
}

TEST_F (LoadingTest, ChoosingBackDuringALoadEndsOnTheProgramChosenLast)
{
    for (auto name : { "a", "b", "c" })
        writeInstrument (instruments.getChildFile (juce::String (name) + ".qtx"), juce::String (name).toUpperCase().toStdString(), "V", 3);
    auto p = makeProcessor (root);
    ASSERT_TRUE (waitForLoad (*p));

    // Hold the engine as a long load would, so B's load is still going on
    // (or still queued) when the host goes back to A.
    HeldEngine held (*p);
    ASSERT_TRUE (held.holds());

    hostChooses (*p, 1);
    EXPECT_EQ (p->getCurrentProgram(), 1);
    hostChooses (*p, 0);
    EXPECT_EQ (p->getCurrentProgram(), 0);

    held.letGo();
    ASSERT_TRUE (pumpUntil ([&] { return settled (*p); }));
    EXPECT_TRUE (p->lastLoadSucceeded.load());
    EXPECT_EQ (p->engine.name, "A");
    EXPECT_EQ (p->getCurrentInstrumentPath(), instruments.getChildFile ("a.qtx").getFullPathName());
    EXPECT_EQ (p->currentInstrumentIndex, 0);
    EXPECT_EQ (p->getCurrentProgram(), 0);
}

TEST_F (LoadingTest, TheCurrentProgramFollowsTheLatestRequestAcrossScans)
{
    for (auto name : { "a", "b" })
        writeInstrument (instruments.getChildFile (juce::String (name) + ".qtx"), name, "V");
    auto p = makeProcessor (root);
    ASSERT_TRUE (waitForLoad (*p));

    hostChooses (*p, 1);
    ASSERT_TRUE (pumpUntil ([&] { return settled (*p) && p->currentInstrumentIndex == 1; }));
    EXPECT_EQ (p->getCurrentProgram(), 1);

    // b.qtx moves to the front of the new list; as the latest request it is
    // not loaded again, and the host sees it at its new position.
    instruments.getChildFile ("a.qtx").deleteFile();
    writeInstrument (instruments.getChildFile ("c.qtx"), "c", "V");
    p->scanInstrumentFolder (instruments.getFullPathName());
    EXPECT_TRUE (settled (*p));
    ASSERT_EQ (p->getNumPrograms(), 2);
    EXPECT_EQ (p->getProgramName (0), "b");
    EXPECT_EQ (p->getCurrentProgram(), 0);
}

// With an editor open, a load's completion waits for the message thread. A
// program change made there meanwhile must not wait for that job: the
// message thread keeps serving what is posted to it, and the instrument
// chosen last is the one that ends up loaded.
TEST_F (LoadingTest, ProgramChangesWithAnEditorOpenNeverWaitForTheLoader)
{
    const char* names[] = { "a", "b", "c" };
    for (auto name : names)
        writeInstrument (instruments.getChildFile (juce::String (name) + ".qtx"), name, "V", 2);
    auto p = makeProcessor (root);
    ASSERT_TRUE (waitForLoad (*p));
    // Boxes go to the hook: where a display exists a real one would wait
    // for a click inside the pumping below.
    int failedLoads = 0;
    p->messageBox = [&failedLoads] (const juce::String&, const juce::String& text) {
        if (text.startsWith ("Unable to load"))
            ++failedLoads;
    };
    std::unique_ptr<juce::AudioProcessorEditor> editor (p->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    ASSERT_TRUE (pumpUntil ([&] { return settled (*p); }));
    HostDisplayObserver host (*p);

    // A second thread posts a marker to the message thread as each change
    // begins and waits for it to be served: a change that blocks the
    // message thread keeps the marker waiting past the bound.
    constexpr int kChanges = 12;
    // Half the second the old wait for the running job took, and ample for
    // serving a completion and the marker on a loaded machine.
    constexpr int kServeBoundMs = 500;
    std::atomic<int> changing { -1 }, served { -1 }, late { 0 };
    std::atomic<bool> finished { false };
    std::thread watcher ([&] {
        for (int k = 0; k < kChanges; ++k)
        {
            while (changing.load() < k && ! finished.load())
                std::this_thread::yield();
            if (finished.load())
                return;
            juce::MessageManager::callAsync ([&served, k] { served = k; });
            const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) kServeBoundMs;
            while (served.load() < k && juce::Time::getMillisecondCounter() < deadline)
                juce::Thread::sleep (1);
            if (served.load() < k)
                ++late;
        }
    });
    // A failed assertion below returns early: the watcher still ends.
    struct JoinAtEnd
    {
        std::atomic<bool>& finished;
        std::thread& thread;
        ~JoinAtEnd()
        {
            finished = true;
            if (thread.joinable())
                thread.join();
        }
    } joinAtEnd { finished, watcher };

    double totalMs = 0.0, worstMs = 0.0;
    int program = 0, whileCompleting = 0;
    for (int k = 0; k < kChanges; ++k)
    {
        // The last job has ended its load and (as a rule) waits for this
        // thread to run its completion; nothing is pumped here meanwhile.
        const auto deadline = juce::Time::getMillisecondCounter() + 20000;
        while (p->loading.load() && juce::Time::getMillisecondCounter() < deadline)
            juce::Thread::sleep (1);
        if (p->loaderThread.getNumJobs() > 0)
            ++whileCompleting;

        program = (program + 1) % 3;
        changing = k;
        const auto start = juce::Time::getMillisecondCounterHiRes();
        hostChooses (*p, program);
        const auto took = juce::Time::getMillisecondCounterHiRes() - start;
        totalMs += took;
        worstMs = juce::jmax (worstMs, took);
        ASSERT_TRUE (pumpUntil ([&] { return served.load() >= k; }));
    }
    finished = true;
    watcher.join();
    std::printf ("program changes with an editor open: mean %.2f ms, worst %.2f ms, %d made while a completion waited\n",
                 totalMs / kChanges, worstMs, whileCompleting);
    EXPECT_GT (whileCompleting, 0);

    EXPECT_EQ (late.load(), 0);
    ASSERT_TRUE (pumpUntil ([&] { return settled (*p); }));
    EXPECT_TRUE (p->lastLoadSucceeded.load());
    EXPECT_EQ (failedLoads, 0);
    EXPECT_EQ (p->engine.name, names[program]);
    EXPECT_EQ (p->getCurrentInstrumentPath(), instruments.getChildFile (juce::String (names[program]) + ".qtx").getFullPathName());
    EXPECT_EQ (p->getCurrentProgram(), program);
    // No load runs twice: at most one completion per change.
    EXPECT_LE (host.programChanges.load(), kChanges);
    editor.reset();
}
