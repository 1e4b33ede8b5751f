// Combo items and the indexes they store, buttons and the states a refresh
// gives them, the refreshes of knobs and faders, meters, and the engine
// access that keeps every write and refresh away from a running load.

#include "tests/editor/VocabularyTestSupport.h"

#include "editor/widgets/CKnob.h"
#include "engine/SharedField.h"
#include "processor/CQTV.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <limits>
#include <thread>
#include <vector>

using namespace qtx::test;

namespace
{

// One table row per combo id: the item texts the combo should get, where a choice lands, and
// whether the choice should notify the delegate. A row uses either the instrument accessor or the
// group member, never both.
struct ComboRow
{
    int id;
    juce::StringArray items;
    int32_t* (*field) (MInstrument&);   // null: a group field
    // Read from group 0's settings, and only when field is null.
    int32_t MGroupSettings::*groupField;
    // True when one choice should add exactly one to the delegate's parameterChanges; false rows
    // must add none.
    bool master;
};

// Expands to two initializers: a captureless lambda that returns the address of the named
// instrument setting, and a null groupField.
#define SETTING(name) [] (MInstrument& e) { return &e.settings.name; }, nullptr

// Both delay-sync rows share these 14 items, so their last index is 13. That is the value the
// division example stores to show "1/64 Triplet (1/96)".
const juce::StringArray divisions { "Use time", "1/1", "1/2", "1/4", "1/8", "1/16", "1/32", "1/64",
                                    "1/2 Triplet (1/3)", "1/4 Triplet (1/6)", "1/8 Triplet (1/12)",
                                    "1/16 Triplet (1/24)", "1/32 Triplet (1/48)", "1/64 Triplet (1/96)" };

// Ids 1 to 7 and 200 to 201 bind instrument settings, and 100 to 102 bind group settings. Rows 4,
// 7, 200 and 201 are the only ones expected to notify.
const ComboRow comboRows[] = {
    { 1, { "Low", "Mid", "High" }, SETTING (interpolation), false },
    { 2, { "Normal", "Weak", "Strong" }, SETTING (velocityCurve), false },
    { 3, { "Poly", "Mono", "Legato" }, SETTING (voiceMode), false },
    { 4, { "Triangle", "Sin", "Saw", "Square", "Exponent" }, SETTING (lfoShape), true },
    { 5, { "None", "Pitch", "Expression", "Pan" }, SETTING (lfoTarget), false },
    { 6, { "None", "Mod Wheel", "After Touch", "Velocity" }, SETTING (lfoAmountSource), false },
    { 7, { "None", "Low Pass", "High Pass" }, SETTING (filterType), true },
    { 100, { "Always", "Channel", "Note", "Controller", "Program", "Manual" }, nullptr, &MGroupSettings::triggerType, false },
    { 101, { "Stack", "Round Robin", "Random Robin", "Total Random" }, nullptr, &MGroupSettings::zoneSelection, false },
    { 102, { "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15", "16" }, nullptr,
      &MGroupSettings::outputPair, false },
    { 200, divisions, SETTING (delaySyncLeft), true },
    { 201, divisions, SETTING (delaySyncRight), true },
};

#undef SETTING

// Returns the combo's item texts in order and checks on the way that item ids run 1, 2, 3 with no
// gaps, so an index and its id always differ by one.
juce::StringArray itemsOf (const juce::ComboBox& combo)
{
    juce::StringArray items;
    for (int i = 0; i < combo.getNumItems(); ++i)
    {
        // JUCE reserves item id 0 for "nothing selected", so the first item must be id 1.
        EXPECT_EQ (combo.getItemId (i), i + 1);
        items.add (combo.getItemText (i));
    }
    return items;
}

// A combo the vocabulary does not know: choosing in it writes nothing and
// the refresh keeps its selection.
void expectComboLeftAlone (VocabularyBench& b, juce::ComboBox& combo)
{
    const auto selected = combo.getSelectedItemIndex();
    // A byte snapshot of the engine's records, so any write at all, even to an unrelated field,
    // fails the comparison.
    const auto before = recordBytes (b.engine);
    b.vocabulary.applyComboChoice (combo);
    EXPECT_EQ (recordBytes (b.engine), before);
    // refreshCombos takes a vector, so even one combo is wrapped in one.
    std::vector<juce::ComboBox*> combos { &combo };
    b.vocabulary.refreshCombos (combos);
    EXPECT_EQ (combo.getSelectedItemIndex(), selected);
}

// Counts every handler call a control makes.
struct HandlerCounter : juce::Slider::Listener, juce::ComboBox::Listener, juce::Button::Listener, RFaderDelegate
{
    void sliderValueChanged (juce::Slider*) override { ++calls; }
    void comboBoxChanged (juce::ComboBox*) override { ++calls; }
    void buttonClicked (juce::Button*) override { ++calls; }
    // State changes such as hover or press count as well, so a refresh that only redraws a button
    // in another state still shows up.
    void buttonStateChanged (juce::Button*) override { ++calls; }
    void faderValueChanged (RFader*, bool) override { ++calls; }
    // Every override adds to this one total, so a test can only check that no handler of any kind
    // ran.
    int calls = 0;
};

// A processor whose instruments folder is empty, so nothing loads.
struct ProcessorBench
{
    // The module lookup must be swapped before CQTV is built, so the processor looks for its
    // module next to the empty temporary folder. The old lookup is kept so the destructor can
    // restore it.
    ProcessorBench()
    {
        moduleFolder.getFile().createDirectory();
        previousLookup = CQTV::moduleFileLookup();
        const auto module = moduleFolder.getFile().getChildFile ("QTVWin.vst3").getFullPathName();
        // Captures the path by value, because the lambda outlives this constructor's locals.
        CQTV::moduleFileLookup() = [module] { return module; };
        processor = std::make_unique<CQTV>();
        // The vocabulary refers to the processor, so it is created after it and reset before it.
        vocabulary = std::make_unique<ControlVocabulary> (*processor);
    }
    ~ProcessorBench()
    {
        // Teardown runs in reverse: vocabulary, processor, then the lookup and the folder the
        // processor was pointed at.
        vocabulary.reset();
        processor.reset();
        // Restoring the lookup keeps later tests from reaching a deleted folder.
        CQTV::moduleFileLookup() = previousLookup;
        moduleFolder.getFile().deleteRecursively();
    }

    // TemporaryFile only picks a unique path; the constructor makes it a directory and the
    // destructor deletes it recursively.
    const juce::TemporaryFile moduleFolder;
    std::function<juce::String()> previousLookup;
    std::unique_ptr<CQTV> processor;
    std::unique_ptr<ControlVocabulary> vocabulary;
};

} // namespace

//==============================================================================
TEST (ControlCombos, EachIdGetsItsItemsAndStoresTheChosenIndex)
{
    // Each row gets a fresh bench, so one row's writes and notifications cannot leak into the
    // next.
    for (const auto& row : comboRows)
    {
        SCOPED_TRACE (row.id);
        VocabularyBench b (1);
        auto combo = makeCombo (row.id);
        EXPECT_EQ (itemsOf (*combo), row.items);
        EXPECT_EQ (combo->getSelectedItemIndex(), -1);   // the next refresh selects one

        // A lambda rather than a value, so every call rereads the field after the apply and after
        // the refresh.
        auto field = [&] { return row.field != nullptr ? *row.field (b.engine) : b.group (0).settings.*(row.groupField); };
        // The last item is chosen so the stored value differs from index 0, which the combo is
        // reset to before the refresh. For example, the lfoShape row has five items, so it stores
        // 4.
        const int last = row.items.size() - 1;
        // Only the change in the count is checked, because the bench may notify while it is being
        // set up.
        const int before = b.delegate.parameterChanges.load();
        combo->setSelectedItemIndex (last, juce::dontSendNotification);
        b.vocabulary.applyComboChoice (*combo);
        // The stored value is the item index; the last of row 102's sixteen outputs stores 15.
        EXPECT_EQ (field(), row.id == 102 ? 15 : last);
        EXPECT_EQ (b.delegate.parameterChanges.load() - before, row.master ? 1 : 0);

        // The refresh selects the item at the field's value.
        combo->setSelectedItemIndex (0, juce::dontSendNotification);
        // Only the index written by the apply can move the combo from 0 back to the last item.
        std::vector<juce::ComboBox*> combos { combo.get() };
        b.vocabulary.refreshCombos (combos);
        EXPECT_EQ (combo->getSelectedItemIndex(), last);
        // getComboIndex, given group 0, must read the same stored value that the refresh used.
        EXPECT_EQ (b.vocabulary.getComboIndex (&b.group (0), row.id), field());
    }
}

TEST (ControlCombos, GroupOutputAndDelayDivisionExamples)
{
    VocabularyBench b (2);
    // Mask "6" has bits 1 and 2 set, so it targets groups 1 and 2 and leaves group 0 alone.
    auto output = makeCombo (ControlId::comboGroupOutput, "6");
    // The last item is "16" at index 15, and that is what each target stores.
    output->setSelectedItemIndex (output->getNumItems() - 1, juce::dontSendNotification);
    EXPECT_EQ (output->getText(), "16");
    b.vocabulary.applyComboChoice (*output);
    EXPECT_EQ (b.group (0).settings.outputPair, 0);
    EXPECT_EQ (b.group (1).settings.outputPair, 15);
    EXPECT_EQ (b.group (2).settings.outputPair, 15);

    // An index beyond the items selects none; the refresh reads the first target.
    b.group (1).settings.outputPair = 20;
    // The refresh reads only group 1, the first target, so group 2's 15 is ignored. Its 20 lies
    // past the 16 items, so nothing is selected and the text is empty.
    std::vector<juce::ComboBox*> combos { output.get() };
    b.vocabulary.refreshCombos (combos);
    EXPECT_EQ (output->getSelectedItemIndex(), -1);
    EXPECT_EQ (output->getText(), "");
    // A negative value must also select nothing rather than wrap or clamp.
    b.group (1).settings.outputPair = -1;
    b.vocabulary.refreshCombos (combos);
    EXPECT_EQ (output->getSelectedItemIndex(), -1);

    // No mask is given; the delay division is an instrument setting, so no group is involved.
    auto left = makeCombo (ControlId::comboDelaySyncLeft);
    b.engine.settings.delaySyncLeft = 13;
    combos = { left.get() };
    b.vocabulary.refreshCombos (combos);
    EXPECT_EQ (left->getText(), "1/64 Triplet (1/96)");
}

TEST (ControlCombos, OtherIdsGetNoItemsChangeNothingAndAreLeftAloneByTheRefresh)
{
    // Ids just outside each combo range (0, 8, 99, 103, 202), plus a string that reads like a
    // valid id and a void var, so only integer vars inside a row's range count.
    const juce::var ids[] = { 0, 8, 99, 103, 202, juce::var ("1"), juce::var() };
    for (const auto& id : ids)
    {
        SCOPED_TRACE (id.toString().toStdString());
        VocabularyBench b;
        auto combo = makeCombo (id);
        // An unknown id gets no items from makeCombo.
        EXPECT_EQ (combo->getNumItems(), 0);
        // Items and a selection are added by hand, so there is a selection the refresh could
        // wrongly clear.
        combo->addItemList ({ "a", "b" }, 1);
        combo->setSelectedItemIndex (1, juce::dontSendNotification);
        expectComboLeftAlone (b, *combo);
    }
}

TEST (ControlCombos, AGroupComboWithoutAGroupIsLeftAlone)
{
    VocabularyBench b;
    // With no current group and no target from the mask, the group combo has nowhere to write or
    // read.
    b.engine.setCurrentGroupIndex (-1);
    auto combo = makeCombo (ControlId::comboZoneSelection, "2");
    combo->setSelectedItemIndex (3, juce::dontSendNotification);
    expectComboLeftAlone (b, *combo);
}

//==============================================================================
TEST (ControlButtons, GroupSwitchesWriteEveryTargetWhetherOrNotTheyToggle)
{
    // Group switches must write on click whether or not the button toggles.
    for (bool toggles : { false, true })
    {
        SCOPED_TRACE (toggles);
        VocabularyBench b (2);
        // Mask "3" has bits 0 and 1, so both switches target groups 0 and 1; group 2 must stay 0.
        auto release = makeButton (ControlId::buttonGroupReleaseTrigger, "3", toggles);
        auto muted = makeButton (ControlId::buttonGroupMuted, "3", toggles);
        release->setToggleState (true, juce::dontSendNotification);
        muted->setToggleState (true, juce::dontSendNotification);
        b.vocabulary.applyButtonClick (*release);
        b.vocabulary.applyButtonClick (*muted);
        for (int g : { 0, 1 })
        {
            EXPECT_EQ (b.group (g).settings.releaseTrigger, 1);
            EXPECT_EQ (b.group (g).settings.muted, 1);
        }
        EXPECT_EQ (b.group (2).settings.releaseTrigger, 0);
        EXPECT_EQ (b.group (2).settings.muted, 0);
        // Group switches never notify parameterChanges; only master settings do.
        EXPECT_EQ (b.delegate.parameterChanges.load(), 0);

        // The refresh shows the first target's field.
        b.group (0).settings.muted = 0;
        std::vector<juce::Button*> buttons { release.get(), muted.get() };
        b.vocabulary.refreshButtons (buttons);
        // Release trigger is still 1 in group 0. Muted was cleared only there, and the button
        // shows false even though group 1 is still muted, which proves only the first target is
        // read.
        EXPECT_TRUE (release->getToggleState());
        EXPECT_FALSE (muted->getToggleState());
    }
}

TEST (ControlButtons, GroupActiveButtonActivatesAndDeactivatesItsTargets)
{
    VocabularyBench b (2);
    b.engine.deactivateAllGroups();
    // Mask "5" has bits 0 and 2, so groups 0 and 2 are the targets.
    auto active = makeButton (ControlId::buttonGroupActive, "5", true);

    active->setToggleState (true, juce::dontSendNotification);
    b.vocabulary.applyButtonClick (*active);
    EXPECT_TRUE (b.engine.isGroupActive (&b.group (0)));
    EXPECT_FALSE (b.engine.isGroupActive (&b.group (1)));
    EXPECT_TRUE (b.engine.isGroupActive (&b.group (2)));
    // One group change per target that actually changed state: two.
    EXPECT_EQ (b.delegate.groupChanges.load(), 2);

    // Already active: nothing changes and nobody is told.
    b.vocabulary.applyButtonClick (*active);
    EXPECT_EQ (b.delegate.groupChanges.load(), 2);

    b.engine.deactivateGroup (&b.group (0));
    std::vector<juce::Button*> buttons { active.get() };
    // The refresh reads group 0 only, so the button shows off although group 2 is still active.
    b.vocabulary.refreshButtons (buttons);
    EXPECT_FALSE (active->getToggleState());

    active->setToggleState (false, juce::dontSendNotification);
    // Turning the switch off must also deactivate group 2, and the delegate's group count is
    // expected to reach 4.
    b.vocabulary.applyButtonClick (*active);
    EXPECT_FALSE (b.engine.isGroupActive (&b.group (2)));
    EXPECT_EQ (b.delegate.groupChanges.load(), 4);
}

TEST (ControlButtons, EffectSwitchesWriteOnlyWhenToggleableAndRecomputeTheMaster)
{
    struct Row
    {
        int id;
        // A member pointer, so one loop can set and check each effect's enable field.
        int32_t MSettings::*field;
    };
    // Button ids 200 and 201 reuse the numbers of the delay-sync combos; the kind of control
    // decides which table an id is looked up in.
    const Row rows[] = {
        { 200, &MSettings::distortionEnabled },
        { 201, &MSettings::delayEnabled },
        { 202, &MSettings::chorusEnabled },
        { 203, &MSettings::reverbEnabled },
        { 204, &MSettings::cabinetEnabled },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.id);
        VocabularyBench b;
        auto plain = makeButton (row.id);
        // The same id twice: once as a plain button and once as a toggle, so the only difference
        // under test is the toggle flag.
        auto toggle = makeButton (row.id, {}, true);
        std::vector<juce::Button*> buttons { plain.get(), toggle.get() };

        // A button that does not toggle keeps the state the refresh gave it,
        // and its click writes nothing.
        b.engine.settings.*(row.field) = 1;
        b.vocabulary.refreshButtons (buttons);
        EXPECT_TRUE (plain->getToggleState());
        EXPECT_TRUE (toggle->getToggleState());
        b.engine.settings.*(row.field) = 0;
        b.vocabulary.applyButtonClick (*plain);
        EXPECT_EQ (b.engine.settings.*(row.field), 0);
        // A plain button's click neither writes nor notifies.
        EXPECT_EQ (b.delegate.parameterChanges.load(), 0);

        // A toggling button writes its new state each click.
        toggle->setToggleState (true, juce::dontSendNotification);
        b.vocabulary.applyButtonClick (*toggle);
        EXPECT_EQ (b.engine.settings.*(row.field), 1);
        toggle->setToggleState (false, juce::dontSendNotification);
        b.vocabulary.applyButtonClick (*toggle);
        EXPECT_EQ (b.engine.settings.*(row.field), 0);
        // Two, one per toggle click: each enable write recomputes the master and tells the
        // delegate.
        EXPECT_EQ (b.delegate.parameterChanges.load(), 2);

        b.vocabulary.refreshButtons (buttons);
        // The field is back to 0, so the refresh now clears the plain button as well.
        EXPECT_FALSE (plain->getToggleState());
    }
}

TEST (ControlButtons, ActionAndUnknownButtonsAreLeftAloneByClickAndRefresh)
{
    // Ids 1 to 11 (except 8) are action buttons; 0, 8, 103, 199 and 205 fall outside every row.
    // The string and void var check that only integer ids are looked up.
    const juce::var ids[] = { 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 0, 8, 103, 199, 205, juce::var ("https://example.com"),
                              juce::var() };
    for (const auto& id : ids)
    {
        SCOPED_TRACE (id.toString().toStdString());
        VocabularyBench b;
        // A set enable field means a refresh that wrongly read some setting would have something
        // true to show.
        b.engine.settings.delayEnabled = 1;
        auto button = makeButton (id, {}, true);
        const auto before = recordBytes (b.engine);
        b.vocabulary.applyButtonClick (*button);
        EXPECT_EQ (recordBytes (b.engine), before);

        std::vector<juce::Button*> buttons { button.get() };
        // Run once from false and once from true: the refresh must keep whichever state the button
        // already had.
        b.vocabulary.refreshButtons (buttons);
        EXPECT_FALSE (button->getToggleState());
        button->setToggleState (true, juce::dontSendNotification);
        b.vocabulary.refreshButtons (buttons);
        EXPECT_TRUE (button->getToggleState());
    }
}

//==============================================================================
TEST (ControlRefresh, KnobsGetValueSkewAndDoubleClickFromTheirIds)
{
    VocabularyBench b;
    // Glide reads as milliseconds divided by 1000, so 250 ms is position 0.25.
    b.engine.settings.glideTimeMs = 250.0f;
    b.engine.settings.filterCutoff = 0.03125f;
    // Fixed velocity reads as value over 127, so 127 is 1.0.
    b.engine.settings.fixedVelocity = 127;

    auto glide = makeKnob (ControlId::knobGlideTime);
    // Filmstrip knobs are sliders too.
    auto cutoff = std::make_unique<CKnob>();
    setIdAndMask (*cutoff, ControlId::knobFilterCutoff);
    auto velocity = makeKnob (ControlId::knobFixedVelocity);
    auto controller = makeKnob (207);
    auto gain = makeKnob (ControlId::knobGain);
    controller->setValue (0.8, juce::dontSendNotification);
    // Given a double-click value by hand, so the refresh can be seen to turn it off for a
    // controller knob.
    controller->setDoubleClickReturnValue (true, 0.4);
    std::vector<juce::Slider*> knobs { glide.get(), cutoff.get(), velocity.get(), controller.get(), gain.get() };
    // Passes an empty fader list, so only the knobs' refresh is exercised.
    b.vocabulary.refreshKnobsAndFaders (knobs, std::vector<RFader*> {});

    EXPECT_DOUBLE_EQ (glide->getValue(), 0.25);
    EXPECT_DOUBLE_EQ (cutoff->getValue(), 0.03125);
    EXPECT_DOUBLE_EQ (velocity->getValue(), 1.0);
    EXPECT_EQ (controller->getValue(), 0.0);   // controller values are not known

    // CKnob goes through the same slider path, so it must get the same skew as a plain knob.
    for (juce::Slider* skewed : { glide.get(), static_cast<juce::Slider*> (cutoff.get()) })
    {
        EXPECT_DOUBLE_EQ (skewed->getSkewFactor(), 0.2);
        EXPECT_FALSE (skewed->isSymmetricSkew());
        EXPECT_NEAR (skewed->proportionOfLengthToValue (0.5), 0.03125, 1e-12);   // p to the power 5
    }
    // Gain is unskewed: skew 1 maps position to value linearly.
    EXPECT_DOUBLE_EQ (gain->getSkewFactor(), 1.0);

    EXPECT_TRUE (glide->isDoubleClickReturnEnabled());
    // Glide returns to 0.5 on double-click, which stores 500 ms.
    EXPECT_DOUBLE_EQ (glide->getDoubleClickReturnValue(), 0.5);
    EXPECT_TRUE (gain->isDoubleClickReturnEnabled());
    // Gain is (x - 1) * 36 + 6 dB, so x = 1 - 6/36 gives -6 + 6 = 0 dB.
    EXPECT_DOUBLE_EQ (gain->getDoubleClickReturnValue(), 1.0 - 6.0 / 36.0);
    EXPECT_FALSE (velocity->isDoubleClickReturnEnabled());
    // No double-click return for fixed velocity or controller knobs, even though the controller
    // knob had one before the refresh.
    EXPECT_FALSE (controller->isDoubleClickReturnEnabled());
}

TEST (ControlRefresh, FadersTakeTheReadValueClampedWithoutTellingTheirDelegate)
{
    VocabularyBench b;
    HandlerCounter counter;
    auto gain = makeFader (ControlId::knobGain);
    auto pan = makeFader (ControlId::knobPan);
    // An id just past the fixed-velocity knob, which the vocabulary does not bind, so it reads 0.
    auto none = makeFader (ControlId::knobFixedVelocity + 1);
    for (auto* f : { gain.get(), pan.get(), none.get() })
        f->setDelegate (&counter);

    // -60 dB reads (-60 - 6) / 36 + 1, about -0.83, and the fader is clamped to 0.
    b.engine.settings.gainDb = -60.0f;   // reads below 0
    // Pan reads (pan + 1) / 2, so 0.5 shows 0.75.
    b.engine.settings.pan = 0.5f;
    std::vector<RFader*> faders { gain.get(), pan.get(), none.get() };
    b.vocabulary.refreshKnobsAndFaders (std::vector<juce::Slider*> {}, faders);
    EXPECT_EQ (gain->getValue(), 0.0f);
    EXPECT_EQ (pan->getValue(), 0.75f);
    EXPECT_EQ (none->getValue(), 0.0f);
    // Setting a fader from the refresh must not call its delegate, or the new value would be
    // written straight back.
    EXPECT_EQ (counter.calls, 0);
}

TEST (ControlRefresh, ARefreshRunsNoHandlerQueuesNoControllerAndWritesNoField)
{
    VocabularyBench b (1);
    // Sets controller 7 on channel 0 to 90 (0xB0 is a MIDI control change), then renders so it is
    // applied and the controllers have a known state to compare against.
    b.engine.queueMidiEvent (0xB0, 0, 7, 90, -1);
    b.render();
    // Values away from any default, so a refresh that wrote back its rounded reading would change
    // the records.
    b.engine.settings.gainDb = -6.0f;
    b.engine.settings.delayEnabled = 1;
    b.engine.settings.lfoShape = 3;
    b.group (0).settings.muted = 1;

    HandlerCounter counter;
    std::vector<std::unique_ptr<juce::Slider>> knobOwners;
    std::vector<juce::Slider*> knobs;
    // Gain, pitch wheel, group gain, a controller knob, an id above the controller range, and a
    // string id.
    for (const juce::var& id : { juce::var (2), juce::var (9), juce::var (100), juce::var (207), juce::var (330),
                                 juce::var ("text") })
    {
        knobOwners.push_back (makeKnob (id, "1"));
        // Every knob starts at 0.9, so the refresh has to move most of them, and a move that
        // leaked into a handler would be counted.
        knobOwners.back()->setValue (0.9, juce::dontSendNotification);
        knobOwners.back()->addListener (&counter);
        knobs.push_back (knobOwners.back().get());
    }
    auto fader = makeFader (100, "2");
    fader->setDelegate (&counter);
    auto combo = makeCombo (4);
    combo->addListener (&counter);
    auto groupCombo = makeCombo (101, "2");
    groupCombo->addListener (&counter);
    auto toggle = makeButton (201, {}, true);
    toggle->addListener (&counter);
    auto groupButton = makeButton (101);
    groupButton->addListener (&counter);

    const auto records = recordBytes (b.engine);
    const auto controllers = b.controllers();
    const int masterCalls = b.delegate.parameterChanges.load();
    const int groupCalls = b.delegate.groupChanges.load();

    // Two passes: the second refreshes controls already in sync, and must stay just as silent.
    for (int pass = 0; pass < 2; ++pass)
    {
        b.vocabulary.refreshKnobsAndFaders (knobs, std::vector<RFader*> { fader.get() });
        b.vocabulary.refreshCombos (std::vector<juce::ComboBox*> { combo.get(), groupCombo.get() });
        b.vocabulary.refreshButtons (std::vector<juce::Button*> { toggle.get(), groupButton.get() });
    }
    // Rendering flushes anything a refresh might have queued, such as a controller.
    b.render();

    EXPECT_EQ (counter.calls, 0);
    EXPECT_EQ (recordBytes (b.engine), records);
    EXPECT_EQ (b.controllers(), controllers);
    EXPECT_EQ (b.delegate.parameterChanges.load(), masterCalls);
    EXPECT_EQ (b.delegate.groupChanges.load(), groupCalls);
    // And the controls show the engine.
    EXPECT_NEAR (knobs[0]->getValue(), 1.0 - 12.0 / 36.0, 1e-6);
    // Controller knobs read 0, since the vocabulary cannot read controller values back.
    EXPECT_EQ (knobs[3]->getValue(), 0.0);
    // lfoShape 3 selects item index 3.
    EXPECT_EQ (combo->getSelectedItemIndex(), 3);
    EXPECT_TRUE (toggle->getToggleState());
    EXPECT_TRUE (groupButton->getToggleState());
}

TEST (ControlRefresh, KnobsShowNoNaNFromAField)
{
    VocabularyBench b;
    // A NaN in the field must read back as position 0, not NaN.
    b.engine.settings.reverbMix = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ (b.vocabulary.getControlValue (nullptr, ControlId::knobReverbMix), 0.0);
}

//==============================================================================
TEST (ControlMeters, MetersShowPeakEntryIdMinusOne)
{
    for (int id = -2; id <= 40; ++id)
        EXPECT_EQ (ControlVocabulary::getMeterPeakIndex (id), id >= 1 && id <= 34 ? id - 1 : -1) << id;
    // Only integer ids count: the string "3" and a void var give -1.
    EXPECT_EQ (ControlVocabulary::getMeterPeakIndex ("3"), -1);
    EXPECT_EQ (ControlVocabulary::getMeterPeakIndex ({}), -1);
}

//==============================================================================
TEST (ControlEngineAccess, NothingIsWrittenOrRefreshedWhileALoadIsRequested)
{
    ProcessorBench p;
    auto& engine = p.processor->engine;
    // The flag must start clear, or the writes after the flag is cleared would prove nothing.
    ASSERT_FALSE (p.processor->loading.load());
    auto gain = makeKnob (ControlId::knobGain);
    auto groupGain = makeKnob (ControlId::knobGroupGain);
    auto combo = makeCombo (ControlId::comboVoiceMode);
    auto button = makeButton (ControlId::buttonDelayEnable, {}, true);

    // Only the flag is set here; no thread holds the engine, so the writes are skipped because of
    // the flag alone.
    p.processor->loading = true;
    // The controls are moved before the refresh, so a refresh that ran would have to move them
    // back.
    gain->setValue (0.0, juce::dontSendNotification);
    groupGain->setValue (0.0, juce::dontSendNotification);
    combo->setSelectedItemIndex (2, juce::dontSendNotification);
    button->setToggleState (true, juce::dontSendNotification);
    const auto before = recordBytes (engine);
    p.vocabulary->applyKnobValue (*gain);
    p.vocabulary->applyKnobValue (*groupGain);
    p.vocabulary->applyComboChoice (*combo);
    p.vocabulary->applyButtonClick (*button);
    EXPECT_EQ (recordBytes (engine), before);

    std::vector<juce::Slider*> knobs { gain.get(), groupGain.get() };
    p.vocabulary->refreshKnobsAndFaders (knobs, std::vector<RFader*> {});
    p.vocabulary->refreshCombos (std::vector<juce::ComboBox*> { combo.get() });
    p.vocabulary->refreshButtons (std::vector<juce::Button*> { button.get() });
    // The knob keeps 0.0 instead of showing the engine's gain, because the refresh was skipped.
    EXPECT_EQ (gain->getValue(), 0.0);
    EXPECT_EQ (combo->getSelectedItemIndex(), 2);
    EXPECT_TRUE (button->getToggleState());

    // Controllers and the wheel need no access: the engine takes them lock-free.
    auto controller = makeKnob (207);
    controller->setValue (1.0, juce::dontSendNotification);
    // Nothing is checked for the controller beyond the call returning while the flag is set.
    p.vocabulary->applyKnobValue (*controller);
    auto wheel = makeKnob (ControlId::knobPitchBend);
    wheel->setValue (1.0, juce::dontSendNotification);
    p.vocabulary->applyKnobValue (*wheel);
    EXPECT_EQ (engine.getPitchWheel(), 1.0f);

    // With the flag cleared, the same controls now write: position 0 is -30 dB for both gains,
    // combo index 2 stores voice mode 2, and the toggle stores 1.
    p.processor->loading = false;
    p.vocabulary->applyKnobValue (*gain);
    p.vocabulary->applyKnobValue (*groupGain);
    p.vocabulary->applyComboChoice (*combo);
    p.vocabulary->applyButtonClick (*button);
    EXPECT_EQ (engine.settings.gainDb, -30.0f);
    EXPECT_EQ (engine.getGroup (0)->settings.gainDb, -30.0f);
    EXPECT_EQ (engine.settings.voiceMode, 2);
    EXPECT_EQ (engine.settings.delayEnabled, 1);
}

TEST (ControlEngineAccess, AWriteWaitsForABriefHolderOfTheEngineWriteLockButNeverForALoad)
{
    ProcessorBench p;
    auto& engine = p.processor->engine;
    auto gain = makeKnob (ControlId::knobGain);
    gain->setValue (1.0, juce::dontSendNotification);

    // Holds the lock on a thread of its own (as a load, or not) until
    // release is set; returns once it holds.
    std::atomic<bool> held { false }, release { false };
    // Starts a thread that takes the engine-write lock and keeps it until release is set. It waits
    // for held, so the lock is surely taken when the thread object is returned.
    const auto holdEngine = [&] (bool asLoad) {
        held = false;
        release = false;
        // asLoad is captured by value, since the lambda's parameter is gone before the thread
        // finishes; the flags are shared by reference.
        std::thread thread ([&, asLoad] {
            // The flag is set before the lock is taken, so a writer that finds the lock busy can
            // already see it is a load.
            if (asLoad)
                p.processor->loading = true;
            const CQTV::ScopedEngineWrite writes (*p.processor);
            held = true;
            while (! release.load())
                std::this_thread::yield();
        });
        while (! held.load())
            std::this_thread::yield();
        return thread;
    };

    // A state restore or host parameter holds the lock briefly: the write
    // waits for it and then lands.
    auto holder = holdEngine (false);
    // Lets the holder go after 20 ms while the main thread is blocked in the write.
    std::thread releaser ([&] {
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
        release = true;
    });
    p.vocabulary->applyKnobValue (*gain);
    // If release is already true, the write waited for the holder instead of skipping the write.
    EXPECT_TRUE (release.load());
    // Position 1.0 is (1 - 1) * 36 + 6 = 6 dB.
    EXPECT_EQ (engine.settings.gainDb, 6.0f);
    holder.join();
    releaser.join();

    // A load holds the lock while it runs: the write gives up at once.
    auto loader = holdEngine (true);
    gain->setValue (0.0, juce::dontSendNotification);
    p.vocabulary->applyKnobValue (*gain);
    // The write gave up: gain is still the 6 dB from before, not -30 dB.
    EXPECT_EQ (engine.settings.gainDb, 6.0f);
    // Release is still false, so the write returned without waiting for the loader.
    EXPECT_FALSE (release.load());
    release = true;
    loader.join();
    // The loader thread set the flag, so it is cleared here for the bench's teardown.
    p.processor->loading = false;
}

// Host parameters written as fast as threads can keep the engine-write lock
// busy nearly all the time: every knob move must still reach the engine.
TEST (ControlEngineAccess, AKnobMoveDuringAWriteStormIsApplied)
{
    ProcessorBench p;
    auto& engine = p.processor->engine;
    auto gain = makeKnob (ControlId::knobGain);

    std::atomic<bool> stop { false };
    std::vector<std::thread> storm;
    // The list is only read by the threads, and the storm only calls setValueNotifyingHost on it.
    const auto& params = p.processor->getParameters();
    for (int t = 0; t < 8; ++t)
        storm.emplace_back ([&, t] {
            // Every parameter but the instrument's own (the knob's field
            // stays the editor's), each thread on its own share of them.
            for (int n = 0; ! stop; ++n)
            {
                // Skips the first six parameters. Threads interleave by t + 8n, so with 46
                // parameters, thread 3 at n = 5 picks 6 + 43 % 40 = 9.
                const int index = 6 + (t + 8 * n) % (params.size() - 6);
                // Values cycle through 0.00 to 0.99, so each parameter keeps changing.
                params[index]->setValueNotifyingHost ((float) (n % 100) / 100.0f);
            }
        });

    // A holder that keeps the engine longer than any time a writer might
    // think enough (not a load): the move waits for it, then lands.
    {
        std::atomic<bool> held { false };
        std::thread holder ([&] {
            const CQTV::ScopedEngineWrite writes (*p.processor);
            held = true;
            std::this_thread::sleep_for (std::chrono::milliseconds (1500));
        });
        while (! held.load())
            std::this_thread::yield();
        gain->setValue (0.5, juce::dontSendNotification);
        p.vocabulary->applyKnobValue (*gain);
        // loadShared reads the field while storm threads may still be writing to the engine.
        // Position 0.5 is -12 dB.
        EXPECT_EQ (qtx::loadShared (engine.settings.gainDb), -12.0f);
        holder.join();
    }

    constexpr int kMoves = 200;
    int dropped = 0;
    for (int i = 0; i < kMoves; ++i)
    {
        // Alternates 0 and 1, so each move must change gain between -30 and 6 dB and a dropped
        // move shows as a stale value.
        const double position = (double) (i % 2);
        gain->setValue (position, juce::dontSendNotification);
        p.vocabulary->applyKnobValue (*gain);
        dropped += qtx::loadShared (engine.settings.gainDb) != (position > 0.5 ? 6.0f : -30.0f) ? 1 : 0;
    }
    // The storm runs for the whole loop and is stopped only afterwards, so every move competes
    // with it.
    stop = true;
    for (auto& t : storm)
        t.join();
    // The dropped count is printed alongside the assertion, so it is visible in the test log.
    std::printf ("[ figures  ] %d knob moves during a write storm: %d dropped\n", kMoves, dropped);
    EXPECT_EQ (dropped, 0);
}
