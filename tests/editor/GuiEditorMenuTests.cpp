// The editor's menus and choosers in a real window (under a virtual display):
// the framework's own popup menu and file chooser behind the editor's hooks.

#include "editor/CQTVGUI.h"
#include "tests/editor/GuiSupport.h"
#include "tests/editor/MouseEvents.h"
#include "tests/processor/ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

using namespace qtx::test;

namespace
{
// Popup menus and the chooser register as modal components, so the tests use a rise and fall in
// this count to see them open and close.
int modalCount()
{
    return juce::ModalComponentManager::getInstance()->getNumModalComponents();
}

struct GuiEditorMenuTest : ProcessorFolderTest
{
    std::unique_ptr<CQTV> p;
    std::unique_ptr<CQTVGUI> gui;
    juce::StringArray boxes;

    // Open menus are dismissed first; the editor goes before the processor that created it.
    void TearDown() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        gui.reset();
        p.reset();
        ProcessorFolderTest::TearDown();
    }

    /** The demonstration instrument loaded and its editor on the screen. */
    bool openOnScreen()
    {
        // Message boxes from the processor and the player are collected in boxes, so failures can
        // be reported with their text and tests can check that none appeared.
        writeDemoInstruments (root);
        p = makeProcessor (root);
        p->messageBox = [this] (const juce::String&, const juce::String& text) { boxes.add (text); };
        if (! waitForLoad (*p))
            return false;
        gui.reset (dynamic_cast<CQTVGUI*> (p->createEditorIfNeeded()));
        if (gui == nullptr)
            return false;
        gui->getPlayer()->showMessageBox = [this] (const juce::String&, const juce::String& text) { boxes.add (text); };
        gui->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        gui->setVisible (true);
        // The editor counts as shown only once it is on screen and its player has labels, which
        // labelWithId needs.
        if (! pumpUntil ([&] { return gui->isShowing() && ! gui->getPlayer()->labels.isEmpty(); }, 10000))
        {
            ADD_FAILURE() << "no player shown; messages: " << boxes.joinIntoString (" | ");
            return false;
        }
        return true;
    }

    /** The first label of the player window with this id. */
    juce::Label* labelWithId (int id)
    {
        for (auto* l : gui->getPlayer()->labels)
            if (l->getProperties()["2"].isInt() && (int) l->getProperties()["2"] == id)
                return l;
        return nullptr;
    }
};
} // namespace

TEST_F (GuiEditorMenuTest, TheInstrumentMenuOfALabelPressIsShownAndDismissedWithoutALoad)
{
    if (! haveDisplay())
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
    ASSERT_TRUE (openOnScreen());
    ASSERT_EQ (p->instrumentFiles.size(), 2);
    auto* nameLabel = labelWithId (1);
    ASSERT_NE (nameLabel, nullptr);

    // The framework's shower, watched from outside.
    int shown = 0, result = -1;
    auto framework = gui->showMenu;
    // The wrapper counts calls and keeps the result, yet still hands the menu to the framework and
    // passes the result on to the editor's own callback.
    gui->showMenu = [&, framework] (const juce::PopupMenu& menu, std::function<void (int)> chosen) {
        ++shown;
        framework (menu, [&, chosen] (int r) {
            result = r;
            chosen (r);
        });
    };

    const auto requested = p->loadingInstrumentPath;
    const int modalBefore = modalCount();
    gui->mouseDown (pressOn (*nameLabel, 1));
    ASSERT_EQ (shown, 1);
    // The menu is showing once a modal component is added; it is expected at index 0.
    ASSERT_TRUE (pumpUntil ([&] { return modalCount() > modalBefore; }, 10000)) << "the menu window";
    auto* menuWindow = juce::ModalComponentManager::getInstance()->getModalComponent (0);
    ASSERT_NE (menuWindow, nullptr);
    EXPECT_TRUE (menuWindow->isShowing());
    EXPECT_EQ (result, -1);

    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
    ASSERT_TRUE (pumpUntil ([&] { return result != -1; }, 10000));
    // Dismissal answers 0, which must start no load: the requested path stays, nothing is loading
    // and no message appears.
    EXPECT_EQ (result, 0);
    EXPECT_TRUE (pumpUntil ([&] { return modalCount() == modalBefore; }, 10000));
    EXPECT_EQ (p->loadingInstrumentPath, requested);
    EXPECT_FALSE (p->loading.load());
    EXPECT_TRUE (boxes.isEmpty());
}

TEST_F (GuiEditorMenuTest, AMenuStillOpenWhenTheEditorClosesChoosesNothing)
{
    if (! haveDisplay())
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
    ASSERT_TRUE (openOnScreen());

    int result = -1;
    auto framework = gui->showMenu;
    gui->showMenu = [&, framework] (const juce::PopupMenu& menu, std::function<void (int)> chosen) {
        framework (menu, [&, chosen] (int r) {
            result = r;
            chosen (r);
        });
    };
    const int modalBefore = modalCount();
    gui->showGroupMenu();
    ASSERT_TRUE (pumpUntil ([&] { return modalCount() > modalBefore; }, 10000));

    const auto active = p->engine.getActiveGroups();
    // The editor is destroyed while its group menu is open; the dismissal after that must still
    // answer 0 and leave the active groups as they were.
    gui.reset();
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
    ASSERT_TRUE (pumpUntil ([&] { return result != -1; }, 10000));
    EXPECT_EQ (result, 0);
    EXPECT_EQ (p->engine.getActiveGroups(), active);
}

TEST_F (GuiEditorMenuTest, TheOpenInstrumentChooserLivesWithTheEditor)
{
    if (! haveDisplay())
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
    // Where zenity or kdialog is installed the dialog is another program.
    for (const char* tool : { "zenity", "kdialog" })
        for (const char* dir : { "/usr/bin/", "/usr/local/bin/", "/bin/" })
            if (juce::File (juce::String (dir) + tool).existsAsFile())
                GTEST_SKIP() << "the native dialog runs as " << tool;
    ASSERT_TRUE (openOnScreen());
    auto* nameLabel = labelWithId (1);
    ASSERT_NE (nameLabel, nullptr);

    const int modalBefore = modalCount();
    gui->mouseDoubleClick (pressOn (*nameLabel, 2));
    ASSERT_TRUE (pumpUntil ([&] { return modalCount() > modalBefore; }, 10000)) << "the chooser's window";

    // Closing the editor closes its chooser, without an answer.
    const auto requested = p->loadingInstrumentPath;
    // Destroying the editor must take its chooser down with it: the modal count returns, the
    // requested path stays, and nothing is stored under the load instrument setting.
    gui.reset();
    EXPECT_TRUE (pumpUntil ([&] { return modalCount() == modalBefore; }, 10000));
    EXPECT_EQ (p->loadingInstrumentPath, requested);
    EXPECT_EQ (p->settingsFile->getValue ("load instrument"), "");
}
