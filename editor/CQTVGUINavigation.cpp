#include "editor/CQTVGUI.h"

#include "engine/MGroup.h"
#include "processor/CQTV.h"

#include <limits>
#include <vector>

// Moving between instruments and groups: the labels that show and open them,
// the two menus and the two choosers. Menus and choosers are asynchronous
// (this build has no modal loops); a load may rebuild every control, or the
// editor may close, before the user decides, so every callback re-finds the
// editor through a safe pointer.

namespace
{
const char* const kLoadInstrumentKey = "load instrument";

/** Each byte one ISO 8859-1 character, up to the first NUL. */
juce::String latin1Text (const std::string& bytes)
{
    std::vector<juce::juce_wchar> wide;
    wide.reserve (bytes.size() + 1);
    for (const char c : bytes)
    {
        if (c == 0)
            break;
        wide.push_back ((juce::juce_wchar) (unsigned char) c);
    }
    wide.push_back (0);
    return juce::String (juce::CharPointer_UTF32 (wide.data()));
}

/** The bytes decoded as UTF-8, up to the first NUL. A name that is not
    valid UTF-8 was not written as such: it is shown byte by byte instead of
    as broken characters. */
juce::String utf8Text (const std::string& bytes)
{
    const auto* text = bytes.c_str();
    if (! juce::CharPointer_UTF8::isValidString (text, (int) juce::jmin (bytes.size(), (size_t) std::numeric_limits<int>::max())))
        return latin1Text (bytes);
    return juce::String (juce::CharPointer_UTF8 (text));
}

/** The label's control id when it is an int. */
std::optional<int> labelId (const juce::Component& c)
{
    return ControlVocabulary::getControlId (c.getProperties()[ControlProperty::controlId]);
}

/** The folder of a listed file, cut at the platform's separator. */
juce::String folderOf (const juce::File& file)
{
    return file.getParentDirectory().getFullPathName();
}
} // namespace

//==============================================================================
void CQTVGUI::mouseDown (const juce::MouseEvent& e)
{
    if (e.eventComponent == nullptr)
        return;
    const auto id = labelId (*e.eventComponent);
    if (! id)
        return;
    if (*id == ControlId::labelInstrumentName)
        showInstrumentMenu();
    else if (*id == ControlId::labelGroupName)
        showGroupMenu();
}

void CQTVGUI::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (e.eventComponent == nullptr)
        return;
    const auto id = labelId (*e.eventComponent);
    if (id && *id == ControlId::labelInstrumentName)
        openInstrumentChooser();
}

//==============================================================================
juce::PopupMenu CQTVGUI::buildInstrumentMenu() const
{
    const auto& files = processor.instrumentFiles;
    const auto current = processor.getCurrentInstrumentPath();

    // Folders in the order they first appear, each with its files' list
    // positions in list order.
    juce::StringArray folders;
    std::vector<std::vector<int>> members;
    for (int i = 0; i < files.size(); ++i)
    {
        const auto folder = folderOf (files.getReference (i));
        int f = folders.indexOf (folder);   // exact, case-sensitive
        if (f < 0)
        {
            folders.add (folder);
            members.emplace_back();
            f = folders.size() - 1;
        }
        members[(size_t) f].push_back (i);
    }

    const auto itemFor = [&] (int id, const juce::String& path)
    {
        juce::PopupMenu::Item item (processor.instrumentNames[path]);
        item.itemID = id;
        item.isEnabled = true;
        item.isTicked = path == current;
        return item;
    };

    juce::PopupMenu menu;
    if (folders.size() == 1)
    {
        for (int i = 0; i < files.size(); ++i)
            menu.addItem (itemFor (i + 1, files.getReference (i).getFullPathName()));
        return menu;
    }

    for (int f = 0; f < folders.size(); ++f)
    {
        juce::PopupMenu sub;
        for (const int i : members[(size_t) f])
        {
            const auto path = files.getReference (i).getFullPathName();
            int first = i;
            for (int j = 0; j < i; ++j)
                if (files.getReference (j).getFullPathName() == path)
                {
                    first = j;
                    break;
                }
            sub.addItem (itemFor (first + 1, path));
        }
        // A folder named Keys.old is shown as Keys.
        menu.addSubMenu (juce::File (folders[f]).getFileNameWithoutExtension(), sub, true);
    }
    return menu;
}

juce::PopupMenu CQTVGUI::buildGroupMenu() const
{
    juce::PopupMenu menu;
    const ControlVocabulary::ScopedEngineAccess access (vocabulary);
    if (! access)
        return menu;   // a load is replacing the groups

    const auto& engine = processor.engine;
    const int current = engine.getCurrentGroupIndex();
    for (int i = 0; i < engine.getGroupCount(); ++i)
        if (const auto* group = engine.getGroup (i))
            menu.addItem (i + 1, latin1Text (group->name), true, i == current);
    return menu;
}

void CQTVGUI::showInstrumentMenu()
{
    const auto menu = buildInstrumentMenu();
    // An empty menu gives 0 at once: nothing to do.
    if (menu.getNumItems() == 0 || ! showMenu)
        return;
    juce::Component::SafePointer<CQTVGUI> self (this);
    showMenu (menu, [self] (int result) {
        if (auto* gui = self.getComponent())
            gui->instrumentMenuChosen (result);
    });
}

void CQTVGUI::showGroupMenu()
{
    const auto menu = buildGroupMenu();
    if (menu.getNumItems() == 0 || ! showMenu)
        return;
    // A load that ends while the menu is open brings other groups: a choice
    // made in the old menu is not carried over to them.
    juce::Component::SafePointer<CQTVGUI> self (this);
    showMenu (menu, [self, shown = processor.engine.getIdentity()] (int result) {
        if (auto* gui = self.getComponent())
            if (gui->processor.engine.getIdentity() == shown)
                gui->groupMenuChosen (result);
    });
}

void CQTVGUI::instrumentMenuChosen (int result)
{
    if (result > 0)
        processor.loadInstrument (result - 1, {}, {}, false);
}

void CQTVGUI::groupMenuChosen (int result)
{
    if (result > 0)
        selectGroup (result - 1);
}

//==============================================================================
void CQTVGUI::openInstrumentChooser()
{
    if (! chooseFile)
        return;

    juce::String remembered;
    if (processor.settingsFile != nullptr)
        remembered = processor.settingsFile->getValue (kLoadInstrumentKey);

    // Beside the bundle, where the instruments folder is; the framework's
    // application file would be the shared object inside the bundle.
    juce::File start;
    if (remembered.isNotEmpty() && juce::File::isAbsolutePath (remembered))
        start = juce::File (remembered);
    else if (const auto module = CQTV::moduleFileLookup()(); juce::File::isAbsolutePath (module))
        start = juce::File (module).getParentDirectory();

    juce::Component::SafePointer<CQTVGUI> self (this);
    chooseFile ("Open Instrument", start, "*.qtx", false, [self] (const juce::File& chosen) {
        auto* gui = self.getComponent();
        if (gui == nullptr || chosen == juce::File())
            return;
        auto& p = gui->processor;
        p.loadInstrument (-1, chosen.getFullPathName(), {}, false);
        // Remembered whether or not the load will succeed.
        if (p.settingsFile != nullptr)
            p.settingsFile->setValue (kLoadInstrumentKey, chosen.getParentDirectory().getFullPathName());
    });
}

void CQTVGUI::locateInstrumentFolder()
{
    if (! chooseFile)
        return;
    juce::Component::SafePointer<CQTVGUI> self (this);
    chooseFile ("Locate instrument folder", juce::File::getSpecialLocation (juce::File::userHomeDirectory), {}, true,
                [self] (const juce::File& chosen) {
                    auto* gui = self.getComponent();
                    if (gui == nullptr || chosen.getFullPathName().isEmpty() || ! chosen.exists())
                        return;
                    gui->processor.scanInstrumentFolder (chosen.getFullPathName());
                });
}

//==============================================================================
void CQTVGUI::refreshInstrumentLabel()
{
    if (player == nullptr)
        return;
    // The published identity: the loader's own fields may be mid-write.
    const auto identity = processor.engine.getIdentity();
    const auto name = identity != nullptr ? latin1Text (identity->name) : juce::String();
    for (auto* label : player->labels)
        if (const auto id = labelId (*label); id && *id == ControlId::labelInstrumentName)
            label->setText (name, juce::dontSendNotification);
}

void CQTVGUI::refreshGroupLabels()
{
    if (player == nullptr)
        return;
    const ControlVocabulary::ScopedEngineAccess access (vocabulary);
    if (! access)
        return;   // the refresh after the load sets them

    auto& engine = processor.engine;
    for (auto* label : player->labels)
    {
        const auto id = labelId (*label);
        if (! id)
            continue;

        if (*id == ControlId::labelGroupName)
        {
            if (engine.getCurrentGroupIndex() < 0 && engine.getGroupCount() > 0)
                engine.setCurrentGroupIndex (0);
            if (const auto* group = engine.getGroup (engine.getCurrentGroupIndex()))
                label->setText (latin1Text (group->name), juce::dontSendNotification);
        }
        else if (*id == ControlId::labelActiveGroups)
        {
            // In group-list order, whatever the order of activation.
            juce::String text;
            for (int i = 0; i < engine.getGroupCount(); ++i)
                if (const auto* group = engine.getGroup (i); group != nullptr && engine.isGroupActive (group))
                    text << utf8Text (group->name) << " ";
            label->setText (text, juce::dontSendNotification);
        }
    }
}

//==============================================================================
CQTVGUI::MenuShower CQTVGUI::makeDefaultMenuShower()
{
    return [] (const juce::PopupMenu& menu, std::function<void (int)> chosen) {
        if (menu.getNumItems() == 0)
        {
            // The framework never calls back for an empty menu.
            if (chosen)
                chosen (0);
            return;
        }
        juce::PopupMenu shown (menu);
        shown.showMenuAsync (juce::PopupMenu::Options(), [chosen] (int result) {
            if (chosen)
                chosen (result);
        });
    };
}

CQTVGUI::FileChoice CQTVGUI::makeDefaultFileChoice()
{
    juce::Component::SafePointer<CQTVGUI> self (this);
    return [self] (const juce::String& title, const juce::File& start, const juce::String& pattern, bool chooseFolder,
                   std::function<void (const juce::File&)> done) {
        auto* gui = self.getComponent();
        if (gui == nullptr)
            return;
        // Kept by the editor while it is open; closing the editor closes it
        // without a callback.
        gui->activeChooser = std::make_unique<juce::FileChooser> (title, start, pattern, true);
        const int flags = juce::FileBrowserComponent::openMode
                          | (chooseFolder ? juce::FileBrowserComponent::canSelectDirectories
                                          : juce::FileBrowserComponent::canSelectFiles);
        gui->activeChooser->launchAsync (flags, [self, done] (const juce::FileChooser& fc) {
            if (self != nullptr && done)
                done (fc.getResult());
        });
    };
}
