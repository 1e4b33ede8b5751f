// Moving between instruments and groups in the editor, without a display:
// the menus as item trees chosen through their callbacks, label presses and
// double clicks, the two choosers through the editor's hook, and the
// instrument and group labels. A real processor scans fixture folders.

#include "editor/CQTVGUI.h"
#include "engine/MGroup.h"
#include "tests/editor/MouseEvents.h"
#include "tests/processor/ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace qtx::test;

namespace
{
// Labels with the ids that mean something here, and some that do not: 7, a
// text id and none.
const char* const kLayout = "<player width=\"300\" height=\"140\">"
                            "<label x=\"0\" y=\"0\" width=\"300\" height=\"20\" 2=\"1\" 8=\"one\"/>"
                            "<label x=\"0\" y=\"20\" width=\"300\" height=\"20\" 2=\"2\" 8=\"two\"/>"
                            "<label x=\"0\" y=\"40\" width=\"300\" height=\"20\" 2=\"3\" 8=\"three\"/>"
                            "<label x=\"0\" y=\"60\" width=\"300\" height=\"20\" 2=\"7\" 8=\"seven\"/>"
                            "<label x=\"0\" y=\"80\" width=\"300\" height=\"20\" 2=\"-1\" 8=\"text id\"/>"
                            "<label x=\"0\" y=\"100\" width=\"300\" height=\"20\" 8=\"no id\"/>"
                            "</player>";

/** An instrument with the layout above and one group per name; the groups
    whose bit is set in activeMask are active after loading. */
bool writeNavInstrument (const juce::File& file, const std::string& name, const std::vector<std::string>& groups = { "Main" },
                         unsigned activeMask = 1)
{
    FixtureInstrument instrument;
    instrument.name = name;
    instrument.vendor = "Nav Vendor";
    instrument.layout = kLayout;
    instrument.groups = groups;
    instrument.activeMask = activeMask;
    return writeInstrument (file, instrument);
}

/** The menu as text: "id:text" per item, "*" for a tick, "-" for a disabled
    item, "Name{...}" for a sub-menu. */
std::string describe (const juce::PopupMenu& menu)
{
    std::string out;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (! out.empty())
            out += " ";
        if (item.subMenu != nullptr)
        {
            out += item.text.toStdString() + (item.isEnabled ? "" : "-") + "{" + describe (*item.subMenu) + "}";
            continue;
        }
        out += std::to_string (item.itemID) + ":" + item.text.toStdString() + (item.isTicked ? "*" : "")
               + (item.isEnabled ? "" : "-");
    }
    return out;
}

/** Counts the processor's completed loads (the host is told after each). */
struct LoadWatcher : juce::AudioProcessorListener
{
    explicit LoadWatcher (CQTV& p) : processor (p) { processor.addListener (this); }
    ~LoadWatcher() override { processor.removeListener (this); }
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.programChanged)
            ++completions;
    }
    CQTV& processor;
    int completions = 0;
};

struct CapturedMenu
{
    juce::PopupMenu menu;
    std::function<void (int)> chosen;
    int shown = 0;
};

struct CapturedChoice
{
    juce::String title, pattern;
    juce::File start;
    bool chooseFolder = false;
    std::function<void (const juce::File&)> done;
    int opened = 0;
};

struct EditorNavigationTest : ProcessorFolderTest
{
    std::unique_ptr<CQTV> p;
    std::unique_ptr<LoadWatcher> watcher;
    std::unique_ptr<CQTVGUI> gui;
    CapturedMenu menu;
    CapturedChoice choice;
    CQTVGUI::MenuShower defaultShowMenu;
    juce::StringArray boxes;

    void TearDown() override
    {
        gui.reset();
        watcher.reset();
        p.reset();
        ProcessorFolderTest::TearDown();
    }

    /** The processor on the fixture folder, its first instrument loaded. */
    void makeLoaded()
    {
        p = makeProcessor (root);
        p->messageBox = [this] (const juce::String&, const juce::String& text) { boxes.add (text); };
        ASSERT_TRUE (waitForLoad (*p));
        openEditor();
    }

    void openEditor()
    {
        if (p == nullptr)
        {
            p = makeProcessor (root);
            p->messageBox = [this] (const juce::String&, const juce::String& text) { boxes.add (text); };
        }
        watcher = std::make_unique<LoadWatcher> (*p);
        gui.reset (dynamic_cast<CQTVGUI*> (p->createEditorIfNeeded()));
        ASSERT_NE (gui, nullptr);
        gui->getPlayer()->showMessageBox = [this] (const juce::String&, const juce::String& text) { boxes.add (text); };
        defaultShowMenu = gui->showMenu;
        gui->showMenu = [this] (const juce::PopupMenu& m, std::function<void (int)> chosen) {
            menu.menu = m;
            menu.chosen = std::move (chosen);
            ++menu.shown;
        };
        gui->chooseFile = [this] (const juce::String& title, const juce::File& start, const juce::String& pattern,
                                  bool chooseFolder, std::function<void (const juce::File&)> done) {
            choice = { title, pattern, start, chooseFolder, std::move (done), choice.opened + 1 };
        };
    }

    /** Runs the message loop until the load of path has ended and its
        completion (with the editor's rebuild) has run. */
    bool settle (const juce::File& file, int completionsBefore)
    {
        const auto path = file.getFullPathName();
        return pumpUntil ([&] {
            return ! p->loading.load() && p->getCurrentInstrumentPath() == path && watcher->completions > completionsBefore;
        });
    }

    juce::String requestedPath() const { return p->loadingInstrumentPath; }

    juce::Label& label (int index) { return *gui->getPlayer()->labels[index]; }
    juce::String labelText (int index) { return label (index).getText(); }

    juce::StringArray activeGroupNames()
    {
        juce::StringArray names;
        for (int i = 0; i < p->engine.getGroupCount(); ++i)
            if (p->engine.isGroupActive (p->engine.getGroup (i)))
                names.add (p->engine.getGroup (i)->name);
        return names;
    }
};
} // namespace

//==============================================================================
TEST_F (EditorNavigationTest, InstrumentsOfOneFolderGiveAFlatMenuWithTheCurrentTicked)
{
    const auto a = instruments.getChildFile ("a.qtx");
    const auto b = instruments.getChildFile ("b.qtx");
    const auto c = instruments.getChildFile ("c.qtx");
    ASSERT_TRUE (writeNavInstrument (a, "Alpha"));
    ASSERT_TRUE (writeNavInstrument (b, "Beta"));
    ASSERT_TRUE (writeNavInstrument (c, "Gamma"));
    makeLoaded();
    ASSERT_EQ (p->getCurrentInstrumentPath(), a.getFullPathName());

    gui->showInstrumentMenu();
    ASSERT_EQ (menu.shown, 1);
    EXPECT_EQ (describe (menu.menu), "1:Alpha* 2:Beta 3:Gamma");

    // A name the scan did not record gives an empty text; the item still loads.
    p->instrumentNames.remove (b.getFullPathName());
    gui->showInstrumentMenu();
    EXPECT_EQ (describe (menu.menu), "1:Alpha* 2: 3:Gamma");

    const int before = watcher->completions;
    menu.chosen (2);
    EXPECT_EQ (requestedPath(), b.getFullPathName());
    ASSERT_TRUE (settle (b, before));
    EXPECT_EQ (p->currentInstrumentIndex.load(), 1);
    EXPECT_EQ (describe (gui->buildInstrumentMenu()), "1:Alpha 2:* 3:Gamma");

    // Dismissed: nothing.
    gui->showInstrumentMenu();
    menu.chosen (0);
    EXPECT_EQ (requestedPath(), b.getFullPathName());
    EXPECT_FALSE (p->loading.load());
}

TEST_F (EditorNavigationTest, InstrumentsOfSeveralFoldersGetOneSubMenuPerFolder)
{
    // Listed x, y, z with x and z in A and y in Keys.old: the sub-menus keep
    // the order of first appearance and drop the folder's extension.
    const auto x = instruments.getChildFile ("A").getChildFile ("x.qtx");
    const auto y = instruments.getChildFile ("Keys.old").getChildFile ("y.qtx");
    const auto z = instruments.getChildFile ("A").getChildFile ("z.qtx");
    ASSERT_TRUE (writeNavInstrument (x, "x"));
    ASSERT_TRUE (writeNavInstrument (y, "y"));
    ASSERT_TRUE (writeNavInstrument (z, "z"));
    makeLoaded();
    ASSERT_EQ (p->getCurrentInstrumentPath(), x.getFullPathName());

    const struct
    {
        juce::Array<juce::File> list;
        const char* expected;
    } cases[] = {
        { { x, y, z }, "A{1:x* 3:z} Keys{2:y}" },
        // A file listed twice: both items carry the first entry's id.
        { { x, y, z, x }, "A{1:x* 3:z 1:x*} Keys{2:y}" },
        // One folder only: flat, whatever its name.
        { { x, z }, "1:x* 2:z" },
    };
    for (const auto& c : cases)
    {
        p->instrumentFiles = c.list;
        EXPECT_EQ (describe (gui->buildInstrumentMenu()), c.expected);
    }

    p->instrumentFiles = { x, y, z };
    gui->showInstrumentMenu();
    ASSERT_EQ (menu.shown, 1);
    const int before = watcher->completions;
    menu.chosen (3);   // z, the second item of A
    EXPECT_EQ (requestedPath(), z.getFullPathName());
    ASSERT_TRUE (settle (z, before));
    EXPECT_EQ (p->currentInstrumentIndex.load(), 2);
    EXPECT_EQ (describe (gui->buildInstrumentMenu()), "A{1:x 3:z*} Keys{2:y}");
}

TEST_F (EditorNavigationTest, AnEmptyListShowsNoMenuAndTheDefaultShowerAnswersNothing)
{
    openEditor();
    ASSERT_TRUE (p->instrumentFiles.isEmpty());
    gui->showInstrumentMenu();
    EXPECT_EQ (menu.shown, 0);
    EXPECT_FALSE (p->loading.load());

    // The framework never answers an empty menu; the default shower does,
    // with 0, at once and without a window.
    gui->showMenu = defaultShowMenu;
    int result = -1;
    gui->showMenu (juce::PopupMenu(), [&] (int r) { result = r; });
    EXPECT_EQ (result, 0);
}

TEST_F (EditorNavigationTest, ThePressedLabelsIdDecidesWhichMenuOpens)
{
    ASSERT_TRUE (writeNavInstrument (instruments.getChildFile ("a.qtx"), "Alpha", { "Pad", "Strings" }));
    makeLoaded();
    ASSERT_EQ (gui->getPlayer()->labels.size(), 6);
    p->engine.setCurrentGroupIndex (1);

    // Labels in layout order: ids 1, 2, 3, 7, the text id "-1", none.
    const struct
    {
        int labelIndex;
        const char* menu;   // null: no menu
    } cases[] = {
        { 0, "1:Alpha*" }, { 1, "1:Pad 2:Strings*" }, { 2, nullptr }, { 3, nullptr }, { 4, nullptr }, { 5, nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.labelIndex);
        menu = {};
        gui->mouseDown (pressOn (label (c.labelIndex), 1));
        if (c.menu == nullptr)
        {
            EXPECT_EQ (menu.shown, 0);
            continue;
        }
        ASSERT_EQ (menu.shown, 1);
        EXPECT_EQ (describe (menu.menu), c.menu);
    }

    menu = {};
    gui->mouseDown (pressOn (*gui, 1));
    EXPECT_EQ (menu.shown, 0);

    // A double click opens the chooser on the instrument label only.
    for (int i = 1; i < 6; ++i)
        gui->mouseDoubleClick (pressOn (label (i), 2));
    gui->mouseDoubleClick (pressOn (*gui, 2));
    EXPECT_EQ (choice.opened, 0);
    gui->mouseDoubleClick (pressOn (label (0), 2));
    EXPECT_EQ (choice.opened, 1);
}

TEST_F (EditorNavigationTest, OpenInstrumentStartsBesideTheBundleThenInTheFolderLastChosen)
{
    ASSERT_TRUE (writeNavInstrument (instruments.getChildFile ("a.qtx"), "Alpha"));
    const auto elsewhere = root.getChildFile ("elsewhere").getChildFile ("far.qtx");
    ASSERT_TRUE (writeNavInstrument (elsewhere, "Far"));
    makeLoaded();
    ASSERT_EQ (p->settingsFile->getValue ("load instrument"), "");

    gui->openInstrumentChooser();
    ASSERT_EQ (choice.opened, 1);
    EXPECT_EQ (choice.title, "Open Instrument");
    EXPECT_EQ (choice.pattern, "*.qtx");
    EXPECT_FALSE (choice.chooseFolder);
    // The module is root/QTVWin.vst3: the bundle's folder, not its inside.
    EXPECT_EQ (choice.start, root);

    // Cancelled: nothing.
    const auto requestedBefore = requestedPath();
    choice.done (juce::File());
    EXPECT_EQ (requestedPath(), requestedBefore);
    EXPECT_EQ (p->settingsFile->getValue ("load instrument"), "");

    // A file outside the list loads, and its folder is remembered at once.
    gui->openInstrumentChooser();
    int before = watcher->completions;
    choice.done (elsewhere);
    EXPECT_EQ (requestedPath(), elsewhere.getFullPathName());
    EXPECT_EQ (p->settingsFile->getValue ("load instrument"), elsewhere.getParentDirectory().getFullPathName());
    ASSERT_TRUE (settle (elsewhere, before));
    EXPECT_EQ (p->engine.getIdentity()->name, "Far");

    gui->openInstrumentChooser();
    EXPECT_EQ (choice.start, elsewhere.getParentDirectory());

    // A file that will not load is remembered all the same.
    const auto broken = root.getChildFile ("broken").getChildFile ("nope.qtx");
    ASSERT_TRUE (broken.create());
    ASSERT_TRUE (broken.replaceWithText ("not an instrument"));
    choice.done (broken);
    EXPECT_EQ (p->settingsFile->getValue ("load instrument"), broken.getParentDirectory().getFullPathName());
    ASSERT_TRUE (pumpUntil ([&] { return boxes.size() == 1; }));
    EXPECT_EQ (boxes[0], "Unable to load this instrument: " + broken.getFullPathName());

    // The next editor of the processor starts there too, and so does the
    // next processor, from the settings file.
    gui.reset();
    openEditor();
    gui->openInstrumentChooser();
    EXPECT_EQ (choice.start, broken.getParentDirectory());

    gui.reset();
    watcher.reset();
    p.reset();
    openEditor();
    gui->openInstrumentChooser();
    EXPECT_EQ (choice.start, broken.getParentDirectory());
}

TEST_F (EditorNavigationTest, LocateInstrumentFolderScansAChosenFolderThatExists)
{
    openEditor();
    ASSERT_TRUE (p->instrumentFiles.isEmpty());
    const auto scannedBefore = p->instrumentsFolder;

    const auto found = root.getChildFile ("found");
    ASSERT_TRUE (writeNavInstrument (found.getChildFile ("b.qtx"), "Beta"));
    ASSERT_TRUE (writeNavInstrument (found.getChildFile ("a.qtx"), "Alpha"));

    for (const auto& ignored : { juce::File(), root.getChildFile ("nowhere") })
    {
        gui->locateInstrumentFolder();
        EXPECT_EQ (choice.title, "Locate instrument folder");
        EXPECT_EQ (choice.start, juce::File::getSpecialLocation (juce::File::userHomeDirectory));
        EXPECT_TRUE (choice.chooseFolder);
        choice.done (ignored);
        EXPECT_EQ (p->instrumentsFolder, scannedBefore);
        EXPECT_TRUE (p->instrumentFiles.isEmpty());
        EXPECT_FALSE (p->loading.load());
    }

    gui->locateInstrumentFolder();
    const int before = watcher->completions;
    choice.done (found);
    EXPECT_EQ (p->instrumentsFolder, found.getFullPathName());
    ASSERT_EQ (p->instrumentFiles.size(), 2);
    ASSERT_TRUE (settle (found.getChildFile ("a.qtx"), before));
    EXPECT_EQ (p->currentInstrumentIndex.load(), 0);
}

TEST_F (EditorNavigationTest, AChoiceThatComesAfterTheEditorClosedDoesNothing)
{
    ASSERT_TRUE (writeNavInstrument (instruments.getChildFile ("a.qtx"), "Alpha", { "Pad", "Strings" }, 3));
    ASSERT_TRUE (writeNavInstrument (instruments.getChildFile ("b.qtx"), "Beta"));
    const auto other = root.getChildFile ("other");
    ASSERT_TRUE (writeNavInstrument (other.getChildFile ("c.qtx"), "Gamma"));
    makeLoaded();

    gui->showInstrumentMenu();
    const auto instrumentChosen = menu.chosen;
    gui->showGroupMenu();
    const auto groupChosen = menu.chosen;
    gui->openInstrumentChooser();
    const auto fileChosen = choice.done;
    gui->locateInstrumentFolder();
    const auto folderChosen = choice.done;
    ASSERT_TRUE (instrumentChosen && groupChosen && fileChosen && folderChosen);

    gui.reset();
    const auto requested = requestedPath();
    instrumentChosen (2);
    groupChosen (1);
    fileChosen (other.getChildFile ("c.qtx"));
    folderChosen (other);

    EXPECT_EQ (requestedPath(), requested);
    EXPECT_FALSE (p->loading.load());
    EXPECT_EQ (activeGroupNames(), juce::StringArray ({ "Pad", "Strings" }));
    EXPECT_EQ (p->instrumentFiles.size(), 2);
    EXPECT_EQ (p->settingsFile->getValue ("load instrument"), "");
}

TEST_F (EditorNavigationTest, GroupMenuTicksTheCurrentGroupAndShowsNamesByteByByte)
{
    ASSERT_TRUE (writeNavInstrument (instruments.getChildFile ("a.qtx"), "Alpha", { "Pad", "Strings", "B\xe4sse" }));
    makeLoaded();

    p->engine.setCurrentGroupIndex (1);
    gui->showGroupMenu();
    ASSERT_EQ (menu.shown, 1);
    EXPECT_EQ (describe (menu.menu), "1:Pad 2:Strings* 3:B\xc3\xa4sse");

    // While a load holds the engine, no menu.
    {
        HeldEngine held (*p);
        ASSERT_TRUE (held.holds());
        p->loading = true;
        gui->showGroupMenu();
        EXPECT_EQ (menu.shown, 1);
        p->loading = false;
    }

    // Without a current group nothing is ticked.
    p->engine.setCurrentGroupIndex (-1);
    EXPECT_EQ (describe (gui->buildGroupMenu()), "1:Pad 2:Strings 3:B\xc3\xa4sse");
}

TEST_F (EditorNavigationTest, ChoosingTheTickedGroupAgainLeavesOnlyItActive)
{
    const auto b = instruments.getChildFile ("b.qtx");
    ASSERT_TRUE (writeNavInstrument (instruments.getChildFile ("a.qtx"), "Alpha", { "Pad", "Strings", "Choir" }, 7));
    ASSERT_TRUE (writeNavInstrument (b, "Beta", { "One", "Two" }, 3));
    makeLoaded();
    ASSERT_EQ (activeGroupNames(), juce::StringArray ({ "Pad", "Strings", "Choir" }));

    p->engine.setCurrentGroupIndex (1);
    gui->showGroupMenu();
    ASSERT_EQ (describe (menu.menu), "1:Pad 2:Strings* 3:Choir");
    menu.chosen (0);
    EXPECT_EQ (activeGroupNames(), juce::StringArray ({ "Pad", "Strings", "Choir" }));

    gui->showGroupMenu();
    menu.chosen (2);
    EXPECT_EQ (activeGroupNames(), juce::StringArray ({ "Strings" }));
    EXPECT_EQ (p->engine.getCurrentGroupIndex(), 1);

    // A menu of the instrument that a load has since replaced chooses nothing.
    gui->showGroupMenu();
    const auto stale = menu.chosen;
    const int before = watcher->completions;
    gui->instrumentMenuChosen (2);
    ASSERT_TRUE (settle (b, before));
    stale (1);
    EXPECT_EQ (activeGroupNames(), juce::StringArray ({ "One", "Two" }));
}

TEST_F (EditorNavigationTest, GroupLabelsShowTheCurrentGroupAndTheActiveOnesInListOrder)
{
    // Label 1 and 2 widen each byte; label 3 decodes UTF-8. "\xc3\x84ther" is
    // "Äther" in UTF-8 and two other characters byte by byte; "B\xe4sse" is
    // no UTF-8 at all, and shown byte by byte on label 3 too.
    ASSERT_TRUE (writeNavInstrument (instruments.getChildFile ("a.qtx"), "Caf\xe9 Gr\xfcn",
                                     { "Pad", "Strings", "\xc3\x84ther", "B\xe4sse" }));
    makeLoaded();
    auto& engine = p->engine;
    const juce::String cafe = juce::CharPointer_UTF8 ("Caf\xc3\xa9 Gr\xc3\xbcn");
    EXPECT_EQ (labelText (0), cafe);

    struct Notified : juce::Label::Listener
    {
        int count = 0;
        void labelTextChanged (juce::Label*) override { ++count; }
    } notified;
    for (auto* l : gui->getPlayer()->labels)
        l->addListener (&notified);

    const struct
    {
        std::vector<int> activationOrder;
        int current;
        const char* group;    // UTF-8
        const char* active;   // UTF-8
    } cases[] = {
        { { 1, 0 }, 1, "Strings", "Pad Strings " },
        { { 0, 1 }, 0, "Pad", "Pad Strings " },
        { { 2 }, 2, "\xc3\x83\xc2\x84ther", "\xc3\x84ther " },
        { { 3, 2 }, 3, "B\xc3\xa4sse", "\xc3\x84ther B\xc3\xa4sse " },
        // No current group: the first becomes current.
        { {}, -1, "Pad", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.group);
        {
            const CQTV::ScopedEngineWrite writes (*p);
            engine.deactivateAllGroups();
            for (const int g : c.activationOrder)
                engine.activateGroup (engine.getGroup (g));
            engine.setCurrentGroupIndex (c.current);
        }
        gui->refreshControls();
        EXPECT_EQ (labelText (1), juce::String (juce::CharPointer_UTF8 (c.group)));
        EXPECT_EQ (labelText (2), juce::String (juce::CharPointer_UTF8 (c.active)));
        EXPECT_EQ (engine.getCurrentGroupIndex(), c.current < 0 ? 0 : c.current);
        // Other labels keep their layout text.
        EXPECT_EQ (labelText (0), cafe);
        EXPECT_EQ (labelText (3), "seven");
        EXPECT_EQ (labelText (4), "text id");
        EXPECT_EQ (labelText (5), "no id");
    }
    EXPECT_EQ (notified.count, 0);

    // Refused while a load holds the engine: the labels keep their text.
    label (1).setText ("kept", juce::dontSendNotification);
    label (2).setText ("kept too", juce::dontSendNotification);
    {
        HeldEngine held (*p);
        ASSERT_TRUE (held.holds());
        p->loading = true;
        gui->refreshGroupLabels();
        p->loading = false;
    }
    EXPECT_EQ (labelText (1), "kept");
    EXPECT_EQ (labelText (2), "kept too");

    for (auto* l : gui->getPlayer()->labels)
        l->removeListener (&notified);
}
