/*
 * Drives the demo processor through processBlock and its editor hooks. The tests check how MIDI
 * reaches the engine, and how echoed MIDI reaches the keyboard state and the editor only while an
 * editor is visible. They also cover peak meters, tempo, reset, bypass and parameter writes made
 * while the engine is held. Echoed messages wait in echoQueue until drainEchoQueue applies them on
 * the thread that calls it. Reset and bypass are requests that the next rendered block applies.
 * The fixture renders 32-channel blocks and counts voices that sound and are not releasing.
 */
#include "editor/CQTVGUI.h"
#include "engine/MGroup.h"
#include "engine/voice/MVoice.h"
#include "engine/SharedField.h"
#include "processor/CQTVParameters.h"
#include "tests/processor/ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
struct AudioPathTest : qtx::test::DemoProcessorTest
{
    // Renders one 32-channel block. processBlock may empty midi, which some tests check
    // afterwards.
    juce::AudioBuffer<float> block (juce::MidiBuffer& midi, int samples = 256)
    {
        juce::AudioBuffer<float> buffer (32, samples);
        processor->processBlock (buffer, midi);
        return buffer;
    }

    // Only voices that are active and not releasing count, so after a reset or bypass the result
    // is zero even if released voices remain.
    int activeVoices() const
    {
        int n = 0;
        for (int i = 0; i < processor->engine.getVoiceCount(); ++i)
            if (processor->engine.getVoice (i)->isActive() && ! processor->engine.getVoice (i)->isReleasing())
                ++n;
        return n;
    }
};
} // namespace

TEST_F (AudioPathTest, MidiOfUpToThreeBytesReachesTheEngine)
{
    juce::MidiBuffer midi;
    // The six-byte message sits among short ones, and the test checks that the note, program and
    // controller around it all arrive.
    const juce::uint8 sysex[] = { 0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7 };
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 99), 17);
    midi.addEvent (sysex, 6, 20);
    midi.addEvent (juce::MidiMessage::programChange (1, 5), 30);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 74, 33), 40);
    block (midi);
    EXPECT_TRUE (midi.isEmpty()); // nothing goes back to the host
    EXPECT_EQ (processor->engine.getNoteVelocity (60), 99);
    EXPECT_EQ (processor->engine.getProgram(), 5);
    EXPECT_EQ (processor->engine.getControllerValue (74), 33);
    EXPECT_GT (activeVoices(), 0);
}

TEST_F (AudioPathTest, EchoReachesAVisibleEditorOnlyAndCarriesTheOffset)
{
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 90), 17);
    midi.addEvent (juce::MidiMessage::programChange (1, 2), 18);
    block (midi);
    juce::MidiMessage echoed;
    EXPECT_FALSE (processor->echoQueue.pop (echoed)); // no editor

    // From here the note-on and pitch wheel go to echoQueue, with their sample offset as the time
    // stamp.
    processor->setEditorVisible (true);
    juce::MidiBuffer again;
    again.addEvent (juce::MidiMessage::noteOn (1, 65, (juce::uint8) 90), 17);
    again.addEvent (juce::MidiMessage::programChange (1, 2), 18);
    again.addEvent (juce::MidiMessage::pitchWheel (1, 9000), 19);
    block (again);
    // The audio thread never touches the keyboard state: the drain does.
    EXPECT_FALSE (processor->keyboardState.isNoteOn (1, 65));
    std::vector<juce::MidiMessage> forwarded;
    // drainEchoQueue returns how many messages it passed to the callback and also applies them to
    // the keyboard state.
    EXPECT_EQ (processor->drainEchoQueue ([&] (const juce::MidiMessage& m) { forwarded.push_back (m); }), 2);
    ASSERT_EQ (forwarded.size(), 2u); // program change is not echoed
    EXPECT_TRUE (forwarded[0].isNoteOn());
    EXPECT_EQ (forwarded[0].getTimeStamp(), 17.0);
    EXPECT_TRUE (forwarded[1].isPitchWheel());
    EXPECT_TRUE (processor->keyboardState.isNoteOn (1, 65));
    EXPECT_TRUE (processor->keyboardState.isNoteOn (1, 64)); // down before the editor showed

    // Offline blocks echo nothing, even with the editor visible.
    processor->setNonRealtime (true);
    juce::MidiBuffer offline;
    offline.addEvent (juce::MidiMessage::noteOff (1, 64), 3);
    block (offline);
    EXPECT_FALSE (processor->echoQueue.pop (echoed));
    EXPECT_FALSE (processor->isKeyDown (1, 64)); // keys are followed offline too
}

TEST_F (AudioPathTest, KeyboardShowsTheKeysDownWhenTheEditorShows)
{
    // What happened while no editor looked, and what the keyboard must show
    // once one does.
    struct Case { const char* what; bool downBefore; bool noteOnWhileHidden; bool downAfter; };
    // In the first case the key goes down and its echo is left undrained, then it is released
    // while hidden. In the second case the key is pressed while hidden. Either way, showing the
    // editor must set the keyboard from the keys actually held.
    const Case cases[] = {
        { "note-off while hidden", true, false, false },
        { "note-on while hidden", false, true, true },
    };
    for (const auto& c : cases)
    {
        const int key = 70;
        processor->setEditorVisible (true);
        if (c.downBefore)
        {
            juce::MidiBuffer on;
            on.addEvent (juce::MidiMessage::noteOn (3, key, (juce::uint8) 100), 0);
            block (on);
            processor->drainEchoQueue();
            ASSERT_TRUE (processor->keyboardState.isNoteOn (3, key)) << c.what;
            // An echo the closing editor never drained.
            juce::MidiBuffer again;
            again.addEvent (juce::MidiMessage::noteOn (3, key, (juce::uint8) 100), 0);
            block (again);
        }
        processor->setEditorVisible (false);
        juce::MidiBuffer hidden;
        hidden.addEvent (c.noteOnWhileHidden ? juce::MidiMessage::noteOn (3, key, (juce::uint8) 100)
                                             : juce::MidiMessage::noteOff (3, key),
                         0);
        block (hidden);

        processor->setEditorVisible (true);
        EXPECT_EQ (processor->keyboardState.isNoteOn (3, key), c.downAfter) << c.what;
        // The queue is empty once the editor shows, so the stale echo from the first case cannot
        // press the key again on the next drain.
        EXPECT_EQ (processor->echoQueue.fifo.getNumReady(), 0) << c.what;
        processor->drainEchoQueue();
        EXPECT_EQ (processor->keyboardState.isNoteOn (3, key), c.downAfter) << c.what;

        // All notes off on channel 3 lifts the key, so the next case starts with it up.
        juce::MidiBuffer allOff;
        allOff.addEvent (juce::MidiMessage::allNotesOff (3), 0);
        block (allOff);
        processor->drainEchoQueue();
        EXPECT_FALSE (processor->keyboardState.isNoteOn (3, key)) << c.what;
        processor->setEditorVisible (false);
    }
}

TEST_F (AudioPathTest, MirroredNotesAreMarkedForTheKeyboardListeners)
{
    // Each listener call is counted as mirrored or own by asking the processor, at that moment,
    // whether it is mirroring.
    struct Recorder : juce::MidiKeyboardState::Listener
    {
        CQTV& p;
        int mirrored = 0, own = 0;
        explicit Recorder (CQTV& processor) : p (processor) {}
        void handleNoteOn (juce::MidiKeyboardState*, int, int, float) override { (p.isMirroringKeyboard() ? mirrored : own)++; }
        void handleNoteOff (juce::MidiKeyboardState*, int, int, float) override { (p.isMirroringKeyboard() ? mirrored : own)++; }
    } recorder (*processor);
    processor->keyboardState.addListener (&recorder);

    juce::MidiBuffer before;
    before.addEvent (juce::MidiMessage::noteOn (1, 50, (juce::uint8) 100), 0);
    block (before);
    processor->setEditorVisible (true); // sets key 50 from the audio thread's keys
    juce::MidiBuffer shown;
    shown.addEvent (juce::MidiMessage::noteOff (1, 50), 0);
    block (shown);
    processor->drainEchoQueue();
    processor->keyboardState.noteOn (1, 52, 1.0f); // the user's own click
    processor->keyboardState.removeListener (&recorder);

    // There are two mirrored calls: key 50 set when the editor showed, and its note-off from the
    // drain. The click is the only own call.
    EXPECT_EQ (recorder.mirrored, 2);
    EXPECT_EQ (recorder.own, 1);
    EXPECT_FALSE (processor->isMirroringKeyboard());
}

TEST_F (AudioPathTest, ParameterWritesAndEngineCallbacksAskTheEditorToRefresh)
{
    // Clears any request left from setup, so the next check starts from false.
    processor->takeRefreshRequest();
    EXPECT_FALSE (processor->takeRefreshRequest());

    auto* gain = dynamic_cast<juce::RangedAudioParameter*> (processor->getParameters()[0]);
    gain->setValueNotifyingHost (0.25f);
    EXPECT_TRUE (processor->takeRefreshRequest());
    EXPECT_FALSE (processor->takeRefreshRequest()); // once per request

    // A group the instrument lacks is still a refresh.
    auto* tenthGroupTune = dynamic_cast<juce::RangedAudioParameter*> (processor->getParameters()[23 + 63 + 2]);
    ASSERT_EQ (tenthGroupTune->getParameterID(), "9 107");
    tenthGroupTune->setValueNotifyingHost (0.9f);
    EXPECT_TRUE (processor->takeRefreshRequest());

    auto* group = processor->engine.getGroup (0);
    // Deactivating and then activating a group each raise a request through the engine.
    processor->engine.deactivateGroup (group);
    EXPECT_TRUE (processor->takeRefreshRequest());
    processor->engine.activateGroup (group);
    EXPECT_TRUE (processor->takeRefreshRequest());
}

TEST_F (AudioPathTest, PeakArrayHoldsChannelAndSideMaxima)
{
    // Second group on pair 2 (channels 4 and 5), so even and odd sides
    // collect from two pairs.
    ASSERT_GE (processor->engine.getGroupCount(), 2);
    // Routing group 1 to pair 2 sends its output to channels 4 and 5.
    processor->engine.getGroup (1)->settings.outputPair = 2;
    processor->clearPeakMeters();
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), 0);
    juce::AudioBuffer<float> buffer (32, 4096);
    processor->processBlock (buffer, midi);
    float even = 0, odd = 0;
    for (int c = 0; c < 32; ++c)
    {
        const float peak = buffer.getMagnitude (c, 0, 4096);
        // Meters 0 to 31 hold each channel's peak over the block, while meters 32 and 33 hold the
        // largest even-channel and odd-channel peaks.
        EXPECT_EQ (processor->getPeakMeter (c), peak) << c;
        (c % 2 == 0 ? even : odd) = std::max ((c % 2 == 0 ? even : odd), peak);
    }
    EXPECT_GT (processor->getPeakMeter (4), 0.0f);
    EXPECT_EQ (processor->getPeakMeter (32), even);
    EXPECT_EQ (processor->getPeakMeter (33), odd);

    // A quieter block leaves the held maxima alone.
    const float held = processor->getPeakMeter (0);
    juce::AudioBuffer<float> quiet (32, 64);
    juce::MidiBuffer none;
    // Releasing the voices first makes the next block quieter than the held peak.
    processor->engine.releaseVoices (false, true);
    processor->processBlock (quiet, none);
    EXPECT_GE (processor->getPeakMeter (0), held);

    // Offline blocks leave the array alone.
    processor->clearPeakMeters();
    processor->setNonRealtime (true);
    juce::MidiBuffer note;
    note.addEvent (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 127), 0);
    juce::AudioBuffer<float> offline (32, 1024);
    processor->processBlock (offline, note);
    EXPECT_GT (offline.getMagnitude (0, 0, 1024), 0.0f);
    // The offline block made sound, yet meter 0 stays at the cleared 0.
    EXPECT_EQ (processor->getPeakMeter (0), 0.0f);
}

TEST_F (AudioPathTest, TempoGoesToTheEngineOnlyWhenItMoves)
{
    qtx::test::FixedPlayHead head;
    processor->setPlayHead (&head);
    struct Step { double bpm; int denominator; float expectedBpm; int expectedDenominator; };
    // For example, 120.08 differs from 120 by 0.08, under 0.1, so the engine keeps 120. 120.2
    // differs by 0.2, so it is passed on.
    const Step steps[] = {
        { 120.0, 4, 120.0f, 4 },
        { 120.08, 4, 120.0f, 4 },  // within 0.1 bpm: nothing changes
        { 120.2, 4, 120.2f, 4 },
        { 120.2, 8, 120.2f, 8 },   // denominator alone
    };
    for (const auto& s : steps)
    {
        head.bpm = s.bpm;
        head.denominator = s.denominator;
        juce::MidiBuffer none;
        // Each step renders one short block, which is enough for processBlock to read the play
        // head once.
        block (none, 32);
        EXPECT_FLOAT_EQ (processor->engine.getTempoBpm(), s.expectedBpm) << s.bpm;
        EXPECT_EQ (processor->engine.getTimeSigDenominator(), s.expectedDenominator) << s.bpm;
    }
    processor->setPlayHead (nullptr);
}

TEST_F (AudioPathTest, ResetReleasesSoundingVoices)
{
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    block (midi);
    ASSERT_GT (activeVoices(), 0);
    processor->reset();
    juce::MidiBuffer none;
    block (none); // a request: the next block applies it
    EXPECT_EQ (activeVoices(), 0);
}

TEST_F (AudioPathTest, BypassReleasesNotesAndKeepsNoteOffs)
{
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    block (midi);
    ASSERT_GT (activeVoices(), 0);

    juce::AudioBuffer<float> buffer (32, 256);
    juce::MidiBuffer during;
    during.addEvent (juce::MidiMessage::noteOff (1, 60), 5);
    // The bypassed block outputs silence on channel 0, and it leaves the note to be released by
    // the next rendered block.
    processor->processBlockBypassed (buffer, during);
    EXPECT_EQ (buffer.getMagnitude (0, 0, 256), 0.0f);
    juce::MidiBuffer none;
    block (none); // the release is a request: the next rendered block applies it
    EXPECT_EQ (activeVoices(), 0);
}

TEST_F (AudioPathTest, ParameterWriteMadeWhileTheEngineIsHeldLandsWhenItsHolderLetsGo)
{
    auto& s = processor->engine.settings;
    auto* gain = dynamic_cast<juce::RangedAudioParameter*> (processor->getParameters()[0]);
    auto* groupGain = dynamic_cast<juce::RangedAudioParameter*> (processor->getParameters()[23]);
    ASSERT_EQ (gain->getParameterID(), "2");
    ASSERT_EQ (groupGain->getParameterID(), "0 100");
    const float before = s.gainDb;

    // held tells the main thread that the holder owns the engine, and written tells the holder to
    // let go.
    std::atomic<bool> held { false }, written { false };
    std::thread holder ([&] {
        // A load, a state save or a restore: anything that holds the engine.
        const CQTV::ScopedEngineWrite writes (*processor);
        held = true;
        while (! written)
            std::this_thread::yield();
    });
    while (! held)
        std::this_thread::yield();
    // These writes come while the holder is inside its ScopedEngineWrite, so they wait and the
    // engine value stays at before.
    gain->setValueNotifyingHost (gain->convertTo0to1 (-30.0f));
    gain->setValueNotifyingHost (gain->convertTo0to1 (-12.0f)); // the latest wins
    groupGain->setValueNotifyingHost (groupGain->convertTo0to1 (-6.0f));
    EXPECT_EQ (qtx::loadShared (s.gainDb), before); // not while held
    written = true;
    holder.join();
    // After join the holder's scope has ended, so both the last gain write of -12 dB and the group
    // write have landed.
    EXPECT_FLOAT_EQ (qtx::loadShared (s.gainDb), -12.0f);
    EXPECT_FLOAT_EQ (qtx::loadShared (processor->engine.getGroup (0)->settings.gainDb), -6.0f);
}

TEST_F (AudioPathTest, SampleRateWaitsForAHolderThatIsNoLoad)
{
    std::atomic<bool> held { false };
    // The holder keeps the engine for 50 ms. prepareToPlay must wait it out rather than drop the
    // change, since the rate reads 48000 right after the call.
    std::thread holder ([&] {
        const CQTV::ScopedEngineWrite writes (*processor);
        held = true;
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    });
    while (! held)
        std::this_thread::yield();
    processor->prepareToPlay (48000.0, 512);
    EXPECT_EQ (processor->engine.getSampleRate(), 48000.0f);
    holder.join();
}


TEST_F (AudioPathTest, TheEditorTakesRefreshesAndMirrorsEchoedMidi)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditorIfNeeded());
    auto* gui = dynamic_cast<CQTVGUI*> (editor.get());
    ASSERT_NE (gui, nullptr);
    gui->setVisible (true); // as the host's window shows it: the echo starts

    // Returns the first control whose property "2" equals id and, when note is given, whose
    // property "10" equals note, or null if none matches.
    const auto controlWithId = [] (auto& list, int id, int note = -1) -> decltype (list.getFirst()) {
        for (auto* c : list)
            if (c->getProperties()["2"] == juce::var (id) && (note < 0 || c->getProperties()["10"] == juce::var (note)))
                return c;
        return nullptr;
    };
    auto* gainKnob = controlWithId (gui->getPlayer()->knobs, 2);
    ASSERT_NE (gainKnob, nullptr);

    // A refresh request is taken on the editor's timer and sets the controls
    // from the engine.
    const double engineValue = gainKnob->getValue();
    // Moves the knob away from the engine value without notifying, so only a refresh can bring it
    // back.
    gainKnob->setValue (engineValue > 0.5 ? 0.1 : 0.9, juce::dontSendNotification);
    processor->requestEditorRefresh();
    // pumpUntil runs the editor's timer on this thread, and the knob returning to engineValue
    // shows that the request was taken.
    ASSERT_TRUE (qtx::test::pumpUntil ([&] { return gainKnob->getValue() == engineValue; }, 5000));
    EXPECT_FALSE (processor->takeRefreshRequest());

    // An echoed note reaches the keyboard state, and in the same drain the
    // mirror, which shows it on the note pads of that note.
    auto* pad60 = controlWithId (gui->getPlayer()->buttons, 10, 60);
    auto* pad72 = controlWithId (gui->getPlayer()->buttons, 10, 72);
    ASSERT_NE (pad60, nullptr);
    ASSERT_NE (pad72, nullptr);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (2, 60, (juce::uint8) 80), 4);
    block (midi);
    ASSERT_TRUE (qtx::test::pumpUntil ([&] { return processor->keyboardState.isNoteOn (2, 60); }, 5000));

    // Mirroring a note-on and note-off for key 72 must leave pad 60 down, since the echoed note
    // still holds it.
    gui->mirrorMidiMessage (juce::MidiMessage::noteOn (1, 72, (juce::uint8) 100));
    ASSERT_EQ (pad72->getState(), juce::Button::buttonDown);
    gui->mirrorMidiMessage (juce::MidiMessage::noteOff (1, 72));
    EXPECT_EQ (pad60->getState(), juce::Button::buttonDown);

    juce::MidiBuffer off;
    off.addEvent (juce::MidiMessage::noteOff (2, 60), 0);
    block (off);
    // Once the note-off drains, the mirror releases pad 60 as well.
    ASSERT_TRUE (qtx::test::pumpUntil ([&] { return ! processor->keyboardState.isNoteOn (2, 60); }, 5000));
    EXPECT_EQ (pad60->getState(), juce::Button::buttonNormal);
    // Tells the processor the editor is going away before the editor is destroyed.
    processor->editorBeingDeleted (editor.get());
    editor.reset();
}
