// The editor as listener of the player's controls: knobs, faders, combos and
// buttons, note buttons, the keyboard's notes, the mirror of incoming MIDI,
// group selection, the load button's chooser and links.
//
// Notes and controllers go through the engine's lock-free queue at any time.
// Everything that touches groups, voices or settings does so inside a
// granted ControlVocabulary::ScopedEngineAccess, and does nothing while a
// load runs: the refresh after the load sets every control anyway.

#include "editor/CQTVGUI.h"

#include "editor/WebAddress.h"
#include "engine/MInstrument.h"
#include "platform/WebLauncher.h"
#include "processor/CQTV.h"

#include <optional>

using namespace ControlId;

namespace
{
constexpr int kNoteOn = 0x90;
constexpr int kNoteOff = 0x80;
constexpr int kNoteButtonVelocity = 100;

// The component name a note button carries while the mirror sets its state,
// so that its state handler plays nothing.
const juce::String reflectingName { "reflecting" };
const juce::Identifier wasDownProperty { "wasDown" };

std::optional<int> controlIdOf (const juce::Component& control)
{
    return ControlVocabulary::getControlId (control.getProperties()[ControlProperty::controlId]);
}

/** A note button's note; a button without one reads 0. */
int noteOf (const juce::Component& button)
{
    const auto& note = button.getProperties()[ControlProperty::note];
    if (note.isVoid())
        return 0;
    // The player stores ints; anything else names no key.
    return note.isInt() ? static_cast<int> (note) : -1;
}

bool isMidiNote (int note) noexcept
{
    return note >= 0 && note <= 127;
}

/** The folder that holds the plug-in's bundle, where its instruments folder
    lies by default. */
juce::File bundleFolder (const CQTV& processor)
{
    const auto module = CQTV::moduleFileLookup() ? CQTV::moduleFileLookup()() : juce::String();
    if (module.isNotEmpty() && juce::File::isAbsolutePath (module))
        return juce::File (module).getParentDirectory();

    // The module cannot be told: the instruments folder sits beside it.
    const juce::FileSearchPath folders (processor.instrumentsFolder);
    if (folders.getNumPaths() > 0)
        return folders[0].getParentDirectory();
    return {};
}
} // namespace

//==============================================================================
void CQTVGUI::sliderValueChanged (juce::Slider* slider)
{
    if (slider != nullptr)
        vocabulary.applyKnobValue (*slider);
}

void CQTVGUI::faderValueChanged (RFader* fader, bool)
{
    if (fader != nullptr)
        vocabulary.applyFaderValue (*fader);
}

void CQTVGUI::comboBoxChanged (juce::ComboBox* combo)
{
    if (combo != nullptr)
        vocabulary.applyComboChoice (*combo);
}

//==============================================================================
void CQTVGUI::buttonClicked (juce::Button* button)
{
    if (button == nullptr)
        return;

    const auto idVar = button->getProperties()[ControlProperty::controlId];
    const auto id = ControlVocabulary::getControlId (idVar);
    if (! id)
    {
        if (idVar.isString())
            openLinkText (idVar.toString());
        return;
    }

    auto& engine = processor.engine;
    switch (*id)
    {
        case buttonPanic:
        {
            if (engine.isDisabled())
                break;
            // The audio thread releases them at its next block; no voice is
            // touched from here.
            const ControlVocabulary::ScopedEngineAccess access (vocabulary);
            if (access)
                engine.releaseVoices (false, true);
            break;
        }

        case buttonWebsite:
            if (player != nullptr && player->website.isNotEmpty())
                openLinkText (player->website);
            break;

        case buttonNextInstrument:
        case buttonPreviousInstrument:
        {
            // An index outside the list loads nothing: no wrap-around.
            const int step = *id == buttonNextInstrument ? 1 : -1;
            processor.loadInstrument (processor.currentInstrumentIndex.load() + step, {}, {}, false);
            break;
        }

        case buttonNextGroup:
            selectGroup (engine.getCurrentGroupIndex() + 1);
            break;

        case buttonPreviousGroup:
            selectGroup (engine.getCurrentGroupIndex() - 1);
            break;

        case buttonInstrumentMenu:
            showInstrumentMenu();
            break;

        case buttonGroupMenu:
            showGroupMenu();
            break;

        case buttonNote:
        {
            if (! button->getClickingTogglesState())
                break;
            // The layout's note is not range-checked; a note the engine has
            // no key for plays nothing.
            const int note = noteOf (*button);
            if (! isMidiNote (note))
                break;
            if (button->getToggleState())
                engine.queueMidiEvent (kNoteOn, 0, note, kNoteButtonVelocity, -1);
            else
                engine.queueMidiEvent (kNoteOff, 0, note, 0, -1);
            break;
        }

        case buttonLoadInstrument:
            loadInstrumentChooser();
            break;

        case buttonGroupReleaseTrigger:
        case buttonGroupMuted:
        case buttonGroupActive:
        case buttonDistortionEnable:
        case buttonDelayEnable:
        case buttonChorusEnable:
        case buttonReverbEnable:
        case buttonCabinetEnable:
            vocabulary.applyButtonClick (*button);
            break;

        default:
            break;
    }
}

void CQTVGUI::buttonStateChanged (juce::Button* button)
{
    if (button == nullptr || controlIdOf (*button) != buttonNote)
        return;
    const int note = noteOf (*button);
    if (note < 1 || note > 127)
        return;
    if (button->getClickingTogglesState() || button->getName() == reflectingName)
        return;

    auto& properties = button->getProperties();
    const bool wasDown = properties[wasDownProperty];

    if (button->getState() == juce::Button::buttonDown)
    {
        // Already sounding: the mirror moved the button meanwhile. One
        // note-on per press.
        if (wasDown)
            return;
        processor.engine.queueMidiEvent (kNoteOn, 0, note, kNoteButtonVelocity, -1);
        const auto message = juce::MidiMessage::noteOn (1, note, (juce::uint8) kNoteButtonVelocity);
        if (player != nullptr)
        {
            // Lights the key; the keyboard handlers see the flag and do not
            // queue the note again.
            const juce::ScopedValueSetter<bool> playing (playingNoteButton, true);
            player->keyboardState.processNextMidiEvent (message);
        }
        properties.set (wasDownProperty, true);
        postNoteButtonMessage (message);
    }
    else if (wasDown)
    {
        processor.engine.queueMidiEvent (kNoteOff, 0, note, 0, -1);
        const auto message = juce::MidiMessage::noteOff (1, note, (juce::uint8) 0);
        if (player != nullptr)
        {
            const juce::ScopedValueSetter<bool> playing (playingNoteButton, true);
            player->keyboardState.processNextMidiEvent (message);
        }
        properties.set (wasDownProperty, false);
        postNoteButtonMessage (message);
    }
}

//==============================================================================
bool CQTVGUI::queuesKeyboardNote (int channel, int note) const
{
    // The processor's echo and the note buttons have queued their notes
    // already; only keys played here go to the engine.
    if (! juce::MessageManager::existsAndIsCurrentThread())
        return false;
    if (processor.isMirroringKeyboard() || playingNoteButton)
        return false;
    return channel >= 1 && channel <= 16 && isMidiNote (note);
}

void CQTVGUI::handleNoteOn (juce::MidiKeyboardState*, int channel, int note, float velocity)
{
    if (! queuesKeyboardNote (channel, note))
        return;
    const int velocityByte = static_cast<int> (juce::jlimit (0.0f, 1.0f, velocity) * 127.0f);
    processor.engine.queueMidiEvent (kNoteOn, channel - 1, note, velocityByte, -1);
}

void CQTVGUI::handleNoteOff (juce::MidiKeyboardState*, int channel, int note, float)
{
    if (queuesKeyboardNote (channel, note))
        processor.engine.queueMidiEvent (kNoteOff, channel - 1, note, 0, -1);
}

//==============================================================================
void CQTVGUI::handleMessage (const juce::Message& message)
{
    if (const auto* noteMessage = dynamic_cast<const CNoteButtonMessage*> (&message))
        mirrorMidiMessage (noteMessage->message);
}

void CQTVGUI::postNoteButtonMessage (const juce::MidiMessage& m)
{
    postMessage (new CNoteButtonMessage (m));
}

void CQTVGUI::mirrorMidiMessage (const juce::MidiMessage& m)
{
    if (player == nullptr || m.getRawDataSize() < 1)
        return;

    const auto* bytes = m.getRawData();
    const int kind = bytes[0] & 0xF0;
    const int data1 = m.getRawDataSize() > 1 ? bytes[1] : 0;
    const int data2 = m.getRawDataSize() > 2 ? bytes[2] : 0;

    if (kind == kNoteOn || kind == kNoteOff)
    {
        const bool down = kind == kNoteOn && data2 > 0;
        for (auto* button : player->buttons)
        {
            if (controlIdOf (*button) != buttonNote || noteOf (*button) != data1)
                continue;
            button->setName (reflectingName);
            button->setState (down ? juce::Button::buttonDown : juce::Button::buttonNormal);
            button->setName ({});
        }
    }

    for (auto* knob : player->knobs)
    {
        const auto id = controlIdOf (*knob);
        if (! id)
            continue;
        if (*id > 199 && kind == 0xB0)
        {
            if (*id == data1 + knobControllerBase)
                knob->setValue (data2 / 127.0, juce::dontSendNotification);
        }
        else if (kind == 0xE0 && *id == knobPitchBend)
        {
            knob->setValue ((data2 * 128 + data1) / 16383.0, juce::dontSendNotification);
        }
    }
}

//==============================================================================
void CQTVGUI::selectGroup (int index)
{
    // A load replaces the groups: none is chosen meanwhile.
    const ControlVocabulary::ScopedEngineAccess access (vocabulary);
    if (! access)
        return;

    auto& engine = processor.engine;
    if (index < 0 || index >= engine.getGroupCount())
        return;
    auto* group = engine.getGroup (index);
    if (group == nullptr)
        return;

    engine.deactivateAllGroups();
    engine.activateGroup (group);
    engine.setCurrentGroupIndex (index);
}

//==============================================================================
void CQTVGUI::loadInstrumentChooser()
{
    if (! chooseFile)
        return;
    juce::Component::SafePointer<CQTVGUI> self (this);
    chooseFile ("Load Instrument", bundleFolder (processor), "*.qtx", false, [self] (const juce::File& chosen) {
        // Cancelled, or the editor closed meanwhile.
        if (self == nullptr || chosen == juce::File())
            return;
        self->processor.loadInstrument (-1, chosen.getFullPathName(), {}, false);
    });
}

void CQTVGUI::openLinkText (const juce::String& text)
{
    if (const auto address = WebAddress::check (text))
        if (openLink)
            openLink (*address);
}

CQTVGUI::LinkOpener CQTVGUI::makeDefaultLinkOpener()
{
    return [] (const juce::String& address) {
        // Only checked addresses reach here; the opener runs no shell.
        qtx::platform::openWebAddress (address.toStdString());
    };
}
