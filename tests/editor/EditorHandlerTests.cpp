// The editor's control handlers on a real processor with the demonstration
// instrument loaded: what each control writes into the engine and queues,
// note buttons and keyboard notes, the mirror of incoming MIDI, the action
// buttons, group selection, the load button's chooser and links, and what
// the handlers leave alone while a load runs.

#include "editor/CQTVGUI.h"
#include "editor/player/ControlIds.h"
#include "engine/MGroup.h"
#include "engine/SharedField.h"
#include "engine/voice/MVoice.h"
#include "tests/editor/VocabularyTestSupport.h"
#include "tests/juce/MessageLoop.h"
#include "tests/processor/ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace qtx::test;

//==============================================================================
// The engine's event queue and disabled flag are private; tests read them
// through explicit instantiations, which may name private members.
namespace
{
// Explicit instantiations may name private members, so this template's only job is to carry a
// member pointer out of one. The friend it defines returns that pointer and is found through the
// tag argument.
template <typename Tag, typename Tag::type member>
struct PrivateMember
{
    // There is one definition per Tag, made by the instantiation at namespace scope below. A
    // second instantiation with the same tag would define this friend twice.
    friend typename Tag::type privateMember (Tag) { return member; }
};

// The tag's type is a pointer to the engine's private event queue. The friend declaration lets
// privateMember (EventQueueTag {}) be found by argument-dependent lookup before the instantiation
// defines it.
struct EventQueueTag
{
    using type = qtx::BoundedQueue<MMidiEvent> MInstrument::*;
    friend type privateMember (EventQueueTag);
};

// This tag works the same way for the engine's private atomic disabled flag, which the panic cases
// set directly.
struct DisabledTag
{
    using type = std::atomic<bool> MInstrument::*;
    friend type privateMember (DisabledTag);
};
} // namespace

// Access checking does not apply to the template arguments of an explicit instantiation, so
// &MInstrument::eventQueue may be written here and nowhere else in this file.
template struct PrivateMember<EventQueueTag, &MInstrument::eventQueue>;
template struct PrivateMember<DisabledTag, &MInstrument::disabled>;

namespace
{
// Holds only the status and two data bytes. The sample offset is checked on its own in takeQueued,
// so equality ignores it.
struct Event
{
    int status, data1, data2;
    bool operator== (const Event& o) const { return status == o.status && data1 == o.data1 && data2 == o.data2; }
};

// googletest finds this overload and uses it for failure output. Note-on 60 at velocity 100 prints
// as {0x90, 60, 100}.
void PrintTo (const Event& e, std::ostream* os)
{
    *os << "{0x" << std::hex << e.status << std::dec << ", " << e.data1 << ", " << e.data2 << "}";
}

/** Takes every event waiting in the engine's queue, in order. Only events
    queued "now" are expected here, so every offset must be 0. */
std::vector<Event> takeQueued (MInstrument& engine)
{
    // Applying the member pointer to the engine yields the queue itself, not a copy. Popping from
    // it empties it, so each call sees only what was queued since the previous call.
    auto& queue = engine.*privateMember (EventQueueTag {});
    std::vector<Event> events;
    MMidiEvent e;
    // The loop stops at the first failed pop, so an empty queue gives an empty vector.
    while (queue.pop (e))
    {
        EXPECT_EQ (e.sampleOffset, 0);
        events.push_back ({ e.status, e.data1, e.data2 });
    }
    return events;
}

/** Counts the clicks a button delivers, so a test can wait for one. */
struct ClickCounter : juce::Button::Listener
{
    void buttonClicked (juce::Button*) override { ++clicks; }
    int clicks = 0;
};

struct EditorHandlers : ProcessorFolderTest
{
    // Order matters: the instruments are written, the processor is made and its first load
    // completes before any editor exists.
    void SetUp() override
    {
        ProcessorFolderTest::SetUp();
        writeDemoInstruments (root);
        processor = makeProcessor (root);
        // This swaps the processor's message box for a no-op, so a failed load cannot block the
        // test on a dialog.
        processor->messageBox = [] (const juce::String&, const juce::String&) {};
        ASSERT_TRUE (waitForLoad (*processor));
        // The first load's job ends without an editor; one opened before it
        // ends would be rebuilt under the test's feet.
        ASSERT_TRUE (pumpUntil ([this] { return processor->loaderThread.getNumJobs() == 0; }));
        ASSERT_EQ (processor->currentInstrumentIndex.load(), 0);

        // The editor is held as a raw pointer that the fixture owns and deletes in TearDown.
        gui = dynamic_cast<CQTVGUI*> (processor->createEditorIfNeeded());
        ASSERT_NE (gui, nullptr);
        ASSERT_NE (gui->getPlayer(), nullptr);
        // Links are recorded rather than opened, so the link tests can compare exactly which
        // addresses reached this hook.
        gui->openLink = [this] (const juce::String& address) { links.add (address); };
        gui->getPlayer()->showMessageBox = [] (const juce::String&, const juce::String&) {};
        // This discards whatever the load and the editor's creation queued, so every test starts
        // with an empty queue.
        takeQueued (engine());
    }

    void TearDown() override
    {
        // The test's own buttons list the editor as a listener, so they go first. The editor is
        // deleted before the processor it belongs to.
        extraButtons.clear();
        delete gui;
        processor.reset();
        ProcessorFolderTest::TearDown();
    }

    MInstrument& engine() { return processor->engine; }
    CPlayerGUI& player() { return *gui->getPlayer(); }

    /** The player's first control of a kind with this id (and mask). */
    template <typename List>
    auto* find (List& list, int id, const juce::String& mask = {})
    {
        // A control matches when its id property equals id and its mask property, as a string,
        // equals mask. A control with no mask reads as the empty string, so the default mask
        // matches only unmasked controls. The first match in list order wins.
        for (auto* control : list)
            if (control->getProperties()[ControlProperty::controlId] == juce::var (id)
                && control->getProperties()[ControlProperty::groupMask].toString() == mask)
                return control;
        ADD_FAILURE() << "no control " << id << " with mask '" << mask << "'";
        // decltype of getFirst() gives the list's element pointer type, so both return statements
        // deduce the same type. On a miss the failure is recorded and null is returned.
        return static_cast<decltype (list.getFirst())> (nullptr);
    }

    /** A button in the player window, hooked to the editor as the player does. */
    juce::Button& addButton (const juce::var& id, const juce::var& note = {}, bool toggles = false)
    {
        // The player's buttons array owns this button, so the editor's note lookups and the mirror
        // see it just like a layout button.
        auto* button = player().buttons.add (new juce::TextButton());
        // A void id or note leaves that property unset, which is how the note cases test a button
        // with no note.
        if (! id.isVoid())
            button->getProperties().set (ControlProperty::controlId, id);
        if (! note.isVoid())
            button->getProperties().set (ControlProperty::note, note);
        button->setClickingTogglesState (toggles);
        button->addListener (gui);
        player().addAndMakeVisible (button);
        return *button;
    }

    /** A button of the test's own: nothing the editor rebuilds. */
    juce::Button& ownButton (int id)
    {
        // This button is owned by the fixture and is neither in the player's lists nor a child of
        // the player. It takes no part in the mirror and survives editor rebuilds.
        auto* button = extraButtons.add (new juce::TextButton());
        button->getProperties().set (ControlProperty::controlId, id);
        button->addListener (gui);
        return *button;
    }

    juce::Slider& addKnob (int id)
    {
        // release() hands ownership of the knob from the unique_ptr to the player's knob array.
        auto* knob = player().knobs.add (makeKnob (id).release());
        knob->addListener (gui);
        player().addAndMakeVisible (knob);
        return *knob;
    }

    /** Clicks as the framework does (a toggling button flips first) and
        waits until the click has been delivered. */
    void click (juce::Button& button)
    {
        // This is a temporary listener that only counts deliveries. It is removed before it goes
        // out of scope.
        ClickCounter counter;
        button.addListener (&counter);
        button.triggerClick();
        // triggerClick delivers the click through the message loop, so the loop is pumped until
        // exactly one click has arrived.
        EXPECT_TRUE (pumpUntil ([&] { return counter.clicks == 1; }));
        button.removeListener (&counter);
    }

    /** Runs the messages posted so far (note-button messages among them). */
    void settle()
    {
        // callAsync messages run in posting order, so once this flag is set every message posted
        // before it has run.
        bool done = false;
        juce::MessageManager::callAsync ([&done] { done = true; });
        EXPECT_TRUE (pumpUntil ([&] { return done; }));
    }

    /** Runs the editor refresh the processor has asked for, if any, and
        takes the request, so that none runs in the middle of a step. */
    void settleRefreshes()
    {
        // Taking the request clears it, so a refresh asked for earlier cannot run later in the
        // middle of a step. settle then runs whatever is already posted.
        processor->takeRefreshRequest();
        settle();
    }

    /** Makes the test thread's view of the processor "a load runs". */
    struct Loading
    {
        // This is RAII: loading is true for the scope and false again when it ends, even if an
        // assertion returns early.
        explicit Loading (CQTV& p) : processor (p) { processor.loading = true; }
        ~Loading() { processor.loading = false; }
        CQTV& processor;
    };

    std::unique_ptr<CQTV> processor;
    CQTVGUI* gui = nullptr;
    juce::StringArray links;
    juce::OwnedArray<juce::Button> extraButtons;
};

// The velocity 100 matches what a note button queues, as the expectations below show. The off
// event carries velocity 0.
const Event noteOn60 { 0x90, 60, 100 };
const Event noteOff60 { 0x80, 60, 0 };

//==============================================================================
TEST_F (EditorHandlers, KnobsFadersAndCombosWriteTheirFieldsThroughTheHandlers)
{
    // The demonstration instrument's first two groups are called body and air here.
    auto& body = *engine().getGroup (0);
    auto& air = *engine().getGroup (1);

    // The demonstration's own controls, moved with notification.
    find (player().knobs, 2)->setValue (0.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (engine().settings.gainDb, -30.0f);

    // Mask "3" sets bits 0 and 1, so this tune knob writes both groups. Its top value of 1.0 gives
    // +12 semitones.
    find (player().knobs, 107, "3")->setValue (1.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (body.settings.tuneSemitones, 12.0f);
    EXPECT_FLOAT_EQ (air.settings.tuneSemitones, 12.0f);

    const float bodyGain = body.settings.gainDb;
    // Mask "2" is bit 1 only, so this fader writes air's gain and leaves body's gain as captured
    // above.
    find (player().faders, 100, "2")->setValue (0.0f, true, true);
    EXPECT_FLOAT_EQ (air.settings.gainDb, -30.0f);
    EXPECT_FLOAT_EQ (body.settings.gainDb, bodyGain);

    find (player().combos, 3)->setSelectedItemIndex (2, juce::sendNotificationSync);
    EXPECT_EQ (engine().settings.voiceMode, 2);
    find (player().combos, 200)->setSelectedItemIndex (13, juce::sendNotificationSync);
    EXPECT_EQ (engine().settings.delaySyncLeft, 13);

    // None of them queues anything.
    EXPECT_TRUE (takeQueued (engine()).empty());
}

TEST_F (EditorHandlers, ControllerKnobsQueueTheirControllerAndThePitchKnobSetsTheWheel)
{
    // Knob 207 queues controller 7 on status 0xB0. The value 1.0 becomes 127, and 0.5 becomes 64
    // (63.5 rounded).
    auto& volume = addKnob (207);
    auto& wheel = addKnob (ControlId::knobPitchBend);
    // This snapshot of the engine's bytes shows that the pitch knob writes no stored setting.
    const auto before = recordBytes (engine());

    volume.setValue (1.0, juce::sendNotificationSync);
    volume.setValue (0.5, juce::sendNotificationSync);
    EXPECT_EQ (takeQueued (engine()), (std::vector<Event> { { 0xB0, 7, 127 }, { 0xB0, 7, 64 } }));

    wheel.setValue (0.75, juce::sendNotificationSync);
    // The knob range 0..1 maps to a wheel range of -1..1. 0.75 × 2 − 1 gives 0.5, set directly on
    // the engine with nothing queued.
    EXPECT_FLOAT_EQ (engine().getPitchWheel(), 0.5f);
    EXPECT_TRUE (takeQueued (engine()).empty());
    EXPECT_EQ (recordBytes (engine()), before);
}

TEST_F (EditorHandlers, EffectSwitchesWriteOnlyWhenTheyToggle)
{
    // The demonstration's switch 201 toggles, which is what makes its handler write.
    auto& toggling = *find (player().buttons, 201);
    ASSERT_TRUE (toggling.getClickingTogglesState());
    const int32_t start = engine().settings.delayEnabled;
    // This drops any refresh request still pending, so the checks after each click see only that
    // click's request.
    processor->takeRefreshRequest();

    // Each click flips the switch and recomputes the master parameters,
    // which ends in a refresh request.
    click (toggling);
    EXPECT_EQ (engine().settings.delayEnabled, start == 0 ? 1 : 0);
    EXPECT_TRUE (processor->takeRefreshRequest());
    click (toggling);
    EXPECT_EQ (engine().settings.delayEnabled, start);
    EXPECT_TRUE (processor->takeRefreshRequest());

    // A non-toggling button with the same id: two clicks change no byte and ask for no refresh.
    auto& plain = addButton (201);
    const auto before = recordBytes (engine());
    click (plain);
    click (plain);
    EXPECT_EQ (recordBytes (engine()), before);
    EXPECT_FALSE (processor->takeRefreshRequest());
}

TEST_F (EditorHandlers, GroupSwitchesActivateTheGroupOfTheirMask)
{
    // Mask "2" selects group index 1, so this switch acts on air.
    auto& airSwitch = *find (player().buttons, 102, "2");
    auto& air = *engine().getGroup (1);
    const bool wasActive = engine().isGroupActive (&air);

    click (airSwitch);
    EXPECT_EQ (airSwitch.getToggleState(), ! wasActive);
    EXPECT_EQ (engine().isGroupActive (&air), ! wasActive);
    click (airSwitch);
    EXPECT_EQ (engine().isGroupActive (&air), wasActive);

    // A group button acts whether or not it toggles: it writes its state.
    auto& mute = addButton (ControlId::buttonGroupMuted);
    // The toggle state is set without notification and the button does not toggle, so the click
    // delivers true, which is written as muted = 1 on the current group.
    mute.setToggleState (true, juce::dontSendNotification);
    click (mute);
    EXPECT_EQ (engine().getCurrentGroup()->settings.muted, 1);
}

//==============================================================================
struct NoteButtonStates
{
    // These are the states applied in order to one button, with the events they must queue in
    // total.
    std::vector<juce::Button::ButtonState> states;
    std::vector<Event> queued;
};

TEST_F (EditorHandlers, AMomentaryNoteButtonQueuesOneNoteOnPerPressAndOneNoteOffPerRelease)
{
    const NoteButtonStates cases[] = {
        { { juce::Button::buttonOver, juce::Button::buttonNormal }, {} },
        { { juce::Button::buttonOver, juce::Button::buttonDown, juce::Button::buttonOver, juce::Button::buttonNormal },
          { noteOn60, noteOff60 } },
        // Dragged out of the button and back in: the note ends and starts again.
        { { juce::Button::buttonDown, juce::Button::buttonNormal, juce::Button::buttonDown, juce::Button::buttonNormal },
          { noteOn60, noteOff60, noteOn60, noteOff60 } },
    };

    // Whatever note the pad had, it is set to 60 here so the shared expectations apply.
    auto& pad = *find (player().buttons, ControlId::buttonNote);   // the demonstration's pad of note 48
    pad.getProperties().set (ControlProperty::note, 60);
    for (const auto& c : cases)
    {
        for (auto state : c.states)
            pad.setState (state);
        EXPECT_EQ (takeQueued (engine()), c.queued);
        // The press posts messages that light same-note buttons. Running them here keeps them out
        // of the next case.
        settle();
    }
}

TEST_F (EditorHandlers, AHeldNoteButtonMovedByTheMirrorStillPlaysOneNote)
{
    auto& pad = *find (player().buttons, ControlId::buttonNote);
    pad.getProperties().set (ControlProperty::note, 60);

    // The settle lets the press's own mirror messages run before the host's note-off arrives.
    pad.setState (juce::Button::buttonDown);
    settle();
    // The host ends note 60 while the button is held; the mouse then moves
    // inside the button, which shows it pressed again.
    gui->mirrorMidiMessage (juce::MidiMessage::noteOff (1, 60));
    EXPECT_EQ (pad.getState(), juce::Button::buttonNormal);
    pad.setState (juce::Button::buttonDown);
    pad.setState (juce::Button::buttonNormal);
    EXPECT_EQ (takeQueued (engine()), (std::vector<Event> { noteOn60, noteOff60 }));
    settle();
}

TEST_F (EditorHandlers, PressingANoteButtonLightsItsKeyAndEveryButtonOfItsNote)
{
    auto& pad = *find (player().buttons, ControlId::buttonNote);
    pad.getProperties().set (ControlProperty::note, 60);
    // The twin shares note 60 and should light; the button on 61 must not.
    auto& twin = addButton (ControlId::buttonNote, 60);
    auto& other = addButton (ControlId::buttonNote, 61);
    auto& keys = player().keyboardState;

    pad.setState (juce::Button::buttonDown);
    EXPECT_EQ (takeQueued (engine()), std::vector<Event> { noteOn60 });
    // The on-screen keyboard is lit synchronously by the press. The twin is lit later, through a
    // posted message.
    EXPECT_TRUE (keys.isNoteOn (1, 60));
    EXPECT_TRUE (pumpUntil ([&] { return twin.getState() == juce::Button::buttonDown; }));
    settle();
    EXPECT_EQ (other.getState(), juce::Button::buttonNormal);
    // The twin was lit by the mirror, which plays nothing.
    EXPECT_TRUE (takeQueued (engine()).empty());
    // Lighting through the mirror changes only the twin's state, not its name.
    EXPECT_EQ (twin.getName(), juce::String());

    pad.setState (juce::Button::buttonNormal);
    EXPECT_EQ (takeQueued (engine()), std::vector<Event> { noteOff60 });
    EXPECT_FALSE (keys.isNoteOn (1, 60));
    EXPECT_TRUE (pumpUntil ([&] { return twin.getState() == juce::Button::buttonNormal; }));
    settle();
    EXPECT_TRUE (takeQueued (engine()).empty());
}

TEST_F (EditorHandlers, AToggleNoteButtonQueuesOnAndOffAndLightsNothing)
{
    // A toggling note button queues on when switched on and off when switched off. It lights
    // neither the keyboard nor same-note buttons.
    auto& toggle = addButton (ControlId::buttonNote, 64, true);
    auto& twin = addButton (ControlId::buttonNote, 64);

    click (toggle);
    EXPECT_EQ (takeQueued (engine()), (std::vector<Event> { { 0x90, 64, 100 } }));
    settle();
    EXPECT_FALSE (player().keyboardState.isNoteOn (1, 64));
    EXPECT_EQ (twin.getState(), juce::Button::buttonNormal);

    click (toggle);
    EXPECT_EQ (takeQueued (engine()), (std::vector<Event> { { 0x80, 64, 0 } }));
}

struct NoteCase
{
    juce::var note;   // void: the property is missing
    bool toggles;
    std::vector<Event> queued;   // for a press and release, or a click
};

TEST_F (EditorHandlers, NoteButtonsOutsideTheirRangePlayNothing)
{
    // The last case has bits above 32 set and 60 in its low 32 bits. A reader that kept only the
    // low word would play key 60, yet nothing must be queued.
    const NoteCase cases[] = {
        { {}, false, {} },                                    // momentary without a note
        { {}, true, { { 0x90, 0, 100 } } },                   // toggling reads note 0
        { 0, false, {} },                                     // momentary plays 1..127
        { 127, false, { { 0x90, 127, 100 }, { 0x80, 127, 0 } } },
        { 128, true, {} },                                    // no such key
        { 200, true, {} },                                    // would wrap onto key 72
        { -1, true, {} },
        { juce::var ((juce::int64) 0x100000000LL + 60), true, {} },
    };

    for (const auto& c : cases)
    {
        // Each case adds a fresh button. Buttons from earlier cases stay in the player but are not
        // pressed again.
        auto& button = addButton (ControlId::buttonNote, c.note, c.toggles);
        if (c.toggles)
        {
            click (button);
        }
        else
        {
            button.setState (juce::Button::buttonDown);
            button.setState (juce::Button::buttonNormal);
        }
        // settle runs the case's posted messages before the next button is added.
        EXPECT_EQ (takeQueued (engine()), c.queued) << "note " << c.note.toString();
        settle();
    }
}

//==============================================================================
TEST_F (EditorHandlers, KeyboardNotesQueueOnTheMessageThreadOnly)
{
    auto& keys = player().keyboardState;
    // Channel 3 gives status 0x92. Velocity 0.5 × 127 = 63.5 becomes 63, and the note-off always
    // carries 0.
    keys.noteOn (3, 64, 0.5f);
    keys.noteOff (3, 64, 0.5f);
    EXPECT_EQ (takeQueued (engine()), (std::vector<Event> { { 0x92, 64, 63 }, { 0x82, 64, 0 } }));

    // The processor shows its notes from another thread: the handlers return.
    std::thread audio ([&keys] {
        keys.noteOn (1, 62, 1.0f);
        keys.noteOff (1, 62, 0.0f);
    });
    audio.join();
    EXPECT_TRUE (takeQueued (engine()).empty());
}

TEST_F (EditorHandlers, EchoedNotesLightTheKeyboardWithoutBeingQueuedAgain)
{
    const juce::uint8 on[] = { 0x91, 62, 90 };
    const juce::uint8 off[] = { 0x81, 62, 0 };
    // A three-byte note-on for channel 2 is pushed at offset 0.
    ASSERT_TRUE (processor->echoQueue.push (on, 3, 0));

    // Draining hands each echoed message to the mirror, which lights the keyboard but queues
    // nothing back into the engine.
    processor->drainEchoQueue ([this] (const juce::MidiMessage& m) { gui->mirrorMidiMessage (m); });
    EXPECT_TRUE (player().keyboardState.isNoteOn (2, 62));
    EXPECT_TRUE (takeQueued (engine()).empty());

    ASSERT_TRUE (processor->echoQueue.push (off, 3, 0));
    processor->drainEchoQueue ([this] (const juce::MidiMessage& m) { gui->mirrorMidiMessage (m); });
    EXPECT_FALSE (player().keyboardState.isNoteOn (2, 62));
    EXPECT_TRUE (takeQueued (engine()).empty());
}

//==============================================================================
TEST_F (EditorHandlers, TheMirrorMovesNoteButtonsAndControllerAndPitchKnobsOnly)
{
    auto& pad64 = addButton (ControlId::buttonNote, 64);
    auto& toggle64 = addButton (ControlId::buttonNote, 64, true);
    auto& pad65 = addButton (ControlId::buttonNote, 65);
    auto& volume = addKnob (207);
    auto& modulation = addKnob (201);
    auto& wheel = addKnob (ControlId::knobPitchBend);
    auto& gain = *find (player().knobs, 2);
    const double gainBefore = gain.getValue();
    const auto before = recordBytes (engine());

    // The channel is 5, yet the buttons on 64 light: the mirror matches by note number.
    gui->mirrorMidiMessage (juce::MidiMessage::noteOn (5, 64, (juce::uint8) 90));
    EXPECT_EQ (pad64.getState(), juce::Button::buttonDown);
    EXPECT_EQ (toggle64.getState(), juce::Button::buttonDown);
    // Only the visual state moves. The toggle's own on/off state, which its handler writes from,
    // stays off.
    EXPECT_FALSE (toggle64.getToggleState());
    EXPECT_EQ (pad65.getState(), juce::Button::buttonNormal);
    EXPECT_EQ (pad64.getName(), juce::String());

    // A note-on of velocity 0 is a note-off.
    gui->mirrorMidiMessage (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 0));
    EXPECT_EQ (pad64.getState(), juce::Button::buttonNormal);
    EXPECT_EQ (toggle64.getState(), juce::Button::buttonNormal);

    // Controller 7 on channel 9 moves knob 207 to 1.0. Knob 201, on another controller, stays at
    // 0.
    gui->mirrorMidiMessage (juce::MidiMessage::controllerEvent (9, 7, 127));
    EXPECT_DOUBLE_EQ (volume.getValue(), 1.0);
    EXPECT_DOUBLE_EQ (modulation.getValue(), 0.0);

    gui->mirrorMidiMessage (juce::MidiMessage::pitchWheel (1, 8192));   // data bytes 0 and 64
    // The 14-bit wheel value 8192 maps onto the knob as 8192 / 16383, a little above 0.5.
    EXPECT_DOUBLE_EQ (wheel.getValue(), 8192.0 / 16383.0);

    // Nothing was played or written, and other knobs stayed.
    EXPECT_TRUE (takeQueued (engine()).empty());
    EXPECT_EQ (recordBytes (engine()), before);
    // The knob moved without its handler running, so the engine's wheel is still 0.
    EXPECT_FLOAT_EQ (engine().getPitchWheel(), 0.0f);
    EXPECT_DOUBLE_EQ (gain.getValue(), gainBefore);
}

TEST_F (EditorHandlers, PostedMessagesReachTheMirror)
{
    auto& volume = addKnob (207);
    // A refresh sets knobs back to the engine's values, which a mirrored
    // message leaves as they are; run in the same dispatch as the message,
    // it kept the knob from ever being seen at 1.
    settleRefreshes();
    // The message is posted to the message thread, so the knob changes only once the loop runs it.
    gui->postNoteButtonMessage (juce::MidiMessage::controllerEvent (1, 7, 127));
    EXPECT_TRUE (pumpUntil ([&] { return volume.getValue() == 1.0; }));
    EXPECT_TRUE (takeQueued (engine()).empty());
}

//==============================================================================
TEST_F (EditorHandlers, NextAndPreviousInstrumentStopAtTheListEnds)
{
    ASSERT_EQ (processor->instrumentFiles.size(), 2);
    // This waits until the load flag is clear and no loader job remains, then reads the index.
    auto loadedIndex = [this] {
        // Whatever a click asked for has run, its completion included.
        EXPECT_TRUE (pumpUntil ([this] { return ! processor->loading.load() && processor->loaderThread.getNumJobs() == 0; }));
        return processor->currentInstrumentIndex.load();
    };

    // At index 0, previous stays on 0. At the last index, next stays on 1.
    click (ownButton (ControlId::buttonPreviousInstrument));
    EXPECT_EQ (loadedIndex(), 0);
    click (ownButton (ControlId::buttonNextInstrument));
    EXPECT_EQ (loadedIndex(), 1);
    EXPECT_EQ (processor->getCurrentInstrumentPath(), processor->instrumentFiles[1].getFullPathName());
    click (ownButton (ControlId::buttonNextInstrument));
    EXPECT_EQ (loadedIndex(), 1);
    click (ownButton (ControlId::buttonPreviousInstrument));
    EXPECT_EQ (loadedIndex(), 0);
}

struct GroupStep
{
    int current;    // -1: none
    int button;
    int expectedCurrent;
    bool changes;   // whether the active list becomes just the new current group
};

TEST_F (EditorHandlers, NextAndPreviousGroupStopAtTheEdges)
{
    ASSERT_EQ (engine().getGroupCount(), 2);
    // From no current group, next selects group 0 and previous changes nothing.
    const GroupStep steps[] = {
        { 0, ControlId::buttonPreviousGroup, 0, false },
        { 0, ControlId::buttonNextGroup, 1, true },
        { 1, ControlId::buttonNextGroup, 1, false },
        { 1, ControlId::buttonPreviousGroup, 0, true },
        { -1, ControlId::buttonNextGroup, 0, true },
        { -1, ControlId::buttonPreviousGroup, -1, false },
    };

    for (const auto& s : steps)
    {
        // Both groups active, so a selection shows in the active list.
        engine().activateGroup (engine().getGroup (0));
        engine().activateGroup (engine().getGroup (1));
        // The activations ask for a refresh, which makes a group current
        // when none is: it runs before the step, not during its click.
        settleRefreshes();
        // This is set after the refreshes have run, so no refresh can replace it before the click.
        engine().setCurrentGroupIndex (s.current);

        click (ownButton (s.button));
        EXPECT_EQ (engine().getCurrentGroupIndex(), s.expectedCurrent) << "from " << s.current << " by " << s.button;
        const auto active = engine().getActiveGroups();
        if (s.changes)
            EXPECT_EQ (active, std::vector<MGroup*> { engine().getGroup (s.expectedCurrent) });
        else
            EXPECT_EQ (active.size(), 2u);
        // Each group's stored active field must agree with the engine's active list after every
        // step.
        EXPECT_EQ (engine().getGroup (0)->settings.active, engine().isGroupActive (engine().getGroup (0)) ? 1 : 0);
        EXPECT_EQ (engine().getGroup (1)->settings.active, engine().isGroupActive (engine().getGroup (1)) ? 1 : 0);
    }
}

TEST_F (EditorHandlers, SelectGroupIgnoresIndexesOutsideTheList)
{
    engine().activateGroup (engine().getGroup (0));
    engine().activateGroup (engine().getGroup (1));
    engine().setCurrentGroupIndex (0);
    // With two groups, -1, 2 and 1000 are all outside the list and must change neither the current
    // group nor the active list.
    for (int index : { -1, 2, 1000 })
    {
        gui->selectGroup (index);
        EXPECT_EQ (engine().getCurrentGroupIndex(), 0);
        EXPECT_EQ (engine().getActiveGroups().size(), 2u);
    }
    gui->selectGroup (1);
    EXPECT_EQ (engine().getCurrentGroupIndex(), 1);
    EXPECT_EQ (engine().getActiveGroups(), std::vector<MGroup*> { engine().getGroup (1) });
}

//==============================================================================
struct PanicFixture : EditorHandlers
{
    void SetUp() override
    {
        EditorHandlers::SetUp();
        // The fixture prepares for 44.1 kHz in blocks of 256. The buffer gets one channel per
        // output.
        processor->prepareToPlay (44100.0, 256);
        buffer.setSize (processor->getTotalNumOutputChannels(), 256);
    }

    void render()
    {
        juce::MidiBuffer midi;
        // The MIDI buffer stays empty; the notes come from the engine's own queue.
        processor->processBlock (buffer, midi);
    }

    /** Voices sounding and not fast-released. */
    int sounding()
    {
        // Fast-releasing voices are still active but are not counted as sounding.
        int n = 0;
        for (int i = 0; i < engine().getVoiceCount(); ++i)
            if (auto* v = engine().getVoice (i); v->isActive() && ! v->isFastReleasing())
                ++n;
        return n;
    }

    juce::AudioBuffer<float> buffer;
};

struct PanicCase
{
    const char* name;
    bool loading;
    bool disabled;
    bool releases;
};

TEST_F (PanicFixture, PanicFastReleasesEveryVoiceUnlessDisabledOrLoading)
{
    const PanicCase cases[] = {
        { "playing", false, false, true },
        { "while a load runs", true, false, false },
        { "disabled", false, true, false },
    };

    auto& panic = *find (player().buttons, ControlId::buttonPanic);
    for (const auto& c : cases)
    {
        // Two notes, 60 and 64, are queued at velocity 100, then rendered so that voices start.
        engine().queueMidiEvent (0x90, 0, 60, 100, -1);
        engine().queueMidiEvent (0x90, 0, 64, 100, -1);
        render();
        const int before = sounding();
        ASSERT_GE (before, 2) << c.name;

        {
            // A null pointer for the other cases makes loading conditional but still scoped.
            std::unique_ptr<Loading> loading (c.loading ? new Loading (*processor) : nullptr);
            auto& disabled = engine().*privateMember (DisabledTag {});
            // The private flag is set only around the click and cleared at once, so the render
            // that follows runs normally.
            disabled = c.disabled;
            click (panic);
            disabled = false;
        }
        // This render lets any fast release take effect before voices are counted.
        render();
        if (c.releases)
            EXPECT_EQ (sounding(), 0) << c.name;
        else
            EXPECT_EQ (sounding(), before) << c.name;

        // Silence for the next case.
        engine().releaseVoices (false, true);
        render();
    }
}

//==============================================================================
TEST_F (EditorHandlers, WhileALoadRunsControlsLeaveTheEngineAloneButNotesStillQueue)
{
    auto& volume = addKnob (207);
    auto& pad = *find (player().buttons, ControlId::buttonNote);
    // This reads whichever note the demonstration gives its pad, so the expected events follow it.
    const int padNote = pad.getProperties()[ControlProperty::note];
    engine().setCurrentGroupIndex (0);
    const auto before = recordBytes (engine());
    const auto activeBefore = engine().getActiveGroups();

    {
        // While loading is true, every control below leaves the engine's bytes, active list and
        // current group as they were.
        const Loading loading (*processor);
        find (player().knobs, 2)->setValue (0.1, juce::sendNotificationSync);
        find (player().faders, 100, "2")->setValue (0.2f, true, true);
        find (player().combos, 3)->setSelectedItemIndex (1, juce::sendNotificationSync);
        click (*find (player().buttons, 201));
        click (*find (player().buttons, 102, "2"));
        click (ownButton (ControlId::buttonNextGroup));
        gui->selectGroup (1);

        // Controller knobs, note buttons and the keyboard still queue during a load. The
        // keyboard's velocity 1.0 becomes 127.
        volume.setValue (1.0, juce::sendNotificationSync);
        pad.setState (juce::Button::buttonDown);
        pad.setState (juce::Button::buttonNormal);
        player().keyboardState.noteOn (1, 70, 1.0f);
    }

    EXPECT_EQ (recordBytes (engine()), before);
    EXPECT_EQ (engine().getActiveGroups(), activeBefore);
    EXPECT_EQ (engine().getCurrentGroupIndex(), 0);
    EXPECT_EQ (takeQueued (engine()), (std::vector<Event> { { 0xB0, 7, 127 }, { 0x90, padNote, 100 },
                                                            { 0x80, padNote, 0 }, { 0x90, 70, 127 } }));
}

TEST_F (EditorHandlers, ALoadHoldingTheEngineRefusesGroupChanges)
{
    engine().setCurrentGroupIndex (0);
    const auto before = recordBytes (engine());
    {
        // HeldEngine holds the engine as a load would. holds() confirms it took hold before the
        // checks run.
        HeldEngine held (*processor);
        ASSERT_TRUE (held.holds());
        processor->loading = true;
        gui->selectGroup (1);
        find (player().knobs, 2)->setValue (0.1, juce::sendNotificationSync);
        // Even while the engine is held, a controller knob only queues, so its event is expected
        // afterwards.
        addKnob (207).setValue (1.0, juce::sendNotificationSync);
        processor->loading = false;
    }
    EXPECT_EQ (engine().getCurrentGroupIndex(), 0);
    EXPECT_EQ (recordBytes (engine()), before);
    EXPECT_EQ (takeQueued (engine()), (std::vector<Event> { { 0xB0, 7, 127 } }));
}

//==============================================================================
TEST_F (EditorHandlers, TheLoadButtonAsksForAnInstrumentBesideTheBundleAndLoadsIt)
{
    struct Request
    {
        juce::String title, pattern;
        juce::File start;
        bool folder;
        std::function<void (const juce::File&)> done;
    };
    std::vector<Request> requests;
    gui->chooseFile = [&requests] (const juce::String& title, const juce::File& start, const juce::String& pattern,
                                   bool folder, std::function<void (const juce::File&)> done) {
        // The answer callback is stored so that the test can answer later, as cancel or as a
        // chosen file.
        requests.push_back ({ title, pattern, start, folder, std::move (done) });
    };

    auto& load = ownButton (ControlId::buttonLoadInstrument);
    click (load);
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].title, "Load Instrument");
    EXPECT_EQ (requests[0].pattern, "*.qtx");
    EXPECT_FALSE (requests[0].folder);
    // The folder holding the bundle, where the instruments folder lies; not
    // the folder of the shared object inside the bundle.
    EXPECT_EQ (requests[0].start, root);

    // Cancelled: nothing.
    requests[0].done (juce::File());
    EXPECT_FALSE (processor->loading.load());

    click (load);
    ASSERT_EQ (requests.size(), 2u);
    const auto second = processor->instrumentFiles[1];
    requests[1].done (second);
    // This waits for the load and its loader job to finish before reading the current path.
    EXPECT_TRUE (pumpUntil ([this] { return ! processor->loading.load() && processor->loaderThread.getNumJobs() == 0; }));
    EXPECT_EQ (processor->getCurrentInstrumentPath(), second.getFullPathName());
}

TEST_F (EditorHandlers, AChooserAnsweredAfterTheEditorClosedDoesNothing)
{
    std::function<void (const juce::File&)> pending;
    gui->chooseFile = [&pending] (const juce::String&, const juce::File&, const juce::String&, bool,
                                  std::function<void (const juce::File&)> done) { pending = std::move (done); };
    click (ownButton (ControlId::buttonLoadInstrument));
    ASSERT_TRUE (pending != nullptr);

    // The test's buttons name the editor as a listener, so they go before it.
    extraButtons.clear();
    delete gui;
    gui = nullptr;
    // The chooser answers after the editor is gone. The load must not start, and instrument 0
    // stays current.
    pending (processor->instrumentFiles[1]);
    EXPECT_FALSE (processor->loading.load());
    EXPECT_EQ (processor->getCurrentInstrumentPath(), processor->instrumentFiles[0].getFullPathName());
}

//==============================================================================
TEST_F (EditorHandlers, LinkButtonsOpenOnlyCheckedAddresses)
{
    // Only the first address passes the check. The file scheme and the address containing a quote
    // are refused.
    click (addButton ("https://example.com/player?a=1&b=2"));
    click (addButton ("file:///etc/passwd"));
    click (addButton ("http://example.com/\"; rm -rf ~"));
    EXPECT_EQ (links, juce::StringArray { "https://example.com/player?a=1&b=2" });

    links.clear();
    // This is the test's own website button. Its address comes from the player's website field,
    // not from a property.
    auto& website = *extraButtons.add (new juce::TextButton());
    website.getProperties().set (ControlProperty::controlId, ControlId::buttonWebsite);
    website.addListener (gui);
    click (website);                       // no website: nothing
    // A mail address is opened. A script address is refused.
    player().website = "mailto:support@example.com";
    click (website);
    player().website = "javascript:alert(1)";
    click (website);
    EXPECT_EQ (links, juce::StringArray { "mailto:support@example.com" });
}

TEST_F (EditorHandlers, ButtonsWithoutAnIdOrWithOtherIdsDoNothing)
{
    const auto before = recordBytes (engine());
    // Void, 0, 8, 12, 99 and 205 are ids this editor acts on for no button. Each is clicked as a
    // toggling button.
    for (const auto& id : { juce::var(), juce::var (0), juce::var (8), juce::var (12), juce::var (99), juce::var (205) })
        click (addButton (id, {}, true));
    // Anything those clicks posted runs before the checks that nothing was written, queued, opened
    // or loaded.
    settle();
    EXPECT_EQ (recordBytes (engine()), before);
    EXPECT_TRUE (takeQueued (engine()).empty());
    EXPECT_TRUE (links.isEmpty());
    EXPECT_FALSE (processor->loading.load());
}

} // namespace
