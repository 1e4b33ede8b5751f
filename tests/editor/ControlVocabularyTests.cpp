// The knob and fader ids against a real engine: what a position writes, what
// the engine recomputes after it, what the field reads back as, the
// double-click values and skews, the controller knobs and the group masks.

#include "tests/editor/VocabularyTestSupport.h"

#include "engine/voice/MZone.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace qtx::test;

namespace
{

// The side effect a row expects after its write: nothing, exactly one master parameter
// notification, or a recompute of the target group's zones with no master notification.
enum class After
{
    none,
    master,
    zones
};

using FieldReader = double (*) (const MInstrument&, const MGroup&);

struct KnobRow
{
    int id;
    double x;
    double stored;       // the bound field afterwards
    double readBack;     // the position the field reads as
    double doubleClick;  // -1: none
    After after;
    FieldReader field;
};

// Captureless lambdas, so they convert to the FieldReader function pointer.
#define SETTING(name) [] (const MInstrument& e, const MGroup&) { return (double) e.settings.name; }
#define GROUP(name) [] (const MInstrument&, const MGroup& g) { return (double) g.settings.name; }

// Worked mappings: gain (x - 1) * 36 + 6; pan 2x - 1; LFO rate 20x + 0.02, read back as rate / 20;
// floor 60x - 60, truncated, so 0.51 gives -29.4, stored as -29, which reads -29/60 + 1. Ceiling
// is 30x - 30, fixed velocity 127x truncated (0.5 gives 63), and tune 24x - 12.
const KnobRow knobRows[] = {
    { 1, 0.25, 250.0, 0.25, 0.5, After::none, SETTING (glideTimeMs) },
    { 1, 1.0, 1000.0, 1.0, 0.5, After::none, SETTING (glideTimeMs) },
    { 2, 0.0, -30.0, 0.0, 1.0 - 6.0 / 36.0, After::master, SETTING (gainDb) },
    { 2, 1.0, 6.0, 1.0, 1.0 - 6.0 / 36.0, After::master, SETTING (gainDb) },
    { 3, 0.75, 0.5, 0.75, 0.5, After::master, SETTING (pan) },
    { 3, 0.0, -1.0, 0.0, 0.5, After::master, SETTING (pan) },
    { 4, 0.0, 0.02, 0.001, 0.0, After::master, SETTING (lfoRateHz) },
    { 4, 0.5, 10.02, 0.501, 0.0, After::master, SETTING (lfoRateHz) },
    { 5, 0.4, 0.4, 0.4, 0.0, After::none, SETTING (lfoDepth) },
    { 6, 0.3, 0.3, 0.3, 0.0, After::none, SETTING (effectsDepth) },
    { 7, 0.5, -30.0, 0.5, 0.0, After::master, SETTING (velocityFloorDb) },
    { 7, 0.51, -29.0, 0.5166667, 0.0, After::master, SETTING (velocityFloorDb) },
    { 7, 0.0, -60.0, 0.0, 0.0, After::master, SETTING (velocityFloorDb) },
    { 8, 0.5, -15.0, 0.5, 1.0, After::master, SETTING (velocityCeilingDb) },
    { 8, 1.0, 0.0, 1.0, 1.0, After::master, SETTING (velocityCeilingDb) },
    { 9, 0.75, 0.5, 0.75, 0.5, After::none, [] (const MInstrument& e, const MGroup&) { return (double) e.getPitchWheel(); } },
    { 9, 0.0, -1.0, 0.0, 0.5, After::none, [] (const MInstrument& e, const MGroup&) { return (double) e.getPitchWheel(); } },
    { 10, 0.25, 0.25, 0.25, 1.0, After::master, SETTING (filterCutoff) },
    { 11, 0.5, 63.0, 63.0 / 127.0, -1.0, After::none, SETTING (fixedVelocity) },
    { 11, 1.0, 127.0, 1.0, -1.0, After::none, SETTING (fixedVelocity) },
    { 100, 0.5, -12.0, 0.5, 1.0 - 6.0 / 36.0, After::zones, GROUP (gainDb) },
    { 101, 0.25, 0.5, 0.25, 0.5, After::zones, GROUP (attackScale) },
    { 102, 0.75, 1.5, 0.75, 0.5, After::zones, GROUP (decayScale) },
    { 103, 1.0, 2.0, 1.0, 0.5, After::zones, GROUP (sustainScale) },
    { 104, 0.1, 0.2, 0.1, 0.5, After::zones, GROUP (releaseScale) },
    { 105, 0.3, 300.0, 0.3, 0.0, After::zones, GROUP (releaseDecayMs) },
    { 106, 0.25, -0.5, 0.25, 0.5, After::zones, GROUP (pan) },
    { 107, 0.75, 6.0, 0.75, 0.5, After::none, GROUP (tuneSemitones) },
    { 107, 0.0, -12.0, 0.0, 0.5, After::none, GROUP (tuneSemitones) },
    { 400, 0.2, 0.2, 0.2, 0.5, After::master, SETTING (distortionDrive) },
    { 401, 0.2, 0.2, 0.2, 0.5, After::master, SETTING (distortionGain) },
    { 402, 0.2, 0.2, 0.2, 0.5, After::master, SETTING (distortionMix) },
    { 405, 0.2, 0.2, 0.2, 0.25, After::master, SETTING (delayTimeSeconds) },
    { 406, 0.2, 0.2, 0.2, 0.3, After::master, SETTING (delayFeedback) },
    { 407, 0.2, 0.2, 0.2, 0.5, After::master, SETTING (delayMix) },
    { 408, 0.2, 0.2, 0.2, 0.5, After::master, SETTING (chorusFrequency) },
    { 409, 0.2, 0.2, 0.2, 0.5, After::master, SETTING (chorusMod) },
    { 410, 0.2, 0.2, 0.2, 0.5, After::master, SETTING (chorusMix) },
    { 411, 0.2, 0.2, 0.2, 0.5, After::master, SETTING (reverbSize) },
    { 412, 0.2, 0.2, 0.2, 0.5, After::master, SETTING (reverbDamping) },
    { 413, 0.2, 0.2, 0.2, 0.5, After::master, SETTING (reverbWidth) },
    { 414, 0.2, 0.2, 0.2, 0.5, After::master, SETTING (reverbMix) },
};

#undef SETTING
#undef GROUP

} // namespace

TEST (ControlVocabulary, EveryKnobIdWritesReadsBackAndReturnsOnDoubleClickAsTabled)
{
    for (const auto& row : knobRows)
    {
        SCOPED_TRACE ("id " + std::to_string (row.id) + " at " + std::to_string (row.x));
        // A fresh bench per row, so notification counts and records start the same each time.
        VocabularyBench b (1);
        auto& target = b.group (0);
        const int masterBefore = b.delegate.parameterChanges.load();
        // Group 1 is copied before the write, to prove that an explicit target list reaches no
        // other group.
        const MGroupSettings other = b.group (1).settings;

        // Only group 0 is passed as a target, whatever the current group or mask.
        b.vocabulary.applyControlValue ({ &target }, row.id, row.x);

        // A tolerance of 1e-5, since fields are stored in single precision.
        EXPECT_NEAR (row.field (b.engine, target), row.stored, 1e-5);
        EXPECT_NEAR (b.vocabulary.getControlValue (&target, row.id), row.readBack, 1e-6);
        EXPECT_DOUBLE_EQ (ControlVocabulary::getControlDefaultValue (row.id), row.doubleClick);
        EXPECT_EQ (b.delegate.parameterChanges.load() - masterBefore, row.after == After::master ? 1 : 0);
        // The group that was not a target keeps its record.
        EXPECT_EQ (std::memcmp (&b.group (1).settings, &other, sizeof (MGroupSettings)), 0);
    }
}

TEST (ControlVocabulary, FadersUseTheKnobTableThroughTheirOwnValue)
{
    VocabularyBench b;
    // No mask, so the group-gain fader writes group 0, the same as the knob row with its 0.5 and
    // -12 dB.
    auto fader = makeFader (100);
    fader->setValue (0.5f, true, false);
    b.vocabulary.applyFaderValue (*fader);
    EXPECT_FLOAT_EQ (b.group (0).settings.gainDb, -12.0f);

    auto gain = makeFader (2);
    gain->setValue (0.0f, true, false);
    b.vocabulary.applyFaderValue (*gain);
    EXPECT_FLOAT_EQ (b.engine.settings.gainDb, -30.0f);
    // The gain write also recomputes the master gain target as linear gain: 10^(-30/20).
    EXPECT_NEAR (b.engine.getMasterGainTarget(), std::pow (10.0f, -30.0f / 20.0f), 1e-5f);
}

TEST (ControlVocabulary, GainVelocityFloorAndCeilingComputeInSinglePrecision)
{
    VocabularyBench b;
    // Rounded to single precision first, 0.50000001 is 0.5: -30 dB, where
    // double precision would truncate -29.9999994 to -29.
    b.vocabulary.applyControlValue ({}, ControlId::knobVelocityFloor, 0.50000001);
    EXPECT_EQ (b.engine.settings.velocityFloorDb, -30);
    b.vocabulary.applyControlValue ({}, ControlId::knobVelocityCeiling, 0.9);
    // In single precision, 0.9f * 30 - 30 gives -3.
    EXPECT_EQ (b.engine.settings.velocityCeilingDb, -3);
    b.vocabulary.applyControlValue ({}, ControlId::knobGain, 0.1);
    EXPECT_EQ (b.engine.settings.gainDb, (0.1f - 1.0f) * 36.0f + 6.0f);
    // The double-precision result differs in its last bits, so this proves the arithmetic is done
    // in float.
    EXPECT_NE (b.engine.settings.gainDb, (float) ((0.1 - 1.0) * 36.0 + 6.0));

    // Reads too: -29 reads 0.516666651 (single), not 0.516666666667.
    b.engine.settings.velocityFloorDb = -29;
    EXPECT_EQ (b.vocabulary.getControlValue (nullptr, ControlId::knobVelocityFloor), (double) (-29.0f / 60.0f + 1.0f));
    b.engine.settings.gainDb = 12.0f;
    // 12 dB reads 6/36 + 1, computed in float and then widened.
    EXPECT_EQ (b.vocabulary.getControlValue (nullptr, ControlId::knobGain), (double) (6.0f / 36.0f + 1.0f));
    // Glide time is computed in double precision.
    b.vocabulary.applyControlValue ({}, ControlId::knobGlideTime, 0.1234567);
    // Glide is x * 1000 computed in double and only then narrowed to float.
    EXPECT_EQ (b.engine.settings.glideTimeMs, (float) (0.1234567 * 1000.0));
}

TEST (ControlVocabulary, GainKnobExamples)
{
    VocabularyBench b;
    auto knob = makeKnob (ControlId::knobGain);

    // The double-click value stores 0 dB.
    const double d = ControlVocabulary::getControlDefaultValue (ControlId::knobGain);
    b.vocabulary.applyControlValue ({}, ControlId::knobGain, d);
    EXPECT_NEAR (b.engine.settings.gainDb, 0.0f, 1e-5f);

    // +12 dB reads beyond the knob's end; the knob shows its maximum.
    b.engine.settings.gainDb = 12.0f;
    // 12 dB reads 6/36 + 1, about 1.1667, past the knob's range.
    EXPECT_NEAR (b.vocabulary.getControlValue (nullptr, ControlId::knobGain), 1.1667, 1e-4);
    std::vector<juce::Slider*> knobs { knob.get() };
    b.vocabulary.refreshKnobsAndFaders (knobs, std::vector<RFader*> {});
    // The refresh clamps that reading to the slider's maximum of 1.0.
    EXPECT_EQ (knob->getValue(), 1.0);
}

TEST (ControlVocabulary, GroupRowsRecomputeTheirZonesRightAfterTheWrite)
{
    VocabularyBench b;
    RampSoundFile::Options sample;
    MZone* zone = addRampZone (b.engine, b.group (0), sample);
    ASSERT_NE (zone, nullptr);
    // The zone's values are taken before any write, so each change can be compared against them.
    const float volume = zone->getVolumeGain();
    const float left = zone->getLeftPanGain();
    const float sustain = zone->getSustainLevel();

    b.vocabulary.applyControlValue ({ &b.group (0) }, ControlId::knobGroupGain, 0.5);    // -12 dB
    // The zone's volume is scaled by -12 dB, i.e. 10^(-12/20), right after the write, without a
    // render.
    EXPECT_NEAR (zone->getVolumeGain(), volume * std::pow (10.0f, -12.0f / 20.0f), 1e-4f);
    b.vocabulary.applyControlValue ({ &b.group (0) }, ControlId::knobGroupPan, 1.0);     // hard right
    EXPECT_LT (zone->getLeftPanGain(), left);
    b.vocabulary.applyControlValue ({ &b.group (0) }, ControlId::knobGroupSustain, 0.25);  // 15 dB lower
    EXPECT_LT (zone->getSustainLevel(), sustain);
}

TEST (ControlVocabulary, IdsWithoutARowWriteNothingReadZeroAndHaveNoDoubleClick)
{
    // Gaps and edges of the tables (12, 108, 403, 404, 415), negative and large ids, a numeric
    // string, text, void, and a double 2.0; only an integer var can match a row.
    const juce::var ids[] = { 0, 12, 99, 108, 199, 403, 404, 415, 1000, -5, juce::var ("2"), juce::var ("http://x"),
                              juce::var(), juce::var (2.0) };
    for (const auto& id : ids)
    {
        SCOPED_TRACE (id.toString().toStdString());
        VocabularyBench b (1);
        const auto before = recordBytes (b.engine);
        const auto controllers = b.controllers();

        b.vocabulary.applyControlValue ({ &b.group (0), &b.group (1) }, id, 0.7);
        // Renders so a controller wrongly queued by the apply would show up in the controller
        // snapshot.
        b.render();

        EXPECT_EQ (recordBytes (b.engine), before);
        EXPECT_EQ (b.controllers(), controllers);
        EXPECT_EQ (b.delegate.parameterChanges.load(), 0);
        EXPECT_EQ (b.vocabulary.getControlValue (&b.group (0), id), 0.0);
        EXPECT_EQ (ControlVocabulary::getControlDefaultValue (id), -1.0);
    }
}

TEST (ControlVocabulary, ControllerKnobsQueueTheirControllerNow)
{
    struct Case
    {
        int id;
        double x;
        int controller;
        int value;
    };
    // Controller knobs 200 to 327 send controller id - 200, with value round(127x): 0.5 gives
    // 63.5, which rounds to 64, and 0.3 gives 38.1, which rounds to 38.
    const Case cases[] = {
        { 207, 1.0, 7, 127 },
        { 207, 0.5, 7, 64 },   // 63.5 rounds up
        { 207, 0.0, 7, 0 },
        { 200, 0.25, 0, 32 },  // 31.75
        { 274, 0.3, 74, 38 },  // 38.1
        { 327, 1.0, 127, 127 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        VocabularyBench b;
        // The controller is preset to 99, so any value read afterwards comes from the knob.
        b.engine.queueMidiEvent (0xB0, 0, c.controller, 99, -1);
        b.render();

        auto knob = makeKnob (c.id);
        knob->setValue (c.x, juce::dontSendNotification);
        b.vocabulary.applyKnobValue (*knob);
        // The knob's controller is queued, and this render applies it.
        b.render();

        EXPECT_EQ (b.engine.getControllerValue (c.controller), c.value);
        EXPECT_EQ (ControlVocabulary::getControllerNumber (c.id), c.controller);
        EXPECT_EQ (b.vocabulary.getControlValue (nullptr, c.id), 0.0);
        EXPECT_EQ (ControlVocabulary::getControlDefaultValue (c.id), -1.0);
    }
}

TEST (ControlVocabulary, ControllerKnobs328To399DoNothing)
{
    for (int id = 328; id <= 399; ++id)
    {
        SCOPED_TRACE (id);
        VocabularyBench b;
        // Each would alias controller id - 328 if the number were masked.
        b.engine.queueMidiEvent (0xB0, 0, id - 328, 5, -1);
        b.render();
        const auto controllers = b.controllers();
        const auto before = recordBytes (b.engine);

        auto knob = makeKnob (id);
        knob->setValue (1.0, juce::dontSendNotification);
        b.vocabulary.applyKnobValue (*knob);
        auto fader = makeFader (id);
        // The fader path must reject these ids just as the knob path does.
        fader->setValue (0.5f, true, false);
        b.vocabulary.applyFaderValue (*fader);
        b.render();

        EXPECT_EQ (b.controllers(), controllers);
        EXPECT_EQ (recordBytes (b.engine), before);
        EXPECT_EQ (ControlVocabulary::getControllerNumber (id), -1);
        EXPECT_EQ (b.vocabulary.getControlValue (nullptr, id), 0.0);
        EXPECT_EQ (ControlVocabulary::getControlDefaultValue (id), -1.0);
    }
}

TEST (ControlVocabulary, PitchWheelKnobSetsTheWheelAtOnce)
{
    VocabularyBench b;
    auto knob = makeKnob (ControlId::knobPitchBend);
    knob->setValue (1.0, juce::dontSendNotification);
    b.vocabulary.applyKnobValue (*knob);
    EXPECT_EQ (b.engine.getPitchWheel(), 1.0f);
    // Wheel 1.0 bends two semitones up, so the bend target is 2^(2/12).
    EXPECT_NEAR (b.engine.getBendTarget(), std::pow (2.0f, 2.0f / 12.0f), 1e-4f);   // two semitones up
    EXPECT_EQ (b.vocabulary.getControlValue (nullptr, ControlId::knobPitchBend), 1.0);
}

TEST (ControlVocabulary, SkewedKnobsAreGlideTimeAndFilterCutoff)
{
    for (int id = 0; id <= 500; ++id)
        EXPECT_EQ (ControlVocabulary::isSkewedKnob (id), id == 1 || id == 10) << id;
    // A string id is not skewed, even one that reads as 1.
    EXPECT_FALSE (ControlVocabulary::isSkewedKnob ("1"));
}

//==============================================================================
TEST (ControlVocabularyMasks, TargetGroupsFollowTheMaskOrTheCurrentGroup)
{
    struct Case
    {
        int extraGroups;
        int current;
        const char* mask;
        std::vector<int> targets;
    };
    // Masks are decimal numbers read as bit sets: "5" has bits 0 and 2, and "12" has bits 2 and 3.
    // An empty mask, "0", or bits that name only missing groups fall back to the current group. A
    // leading space or minus sign still parses as 5.
    const Case cases[] = {
        { 2, 1, "5", { 0, 2 } },
        { 2, 1, "7", { 0, 1, 2 } },
        { 1, 1, "8", { 1 } },     // bit 3 names no group: the current one
        { 2, 2, "", { 2 } },
        { 2, 0, "0", { 0 } },
        { 2, 1, "2", { 1 } },
        { 2, 0, "12", { 2 } },    // bits 2 and 3; only group 2 exists
        { 2, 0, " 5", { 0, 2 } },
        { 2, 1, "-5", { 0, 2 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string ("mask \"") + c.mask + "\"");
        VocabularyBench b (c.extraGroups);
        b.engine.setCurrentGroupIndex (c.current);
        const auto mask = GroupMask::parse (c.mask);
        std::vector<int> indexes;
        // Maps each returned group pointer back to its index, so the order of targets is checked
        // too.
        for (auto* g : b.vocabulary.getTargetGroups (mask))
            for (int i = 0; i < b.engine.getGroupCount(); ++i)
                if (b.engine.getGroup (i) == g)
                    indexes.push_back (i);
        EXPECT_EQ (indexes, c.targets);
        // getTargetGroup gives the first of the targets, which is what refreshes read.
        EXPECT_EQ (b.vocabulary.getTargetGroup (mask), b.engine.getGroup (c.targets.front()));
    }
}

TEST (ControlVocabularyMasks, GroupKnobWithMask5WritesGroups0And2AndReadsGroup0)
{
    VocabularyBench b (2);
    b.engine.setCurrentGroupIndex (1);
    auto knob = makeKnob (ControlId::knobGroupTune, "5");
    knob->setValue (1.0, juce::dontSendNotification);
    // Position 1.0 is 12 semitones, written to groups 0 and 2 but not to the current group 1.
    b.vocabulary.applyKnobValue (*knob);

    EXPECT_EQ (b.group (0).settings.tuneSemitones, 12.0f);
    EXPECT_EQ (b.group (1).settings.tuneSemitones, 0.0f);
    EXPECT_EQ (b.group (2).settings.tuneSemitones, 12.0f);

    b.group (0).settings.tuneSemitones = -6.0f;
    std::vector<juce::Slider*> knobs { knob.get() };
    b.vocabulary.refreshKnobsAndFaders (knobs, std::vector<RFader*> {});
    // The refresh reads group 0: (-6 + 12) / 24 = 0.25.
    EXPECT_DOUBLE_EQ (knob->getValue(), 0.25);
}

TEST (ControlVocabularyMasks, Mask8OnTwoGroupsAndNoMaskUseTheCurrentGroup)
{
    for (const char* mask : { "8", "" })
    {
        SCOPED_TRACE (mask);
        VocabularyBench b (1);
        b.engine.setCurrentGroupIndex (1);
        auto fader = makeFader (ControlId::knobGroupPan, mask);
        fader->setValue (0.0f, true, false);
        b.vocabulary.applyFaderValue (*fader);
        EXPECT_EQ (b.group (0).settings.pan, 0.0f);
        // Position 0 is pan -1, and it lands only in the current group 1.
        EXPECT_EQ (b.group (1).settings.pan, -1.0f);

        b.group (1).settings.pan = 1.0f;
        std::vector<RFader*> faders { fader.get() };
        b.vocabulary.refreshKnobsAndFaders (std::vector<juce::Slider*> {}, faders);
        EXPECT_EQ (fader->getValue(), 1.0f);
    }
}

TEST (ControlVocabularyMasks, WithoutAnyGroupAGroupControlChangesNothingAndReadsZero)
{
    VocabularyBench b;
    b.engine.setCurrentGroupIndex (-1);
    ASSERT_EQ (b.engine.getCurrentGroup(), nullptr);
    const auto before = recordBytes (b.engine);

    // Mask "8" selects no existing group, and there is no current group to fall back to, so there
    // is no target at all.
    auto knob = makeKnob (ControlId::knobGroupGain, "8");
    knob->setValue (0.3, juce::dontSendNotification);
    b.vocabulary.applyKnobValue (*knob);
    EXPECT_EQ (recordBytes (b.engine), before);

    std::vector<juce::Slider*> knobs { knob.get() };
    b.vocabulary.refreshKnobsAndFaders (knobs, std::vector<RFader*> {});
    // With no target the knob reads 0 rather than keeping its 0.3.
    EXPECT_EQ (knob->getValue(), 0.0);
}

TEST (ControlVocabularyMasks, AControlParsesItsMaskOnceAndAgainOnlyForNewText)
{
    VocabularyBench b (2);
    // Mask "4" is bit 2, so the knob reads group 2, whose 12 semitones show 1.0.
    auto knob = makeKnob (ControlId::knobGroupTune, "4");
    b.group (2).settings.tuneSemitones = 12.0f;

    std::vector<juce::Slider*> knobs { knob.get() };
    b.vocabulary.refreshKnobsAndFaders (knobs, std::vector<RFader*> {});
    EXPECT_EQ (knob->getValue(), 1.0);
    const juce::Identifier kept ("parsedGroupMask");
    // The parsed mask is cached as an object in the control's properties, and this pointer is
    // compared across refreshes.
    auto* first = knob->getProperties()[kept].getObject();
    ASSERT_NE (first, nullptr);

    b.vocabulary.refreshKnobsAndFaders (knobs, std::vector<RFader*> {});
    // The same object after a second refresh: the unchanged text was not parsed again.
    EXPECT_EQ (knob->getProperties()[kept].getObject(), first);

    // New text is parsed anew.
    knob->getProperties().set (ControlProperty::groupMask, "1");
    b.vocabulary.refreshKnobsAndFaders (knobs, std::vector<RFader*> {});
    // The new text "1" is bit 0, so the knob reads group 0, whose tune is 0, giving (0 + 12) / 24
    // = 0.5.
    EXPECT_EQ (knob->getValue(), 0.5);
    EXPECT_NE (knob->getProperties()[kept].getObject(), first);
}

TEST (ControlVocabularyMasks, OverlongMaskTextSelectsNoGroup)
{
    VocabularyBench b (2);
    b.engine.setCurrentGroupIndex (1);
    // Parsing this many digits would take minutes; its lowest bits say group 0.
    const auto huge = juce::String::repeatedString ("1", 200000);
    const auto mask = GroupMask::parse (huge);
    // Too many digits: the mask counts as given but selects no group, so the target falls back to
    // the current group 1.
    EXPECT_TRUE (mask.isGiven());
    EXPECT_EQ (mask.nextSelected (0), -1);
    EXPECT_EQ (b.vocabulary.getTargetGroup (mask), &b.group (1));

    // Exactly kMaxDigits digits is still parsed: leading zeros then 1 is the value 1, which
    // selects group 0.
    const auto longest = juce::String::repeatedString ("0", GroupMask::kMaxDigits - 1) + "1";
    EXPECT_TRUE (GroupMask::parse (longest).selects (0));
}
