// The editor window on a real processor with fixture instrument folders,
// without a display: what it shows when constructed (no instruments, a load
// running, nothing loaded, a failed last load), the loading overlay and its
// delay from the request on any thread, the rebuild after a load, the meter
// tick, the refresh skipped during a load, and pictures of each state.

#include "editor/CQTVGUI.h"
#include "editor/player/ControlIds.h"
#include "engine/io/InstrumentFile.h"
#include "processor/CQTV.h"
#include "tests/editor/Snapshot.h"
#include "tests/processor/ProcessorTestSupport.h"
#include "tests/support/DemoInstrument.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

using namespace qtx::test;

namespace
{
// Reads the millisecond counter; elapsed times are taken by unsigned subtraction from an earlier
// reading, so they stay correct if the 32-bit counter wraps between the two readings.
juce::uint32 now() { return juce::Time::getMillisecondCounter(); }

/** A small playable instrument whose player layout is the given text. */
bool writeInstrumentWithLayout (const juce::File& file, const std::string& name, const std::string& layout,
                                int version = 200)
{
    // Fills a fixture instrument with the given name and layout text and a fixed colour; version
    // defaults to 200, which loads, while writeUnloadable passes 100 to get a file that is listed
    // but refused.
    FixtureInstrument instrument;
    instrument.name = name;
    instrument.layout = layout;
    instrument.version = version;
    instrument.colour = 0xFF884422u;
    return writeInstrument (file, instrument);
}

/** Listed by a scan (any version is), but too old to load. */
void writeUnloadable (const juce::File& file)
{
    // A failed write returns only from this helper, since gtest's fatal assertions leave just the
    // enclosing function.
    ASSERT_TRUE (writeInstrumentWithLayout (file, "Broken", "<player width=\"300\" height=\"200\"/>", 100));
}

// Owns the processor and the editor built over the folders the base provides; gui is a non-owning
// typed view of editor, and messages collects every message box the processor raises.
struct EditorWindowTest : ProcessorFolderTest
{
    std::unique_ptr<CQTV> processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    CQTVGUI* gui = nullptr;
    // Each entry is "title: text", so a test can count the boxes and check their title without any
    // window being shown.
    juce::StringArray messages;

    void makeProcessor()
    {
        processor = qtx::test::makeProcessor (root);
        // Replaces the processor's message box so errors are recorded rather than shown.
        processor->messageBox = [this] (const juce::String& title, const juce::String& text) {
            messages.add (title + ": " + text);
        };
    }

    void openEditor()
    {
        // The unique_ptr takes ownership of the returned editor, and gui stays valid only while
        // editor holds it.
        editor.reset (processor->createEditorIfNeeded());
        gui = dynamic_cast<CQTVGUI*> (editor.get());
        ASSERT_NE (gui, nullptr);
    }

    // Tells the processor its editor is going before deleting it, so the processor no longer
    // points at a destroyed editor.
    void closeEditor()
    {
        // As the plug-in wrapper does before it deletes the editor.
        if (editor != nullptr)
            processor->editorBeingDeleted (editor.get());
        editor.reset();
        gui = nullptr;
    }

    void TearDown() override
    {
        // The editor goes first so nothing calls back into it; then the test waits up to 20 s for
        // any load to end and the loader queue to empty before the processor is destroyed.
        closeEditor();
        if (processor != nullptr)
            pumpUntil ([this] { return ! processor->loading.load() && processor->loaderThread.getNumJobs() == 0; }, 20000);
        processor.reset();
        ProcessorFolderTest::TearDown();
    }

    juce::String demoPath (bool embedded) const
    {
        // Paths of the two demonstration files, one with embedded data and one with external data.
        return instruments.getChildFile (embedded ? "demo-embedded.qtx" : "demo-external.qtx").getFullPathName();
    }

    /** The demonstration file that is not the current instrument. */
    juce::String otherDemo() const
    {
        // Picks whichever demonstration file is not current, so a load of it is always a real
        // switch: with demo-embedded current it returns demo-external, and the reverse.
        return processor->getCurrentInstrumentPath() == demoPath (true) ? demoPath (false) : demoPath (true);
    }

    bool overlayShown() const
    {
        // The overlay object always exists, but it only counts as shown while it is a child of the
        // editor and visible.
        auto* overlay = gui->getLoadingOverlay();
        return overlay->getParentComponent() == gui && overlay->isVisible();
    }

    bool settled() const
    {
        // A load counts as finished only when the loading flag is clear and no loader job is
        // queued.
        return ! processor->loading.load() && processor->loaderThread.getNumJobs() == 0;
    }

    RLevelMeter* meterWithId (int id) const
    {
        // Linear search by the control id property; null when no meter carries that id.
        for (auto* m : gui->getPlayer()->meters)
            if (m->getProperties()[ControlProperty::controlId] == juce::var (id))
                return m;
        return nullptr;
    }

    juce::Slider* knobWithId (int id) const
    {
        // Same search over the player's knobs.
        for (auto* k : gui->getPlayer()->knobs)
            if (k->getProperties()[ControlProperty::controlId] == juce::var (id))
                return k;
        return nullptr;
    }
};
} // namespace

TEST_F (EditorWindowTest, EmptyListShowsThePanelOverAHiddenPlayer)
{
    makeProcessor();
    ASSERT_TRUE (processor->instrumentFiles.isEmpty());
    openEditor();

    // With nothing to show, the editor keeps its default 600 by 250 size.
    EXPECT_EQ (gui->getBounds(), juce::Rectangle<int> (0, 0, 600, 250));
    auto* panel = gui->getNoInstrumentsPanel();
    ASSERT_NE (panel, nullptr);
    EXPECT_TRUE (panel->isVisible());
    EXPECT_EQ (panel->getBounds(), juce::Rectangle<int> (0, 0, 600, 250));
    // Above the player window, which is hidden.
    EXPECT_GT (gui->getIndexOfChildComponent (panel), gui->getIndexOfChildComponent (gui->getPlayer()));
    EXPECT_FALSE (gui->getPlayer()->isVisible());

    ASSERT_EQ (panel->getNumChildComponents(), 2);
    auto* label = dynamic_cast<juce::Label*> (panel->getChildComponent (0));
    ASSERT_NE (label, nullptr);
    EXPECT_EQ (label->getText(), "Cannot find any instruments.");
    EXPECT_EQ (label->getName(), "");
    EXPECT_EQ (label->getJustificationType(), juce::Justification (juce::Justification::centred));
    EXPECT_EQ (label->getBounds(), juce::Rectangle<int> (0, 0, 600, 190));
    EXPECT_TRUE (label->isVisible());
    auto* button = dynamic_cast<juce::TextButton*> (panel->getChildComponent (1));
    ASSERT_NE (button, nullptr);
    EXPECT_EQ (button->getButtonText(), "Choose folder...");
    // The x of 225 is (600 − 150) / 2, which centres the 150-wide button in the 600-wide panel.
    EXPECT_EQ (button->getBounds(), juce::Rectangle<int> (225, 110, 150, 30));
    EXPECT_TRUE (button->isVisible());

    // No load runs: the overlay exists but is no child; nothing to meter.
    ASSERT_NE (gui->getLoadingOverlay(), nullptr);
    EXPECT_EQ (gui->getLoadingOverlay()->getParentComponent(), nullptr);
    EXPECT_FALSE (gui->isTimerRunning (CQTVGUI::meterTimerId));

    const auto image = paintToImage (*gui);
    // Pixels just inside two opposite corners show the editor's own background, with nothing
    // painted there.
    EXPECT_PIXEL (image, 3, 3, juce::Colour (CQTVGUI::kBackgroundColour));
    EXPECT_PIXEL (image, 596, 246, juce::Colour (CQTVGUI::kBackgroundColour));
    EXPECT_TRUE (writeSnapshot (image, "editor-no-instruments"));
}

TEST_F (EditorWindowTest, NothingLoadedGivesAPlainEditorAndNoRetry)
{
    // Listed, but the first load failed: nothing ever loaded.
    writeUnloadable (instruments.getChildFile ("broken.qtx"));
    makeProcessor();
    ASSERT_EQ (processor->instrumentFiles.size(), 1);
    // Waits for the first load attempt, made when the processor is built, to end.
    ASSERT_TRUE (pumpUntil ([this] { return settled(); }));
    ASSERT_FALSE (processor->lastLoadSucceeded.load());
    ASSERT_TRUE (processor->getCurrentInstrumentPath().isEmpty());

    openEditor();
    // The retry names the current path, which is empty: no request.
    EXPECT_FALSE (processor->loading.load());
    EXPECT_EQ (processor->loaderThread.getNumJobs(), 0);
    EXPECT_EQ (gui->getBounds(), juce::Rectangle<int> (0, 0, 600, 250));
    EXPECT_EQ (gui->getNoInstrumentsPanel(), nullptr);
    // The player window gets no controls because no layout was ever loaded.
    EXPECT_EQ (gui->getPlayer()->getNumChildComponents(), 0);
    EXPECT_FALSE (gui->isTimerRunning (CQTVGUI::meterTimerId));
    EXPECT_EQ (gui->getLoadingOverlay()->getParentComponent(), nullptr);
    const auto image = paintToImage (*gui);
    EXPECT_PIXEL (image, 300, 125, juce::Colour (CQTVGUI::kBackgroundColour));
}

TEST_F (EditorWindowTest, AFailedLastLoadIsRetriedOnConstruction)
{
    writeInstrumentWithLayout (instruments.getChildFile ("a.qtx"), "A", "<player width=\"320\" height=\"160\"/>");
    writeUnloadable (instruments.getChildFile ("b.qtx"));
    makeProcessor();
    // The first file in the list, a.qtx, is loaded and becomes the path to keep.
    ASSERT_TRUE (waitForLoad (*processor));
    const auto good = processor->getCurrentInstrumentPath();

    // Fails with no editor open: silent, and the path stays the good one.
    processor->loadInstrument (1, {}, {}, false);
    ASSERT_TRUE (pumpUntil ([this] { return settled(); }));
    ASSERT_FALSE (processor->lastLoadSucceeded.load());
    ASSERT_EQ (processor->getCurrentInstrumentPath(), good);
    // The program number follows the request even though the load failed, while the path keeps the
    // good file.
    EXPECT_EQ (processor->getCurrentProgram(), 1);
    EXPECT_TRUE (messages.isEmpty());

    openEditor();
    // A request may wait for a running load, so it is made from the message
    // loop right after the constructor, not inside it.
    EXPECT_EQ (processor->getCurrentProgram(), 1);
    // The retry reloads the current path, a.qtx, which is index 0, so the program number returning
    // to 0 shows the retry ran.
    ASSERT_TRUE (pumpUntil ([this] { return processor->getCurrentProgram() == 0; }));
    ASSERT_TRUE (pumpUntil ([this] { return settled() && processor->lastLoadSucceeded.load(); }));
    EXPECT_EQ (processor->engine.name, "A");
    EXPECT_EQ (processor->getCurrentInstrumentPath(), good);
    // The editor then takes the 320 by 160 size from a.qtx's player layout.
    ASSERT_TRUE (pumpUntil ([this] { return gui->getWidth() == 320; }));
    EXPECT_EQ (gui->getHeight(), 160);
    EXPECT_FALSE (overlayShown());
}

TEST_F (EditorWindowTest, OpeningDuringALoadShowsTheOverlayAtOnce)
{
    writeDemoInstruments (root);
    makeProcessor();
    ASSERT_TRUE (waitForLoad (*processor));
    const auto path = otherDemo();
    std::string vendor;
    const auto colour = readInstrumentSummary (path.toStdString(), vendor, true);

    // Holds the engine so the requested load cannot complete until letGo, keeping the processor in
    // its loading state for the checks.
    HeldEngine held (*processor);
    ASSERT_TRUE (held.holds());
    processor->loadInstrument (-1, path, {}, false);
    ASSERT_TRUE (processor->loading.load());

    openEditor();
    const juce::Rectangle<int> demoSize (0, 0, kDemoPlayerWidth, kDemoPlayerHeight);
    // Even before the load completes, the editor has the demonstration player's size.
    EXPECT_EQ (gui->getBounds(), demoSize);
    EXPECT_TRUE (overlayShown());
    EXPECT_EQ (gui->getLoadingOverlay()->getBounds(), demoSize);
    // The overlay is the last child, so it is painted over everything else.
    EXPECT_EQ (gui->getChildComponent (gui->getNumChildComponents() - 1), gui->getLoadingOverlay());
    EXPECT_EQ (gui->getLoadingOverlay()->getBackgroundColour(), juce::Colour (colour));
    // No meter timer runs while a load is under way; it starts once the load completes.
    EXPECT_FALSE (gui->isTimerRunning (CQTVGUI::meterTimerId));
    EXPECT_TRUE (writeSnapshot (paintToImage (*gui), "editor-loading-overlay"));

    held.letGo();
    ASSERT_TRUE (pumpUntil ([this] { return settled() && ! overlayShown() && gui->getWidth() == kDemoPlayerWidth; }));
    EXPECT_EQ (gui->getHeight(), kDemoPlayerHeight);
    EXPECT_EQ (processor->getCurrentInstrumentPath(), path);
    EXPECT_TRUE (gui->isTimerRunning (CQTVGUI::meterTimerId));
}

TEST_F (EditorWindowTest, TheOverlayShowsOneSecondAfterTheRequestFromAnyThread)
{
    writeDemoInstruments (root);
    makeProcessor();
    ASSERT_TRUE (waitForLoad (*processor));
    openEditor();

    for (const bool fromOtherThread : { false, true })
    {
        SCOPED_TRACE (fromOtherThread ? "requested on another thread" : "requested on the message thread");
        const auto path = otherDemo();
        std::string vendor;
        const auto colour = juce::Colour (readInstrumentSummary (path.toStdString(), vendor, true));
        // Black marks the overlay colour as stale, so the test can see when the request's
        // instrument colour arrives.
        gui->setLoadingColour (juce::Colours::black);

        HeldEngine held (*processor);
        ASSERT_TRUE (held.holds());
        const auto requested = now();
        if (fromOtherThread)
        {
            // The host thread requests the load and is joined before checking; the editor sees
            // nothing at once, and the colour and timer arrive only once the message loop runs.
            std::thread host ([&] { processor->loadInstrument (-1, path, {}, false); });
            host.join();
            // Nothing reached the editor from that thread.
            EXPECT_EQ (gui->getLoadingOverlay()->getBackgroundColour(), juce::Colours::black);
            EXPECT_FALSE (gui->isTimerRunning (CQTVGUI::loadingTimerId));
            ASSERT_TRUE (pumpUntil ([this] { return gui->isTimerRunning (CQTVGUI::loadingTimerId); }));
        }
        else
        {
            processor->loadInstrument (-1, path, {}, false);
            // Requested on the message thread, the overlay timer starts within the call itself.
            EXPECT_TRUE (gui->isTimerRunning (CQTVGUI::loadingTimerId));
        }
        EXPECT_EQ (gui->getLoadingOverlay()->getBackgroundColour(), colour);
        ASSERT_TRUE (processor->loading.load());

        // Well before the delay: not shown.
        pumpUntil ([&] { return now() - requested >= 500; });
        EXPECT_FALSE (overlayShown());

        // Allows up to 5 s for the overlay to appear, then checks it did not appear before the
        // delay.
        ASSERT_TRUE (pumpUntil ([this] { return overlayShown(); }, 5000));
        EXPECT_GE ((int) (now() - requested), CQTVGUI::kLoadingOverlayDelayMs);
        EXPECT_EQ (gui->getLoadingOverlay()->getBounds(), gui->getLocalBounds());
        // The loading timer fires once and then stops.
        EXPECT_FALSE (gui->isTimerRunning (CQTVGUI::loadingTimerId)); // one shot

        held.letGo();
        // Waits for the switch to finish and the overlay to go, so the next pass's otherDemo picks
        // the other file.
        ASSERT_TRUE (pumpUntil ([&] { return settled() && ! overlayShown() && processor->getCurrentInstrumentPath() == path; }));
        EXPECT_EQ (gui->getBounds(), juce::Rectangle<int> (0, 0, kDemoPlayerWidth, kDemoPlayerHeight));
    }
}

TEST_F (EditorWindowTest, ALoadThatEndsSoonerNeverShowsTheOverlay)
{
    const std::string layout = "<player width=\"300\" height=\"200\"/>";
    writeInstrumentWithLayout (instruments.getChildFile ("a.qtx"), "A", layout);
    writeInstrumentWithLayout (instruments.getChildFile ("b.qtx"), "B", layout);
    writeInstrumentWithLayout (instruments.getChildFile ("c.qtx"), "C", layout);
    makeProcessor();
    ASSERT_TRUE (waitForLoad (*processor));
    openEditor();

    const struct
    {
        int index;
        bool fromOtherThread;
    } cases[] = { { 1, false }, { 2, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fromOtherThread ? "requested on another thread" : "requested on the message thread");
        const auto requested = now();
        if (c.fromOtherThread)
            std::thread ([&] { processor->loadInstrument (c.index, {}, {}, false); }).join();
        else
            processor->loadInstrument (c.index, {}, {}, false);
        ASSERT_TRUE (pumpUntil ([this] { return settled(); }));
        // A load this slow comes near the overlay delay, so the check below would prove nothing
        // and the case is skipped.
        if (now() - requested >= 900)
            GTEST_SKIP() << "the small load took " << (now() - requested) << " ms on this machine";

        // Past the moment the timer would have fired, and every signal taken.
        pumpUntil ([&] { return now() - requested >= CQTVGUI::kLoadingOverlayDelayMs + 4 * CQTVGUI::kSignalPeriodMs; });
        EXPECT_FALSE (overlayShown());
        EXPECT_FALSE (gui->isTimerRunning (CQTVGUI::loadingTimerId));
        EXPECT_EQ (processor->currentInstrumentIndex.load(), c.index);
    }
}

TEST_F (EditorWindowTest, AfterALoadTheEditorTakesThePlayersSizeAndZeroesThePeaksEveryTick)
{
    // The demonstration layout has meters; the second one has none.
    writeDemoInstruments (root);
    // Written to root, not the instruments folder, and loaded below by its full path.
    writeInstrumentWithLayout (root.getChildFile ("bare.qtx"), "Bare", "<player width=\"310\" height=\"170\"/>");
    makeProcessor();
    ASSERT_TRUE (waitForLoad (*processor));
    openEditor();

    for (const bool withMeters : { true, false })
    {
        SCOPED_TRACE (withMeters ? "demonstration layout" : "layout without meters");
        if (! withMeters)
        {
            processor->loadInstrument (-1, root.getChildFile ("bare.qtx").getFullPathName(), {}, false);
            // Waits for both the load and the editor's rebuild to the bare layout's 310 width.
            ASSERT_TRUE (pumpUntil ([this] { return settled() && gui->getWidth() == 310; }));
        }
        auto* player = gui->getPlayer();
        EXPECT_TRUE (player->isVisible());
        // The editor's bounds always match the player's size, whatever the layout.
        EXPECT_EQ (gui->getBounds(), juce::Rectangle<int> (0, 0, player->getWidth(), player->getHeight()));
        EXPECT_EQ (gui->getWidth(), withMeters ? kDemoPlayerWidth : 310);
        EXPECT_EQ (gui->getHeight(), withMeters ? kDemoPlayerHeight : 170);
        EXPECT_FALSE (gui->isResizable());
        EXPECT_TRUE (gui->isTimerRunning (CQTVGUI::meterTimerId));
        EXPECT_EQ (player->meters.isEmpty(), ! withMeters);

        auto* meter = withMeters ? meterWithId (1) : nullptr;
        // Decays the meter below its floor so any later rise comes only from the ticks.
        if (meter != nullptr)
            while (meter->getLevelDb() >= meter->getFloorDb())
                meter->decay();

        // Two ticks in a row: each takes every entry back to 0.
        for (int tick = 0; tick < 2; ++tick)
        {
            for (auto& entry : processor->peakLevels)
                entry = 0.5f;
            ASSERT_TRUE (pumpUntil ([this] {
                for (auto& entry : processor->peakLevels)
                    if (entry.load() != 0.0f)
                        return false;
                return true;
            }, 5000));
        }
        if (withMeters)
        {
            ASSERT_NE (meter, nullptr);
            // Raised to 20 log10 (0.5) = -6.02 dB, then falling by 1 dB a tick.
            EXPECT_GT (meter->getLevelDb(), -20.0f);
            EXPECT_LE (meter->getLevelDb(), -6.0f);
        }
    }
}

TEST_F (EditorWindowTest, TheMeterTickShowsItsEntryAndSilenceOutsideTheRange)
{
    std::string layout = "<player width=\"300\" height=\"200\">";
    // Meter ids 0, 1, 33, 34 and 35 sit at x = 10 + id × 5, so id 35 lands at 185, inside the
    // 300-wide player; each id goes in attribute 2, which meterWithId then finds as the control
    // id.
    for (const int id : { 0, 1, 33, 34, 35 })
        layout += "<meter x=\"" + std::to_string (10 + id * 5) + "\" y=\"10\" width=\"4\" height=\"60\" 2=\""
                  + std::to_string (id) + "\"/>";
    layout += "</player>";
    writeInstrumentWithLayout (instruments.getChildFile ("meters.qtx"), "Meters", layout);
    makeProcessor();
    ASSERT_TRUE (waitForLoad (*processor));
    openEditor();
    ASSERT_EQ (gui->getPlayer()->meters.size(), 5);

    // With the timer stopped, only the explicit updateMeters call below moves meters or clears
    // entries.
    gui->stopTimer (CQTVGUI::meterTimerId);
    for (auto* m : gui->getPlayer()->meters)
        while (m->getLevelDb() >= m->getFloorDb())
            m->decay();
    // The floor reading after decay, against which untouched meters are compared.
    const float quiet = meterWithId (0)->getLevelDb();

    // Every entry is set to full scale so that a meter reading a wrong entry would jump visibly.
    for (auto& entry : processor->peakLevels)
        entry = 1.0f;
    // Meter id n reads entry n − 1: entries 0, 32 and 33 feed ids 1, 33 and 34.
    processor->peakLevels[0] = 0.25f;
    processor->peakLevels[32] = 0.9f;
    processor->peakLevels[33] = 0.5f;
    gui->updateMeters();

    // 20 log10 (0.25) ≈ −12.04 dB, 20 log10 (0.9) ≈ −0.92 dB and 20 log10 (0.5) ≈ −6.02 dB.
    EXPECT_NEAR (meterWithId (1)->getLevelDb(), 20.0f * std::log10 (0.25f), 0.01f);
    EXPECT_NEAR (meterWithId (33)->getLevelDb(), 20.0f * std::log10 (0.9f), 0.01f);
    EXPECT_NEAR (meterWithId (34)->getLevelDb(), 20.0f * std::log10 (0.5f), 0.01f); // entry 33
    // Outside 1..34: -100 dB, which never raises a meter.
    EXPECT_EQ (meterWithId (0)->getLevelDb(), quiet);
    EXPECT_EQ (meterWithId (35)->getLevelDb(), quiet);
    // After the update, every entry is zero, including entries no meter shows.
    for (size_t i = 0; i < processor->peakLevels.size(); ++i)
        EXPECT_EQ (processor->peakLevels[i].load(), 0.0f) << "entry " << i;
}

TEST_F (EditorWindowTest, AHostParameterChangeDuringALoadDoesNotRefresh)
{
    // Counts the asynchronous refreshes it runs.
    struct CountingEditor : CQTVGUI
    {
        using CQTVGUI::CQTVGUI;
        void handleAsyncUpdate() override
        {
            ++updates;
            CQTVGUI::handleAsyncUpdate();
        }
        int updates = 0;
    };

    writeDemoInstruments (root);
    makeProcessor();
    ASSERT_TRUE (waitForLoad (*processor));
    // Built directly rather than through the processor, so editor stays null and closeEditor in
    // teardown does nothing with it; counting deletes the editor at the end of the test.
    auto counting = std::make_unique<CountingEditor> (*processor);
    gui = counting.get();
    auto* gainKnob = knobWithId (ControlId::knobGain);
    ASSERT_NE (gainKnob, nullptr);
    const double shown = gainKnob->getValue();

    const auto path = otherDemo();
    HeldEngine held (*processor);
    ASSERT_TRUE (held.holds());
    processor->loadInstrument (-1, path, {}, false);
    ASSERT_TRUE (processor->loading.load());

    // The marker is always far from the shown value: 0.1 when that value is above 0.5, otherwise
    // 0.9.
    const double marker = shown > 0.5 ? 0.1 : 0.9;
    // With no notification, setting the knob writes nothing back to the parameter.
    gainKnob->setValue (marker, juce::dontSendNotification);
    auto* gain = dynamic_cast<juce::RangedAudioParameter*> (processor->getParameters()[0]);
    ASSERT_NE (gain, nullptr);
    const int before = counting->updates;
    // Within the knob's range (-30..6 dB): the write came after the load's
    // request, so the engine keeps it and the rebuilt knob shows it.
    gain->setValueNotifyingHost (gain->getValue() > 0.7f ? 0.6f : 0.8f);
    // The editor takes the request and runs its refresh, which does nothing.
    ASSERT_TRUE (pumpUntil ([&] { return counting->updates > before; }, 5000));
    // The refresh ran yet left the knob at the marker, so a refresh during a load updates no
    // controls.
    EXPECT_EQ (gainKnob->getValue(), marker);

    held.letGo();
    ASSERT_TRUE (pumpUntil ([&] { return settled() && processor->getCurrentInstrumentPath() == path; }));
    ASSERT_TRUE (pumpUntil ([this] { return ! overlayShown(); }));
    auto* rebuilt = knobWithId (ControlId::knobGain);
    ASSERT_NE (rebuilt, nullptr);
    ControlVocabulary vocabulary (*processor);
    // The rebuilt knob shows the engine's value for the gain control, not the marker.
    EXPECT_EQ (rebuilt->getValue(), vocabulary.getControlValue (nullptr, ControlId::knobGain));
    EXPECT_NE (rebuilt->getValue(), marker);
    gui = nullptr;
}

TEST_F (EditorWindowTest, ProgressFromTheLoaderReachesTheOverlayOnTheMessageThread)
{
    writeDemoInstruments (root);
    makeProcessor();
    ASSERT_TRUE (waitForLoad (*processor));
    openEditor();
    auto* overlay = gui->getLoadingOverlay();
    // −1 marks that no progress has reached the overlay yet.
    overlay->progress = -1.0;

    // The report comes from another thread and is passed to the overlay only on the message
    // thread, so it is unchanged right after the join.
    std::thread loader ([this] { processor->reportProgress (0.375f, "group", "sample"); });
    loader.join();
    EXPECT_EQ (overlay->progress, -1.0);
    ASSERT_TRUE (pumpUntil ([&] { return overlay->progress >= 0.0; }, 5000));
    EXPECT_EQ (overlay->progress, 0.375);

    // Without an editor nothing waits for one.
    closeEditor();
    // With no editor, the report is not kept, so nothing is left to take.
    processor->reportProgress (0.5f, {}, {});
    EXPECT_FALSE (processor->takeLoadProgress().has_value());
}

TEST_F (EditorWindowTest, LayoutMessagesGoToTheProcessorsHookOnceAfterTheConstructor)
{
    // Layout text that is not valid XML, so building the player reports an error.
    writeInstrumentWithLayout (instruments.getChildFile ("a.qtx"), "A", "no layout <at all");
    makeProcessor();
    ASSERT_TRUE (waitForLoad (*processor));
    openEditor();
    // A host may build the editor holding the message thread, which the
    // framework's box waits for: nothing is shown inside the constructor.
    EXPECT_TRUE (messages.isEmpty());
    // A second build before the box shows leaves one box.
    gui->refreshAfterLoad();
    ASSERT_TRUE (pumpUntil ([this] { return ! messages.isEmpty(); }));
    bool later = false;
    // A callback posted now runs after the messages already queued, so once it has run, any second
    // box would have arrived.
    juce::MessageManager::callAsync ([&later] { later = true; });
    ASSERT_TRUE (pumpUntil ([&later] { return later; }));
    ASSERT_EQ (messages.size(), 1);
    EXPECT_TRUE (messages[0].startsWith ("Layout XML Format Error: ")) << messages[0];
    // The editor keeps its size rather than taking an empty player's.
    EXPECT_EQ (gui->getBounds(), juce::Rectangle<int> (0, 0, 600, 250));
}

// The framework cannot place a box without a screen (it fails on the missing
// screen): a layout error then shows nothing, and the editor lives on.
TEST_F (EditorWindowTest, WithoutAScreenALayoutErrorShowsNoBox)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr)
        GTEST_SKIP() << "there is a screen here";
    writeInstrumentWithLayout (instruments.getChildFile ("a.qtx"), "A", "no layout <at all");
    makeProcessor();
    // Setting the hook to null leaves the processor using the framework's own box.
    processor->messageBox = nullptr;   // the framework's own box
    ASSERT_TRUE (waitForLoad (*processor));
    openEditor();
    bool later = false;
    juce::MessageManager::callAsync ([&later] { later = true; });
    ASSERT_TRUE (pumpUntil ([&later] { return later; }));
    // No box window was created on a machine without a screen.
    EXPECT_EQ (juce::TopLevelWindow::getNumTopLevelWindows(), 0);
    EXPECT_EQ (gui->getBounds(), juce::Rectangle<int> (0, 0, 600, 250));
}

// A host may size its window once, from the view's first size: an editor
// opened during a load opens at the size the load will give it, and keeps it.
TEST_F (EditorWindowTest, OpenedDuringALoadTheEditorHasTheSizeTheLoadGives)
{
    writeInstrumentWithLayout (instruments.getChildFile ("a.qtx"), "A", "<player width=\"320\" height=\"160\"/>");
    writeInstrumentWithLayout (instruments.getChildFile ("b.qtx"), "B", "<player width=\"420\" height=\"260\"/>");
    // A layout whose root is not a player cannot be read as a player window.
    writeInstrumentWithLayout (instruments.getChildFile ("c.qtx"), "C", "<keyboard/>");
    makeProcessor();
    ASSERT_TRUE (waitForLoad (*processor));

    struct Case
    {
        const char* file;
        bool readable;
        juce::Rectangle<int> size;
        const char* why;
    };
    // In this order: no editor has built a layout before the first.
    const Case cases[] = {
        { "c.qtx", false, { 600, 250 }, "a layout that cannot be read, and no layout built before" },
        { "b.qtx", true, { 420, 260 }, "the loading instrument's layout" },
        { "c.qtx", false, { 420, 260 }, "a layout that cannot be read: the last one built" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.why);
        // Each case holds a load, opens a fresh editor during it, checks the size, then lets the
        // load finish.
        HeldEngine held (*processor);
        ASSERT_TRUE (held.holds());
        processor->loadInstrument (-1, instruments.getChildFile (c.file).getFullPathName(), {}, false);
        ASSERT_TRUE (processor->loading.load());
        openEditor();
        EXPECT_EQ (gui->getBounds(), c.size.withPosition (0, 0));
        const int messagesBefore = messages.size();
        held.letGo();
        // The completion rebuilds the player (or reports its layout).
        ASSERT_TRUE (pumpUntil ([&] {
            // A readable layout ends when the player takes its width; an unreadable one ends when
            // a new message arrives.
            return settled() && (c.readable ? gui->getPlayer()->getWidth() == c.size.getWidth() : messages.size() > messagesBefore);
        }));
        EXPECT_EQ (processor->getCurrentInstrumentPath(), instruments.getChildFile (c.file).getFullPathName());
        EXPECT_EQ (gui->getBounds(), c.size.withPosition (0, 0));
        // Closed after each case so the next case opens a new editor during its own load.
        closeEditor();
    }
}

TEST_F (EditorWindowTest, SnapshotWithTheDemonstrationInstrument)
{
    writeDemoInstruments (root);
    makeProcessor();
    ASSERT_TRUE (waitForLoad (*processor));
    openEditor();
    // The demonstration player's width shows the layout was built before painting.
    ASSERT_EQ (gui->getWidth(), kDemoPlayerWidth);
    const auto image = paintToImage (*gui);
    EXPECT_TRUE (writeSnapshot (image, "editor-demo"));
    // The player window covers the editor's own grey.
    EXPECT_FALSE (colourNear (image.getPixelAt (kDemoPlayerWidth / 2, 3), juce::Colour (CQTVGUI::kBackgroundColour)));
}

TEST_F (EditorWindowTest, ARescanThatFindsInstrumentsReplacesThePanelWithThePlayer)
{
    makeProcessor();
    openEditor();
    ASSERT_NE (gui->getNoInstrumentsPanel(), nullptr);

    // A folder not scanned before, holding one instrument.
    const auto other = root.getChildFile ("found");
    writeInstrumentWithLayout (other.getChildFile ("a.qtx"), "A", "<player width=\"320\" height=\"160\"/>");
    // The rescan finds the instrument and loads it; the editor then hides the panel, shows the
    // player at 320 by 160, and starts the meter timer.
    processor->scanInstrumentFolder (other.getFullPathName());
    ASSERT_TRUE (pumpUntil ([this] { return settled() && gui->getPlayer()->isVisible(); }));
    EXPECT_FALSE (gui->getNoInstrumentsPanel()->isVisible());
    EXPECT_EQ (gui->getBounds(), juce::Rectangle<int> (0, 0, 320, 160));
    EXPECT_TRUE (gui->isTimerRunning (CQTVGUI::meterTimerId));
}
