/*
 * Maps control ids to the engine's settings in both directions. The apply functions turn a knob or
 * fader position, a combo index or a toggle into writes on engine.settings or on group settings.
 * The get functions turn those fields back into positions or states for the refresh code. Tables
 * of member pointers pick the field for most ids, and the other ids go through switches, each with
 * its own scale. The applyKnobValue, applyFaderValue, applyComboChoice and applyButtonClick entry
 * points read the id from the control, take the engine lock through ScopedEngineAccess, and gather
 * target groups from the control's group mask before writing.
 */
#include "editor/player/ControlVocabulary.h"

#include "editor/widgets/RFader.h"
#include "engine/MGroup.h"
#include "engine/MInstrument.h"
#include "engine/SharedField.h"
#include "processor/CQTV.h"

#include <cmath>
#include <limits>

using namespace ControlId;
using qtx::loadShared;
using qtx::storeShared;

namespace
{
// MIDI has controllers 0..127, so only knobs 200..327 send anything.
constexpr int kControllerCount = 128;

// Settings rows whose field takes the position itself and which recompute
// the master parameters.
struct PositionRow
{
    int id;
    // The settings member this row writes. It takes the 0..1 position with no scaling.
    float MSettings::*field;
    // The value a double-click returns the knob to.
    double doubleClick;
};

// Each row stores the position as it is and reads it back unchanged. applyControlValue follows
// each write with updateMasterParameters.
constexpr PositionRow positionRows[] = {
    { knobFilterCutoff, &MSettings::filterCutoff, 1.0 },
    { knobDistortionDrive, &MSettings::distortionDrive, 0.5 },
    { knobDistortionGain, &MSettings::distortionGain, 0.5 },
    { knobDistortionMix, &MSettings::distortionMix, 0.5 },
    { knobDelayTime, &MSettings::delayTimeSeconds, 0.25 },
    { knobDelayFeedback, &MSettings::delayFeedback, 0.3 },
    { knobDelayMix, &MSettings::delayMix, 0.5 },
    { knobChorusFrequency, &MSettings::chorusFrequency, 0.5 },
    { knobChorusMod, &MSettings::chorusMod, 0.5 },
    { knobChorusMix, &MSettings::chorusMix, 0.5 },
    { knobReverbSize, &MSettings::reverbSize, 0.5 },
    { knobReverbDamping, &MSettings::reverbDamping, 0.5 },
    { knobReverbWidth, &MSettings::reverbWidth, 0.5 },
    { knobReverbMix, &MSettings::reverbMix, 0.5 },
};

// A linear search that returns nullptr for an id with no row.
const PositionRow* findPositionRow (int id) noexcept
{
    for (const auto& row : positionRows)
        if (row.id == id)
            return &row;
    return nullptr;
}

// Group rows that scale the position by two.
float MGroupSettings::*envelopeScaleField (int id) noexcept
{
    // Envelope knobs store 2·x, so a centred knob at 0.5 stores 1.0, and getControlValue halves it
    // back.
    switch (id)
    {
        case knobGroupAttack:  return &MGroupSettings::attackScale;
        case knobGroupDecay:   return &MGroupSettings::decayScale;
        case knobGroupSustain: return &MGroupSettings::sustainScale;
        case knobGroupRelease: return &MGroupSettings::releaseScale;
        default:               return nullptr;
    }
}

struct SettingsComboRow
{
    int id;
    int32_t MSettings::*field;
    // Whether a change of this field needs updateMasterParameters.
    bool master;
};

// These combos store the selected index itself in the settings field.
constexpr SettingsComboRow settingsComboRows[] = {
    { comboInterpolation, &MSettings::interpolation, false },
    { comboVelocityCurve, &MSettings::velocityCurve, false },
    { comboVoiceMode, &MSettings::voiceMode, false },
    { comboLfoShape, &MSettings::lfoShape, true },
    { comboLfoTarget, &MSettings::lfoTarget, false },
    { comboLfoSource, &MSettings::lfoAmountSource, false },
    { comboFilterType, &MSettings::filterType, true },
    { comboDelaySyncLeft, &MSettings::delaySyncLeft, true },
    { comboDelaySyncRight, &MSettings::delaySyncRight, true },
};

const SettingsComboRow* findSettingsComboRow (int id) noexcept
{
    for (const auto& row : settingsComboRows)
        if (row.id == id)
            return &row;
    return nullptr;
}

int32_t MGroupSettings::*groupComboField (int id) noexcept
{
    switch (id)
    {
        case comboGroupTrigger:  return &MGroupSettings::triggerType;
        case comboZoneSelection: return &MGroupSettings::zoneSelection;
        case comboGroupOutput:   return &MGroupSettings::outputPair;
        default:                 return nullptr;
    }
}

// buttonGroupActive has no field here. applyButtonState handles it through the engine's activate
// and deactivate calls.
int32_t MGroupSettings::*groupButtonField (int id) noexcept
{
    switch (id)
    {
        case buttonGroupReleaseTrigger: return &MGroupSettings::releaseTrigger;
        case buttonGroupMuted:          return &MGroupSettings::muted;
        default:                        return nullptr;
    }
}

int32_t MSettings::*effectSwitchField (int id) noexcept
{
    switch (id)
    {
        case buttonDistortionEnable: return &MSettings::distortionEnabled;
        case buttonDelayEnable:      return &MSettings::delayEnabled;
        case buttonChorusEnable:     return &MSettings::chorusEnabled;
        case buttonReverbEnable:     return &MSettings::reverbEnabled;
        case buttonCabinetEnable:    return &MSettings::cabinetEnabled;
        default:                     return nullptr;
    }
}

// Truncation toward zero that stays defined for any input.
int truncateToInt (double v) noexcept
{
    // NaN has no int value. Clamping before the cast keeps it in range, so 3e10 gives 2147483647
    // and -7.9 gives -7.
    if (std::isnan (v))
        return 0;
    return static_cast<int> (juce::jlimit (-2147483648.0, 2147483647.0, v));
}

juce::StringArray tempoDivisions()
{
    // Fourteen entries with "Use time" at index 0. The selected index is what the delay sync field
    // stores.
    return { "Use time", "1/1", "1/2", "1/4", "1/8", "1/16", "1/32", "1/64",
             "1/2 Triplet (1/3)", "1/4 Triplet (1/6)", "1/8 Triplet (1/12)",
             "1/16 Triplet (1/24)", "1/32 Triplet (1/48)", "1/64 Triplet (1/96)" };
}

juce::var controlIdOf (const juce::Component& control)
{
    // A control with no id property yields a void var, which getControlId turns into nullopt.
    return control.getProperties()[ControlProperty::controlId];
}
} // namespace

//==============================================================================
ControlVocabulary::ControlVocabulary (MInstrument& e) : engine (e) {}

ControlVocabulary::ControlVocabulary (CQTV& p) : engine (p.engine), processor (&p) {}

ControlVocabulary::ScopedEngineAccess::ScopedEngineAccess (const ControlVocabulary& vocabulary)
    : processor (vocabulary.processor)
{
    // With no processor there is no lock to take, and access is granted at once.
    if (processor == nullptr)
    {
        granted = true;
        return;
    }
    // A load holds the lock for as long as it runs, and may wait for this
    // thread meanwhile: never wait while one is requested or running. Any
    // other holder lets go soon, and host parameter writes leave their
    // values to this thread while it waits.
    granted = processor->lockEngineWrites (CQTV::EngineWait::unlessLoadRequested);
}

ControlVocabulary::ScopedEngineAccess::~ScopedEngineAccess()
{
    // Unlocks only a lock this object was granted.
    if (granted && processor != nullptr)
        processor->unlockEngineWrites();
}

//==============================================================================
std::optional<int> ControlVocabulary::getControlId (const juce::var& id)
{
    // Accepts int vars, and int64 vars that fit in an int. Doubles, strings and void give nullopt,
    // so text ids and ids such as 2.0 bind to nothing here.
    if (id.isInt())
        return static_cast<int> (id);
    if (id.isInt64())
    {
        const auto wide = static_cast<juce::int64> (id);
        if (wide >= std::numeric_limits<int>::min() && wide <= std::numeric_limits<int>::max())
            return static_cast<int> (wide);
    }
    return std::nullopt;
}

int ControlVocabulary::getControllerNumber (const juce::var& idVar)
{
    // Ids 328..399 would name controllers 128..199, which MIDI does not have:
    // they send nothing rather than wrap onto controllers 0..71.
    const auto id = getControlId (idVar);
    // For example, id 200 gives controller 0, 327 gives 127, and 328 gives -1.
    if (! id || *id < knobControllerBase || *id >= knobControllerBase + kControllerCount)
        return -1;
    return *id - knobControllerBase;
}

double ControlVocabulary::getControlDefaultValue (const juce::var& idVar)
{
    const auto id = getControlId (idVar);
    if (! id)
        return -1.0;

    // Position rows come first, so their ids never reach the switch.
    if (const auto* row = findPositionRow (*id))
        return row->doubleClick;

    switch (*id)
    {
        case knobGlideTime:       return 0.5;
        // 1 - 6/36 ≈ 0.8333 is the position of 0 dB under the gain mapping, since (0.8333 - 1)·36
        // + 6 = 0.
        case knobGain:            return 1.0 - 6.0 / 36.0;
        case knobPan:             return 0.5;
        case knobLfoRate:         return 0.0;
        case knobLfoDepth:        return 0.0;
        case knobEffectsDepth:    return 0.0;
        case knobVelocityFloor:   return 0.0;
        case knobVelocityCeiling: return 1.0;
        case knobPitchBend:       return 0.5;
        case knobGroupGain:       return 1.0 - 6.0 / 36.0;
        case knobGroupAttack:
        case knobGroupDecay:
        case knobGroupSustain:
        // 0.5 stores an envelope scale of 1.0.
        case knobGroupRelease:    return 0.5;
        case knobGroupReleaseTriggerTime: return 0.0;
        case knobGroupPan:        return 0.5;
        case knobGroupTune:       return 0.5;
        // -1 tells refreshKnob to turn the double-click return off.
        default:                  return -1.0;
    }
}

bool ControlVocabulary::isSkewedKnob (const juce::var& idVar)
{
    const auto id = getControlId (idVar);
    // refreshKnob gives these two knobs kSkewFactor.
    return id && (*id == knobGlideTime || *id == knobFilterCutoff);
}

juce::StringArray ControlVocabulary::getComboItems (const juce::var& idVar)
{
    const auto id = getControlId (idVar);
    // An empty list marks an id that is not a combo, so applyComboChoice and fillComboItems then
    // do nothing.
    if (! id)
        return {};

    switch (*id)
    {
        case comboInterpolation:  return { "Low", "Mid", "High" };
        case comboVelocityCurve:  return { "Normal", "Weak", "Strong" };
        case comboVoiceMode:      return { "Poly", "Mono", "Legato" };
        case comboLfoShape:       return { "Triangle", "Sin", "Saw", "Square", "Exponent" };
        case comboLfoTarget:      return { "None", "Pitch", "Expression", "Pan" };
        case comboLfoSource:      return { "None", "Mod Wheel", "After Touch", "Velocity" };
        case comboFilterType:     return { "None", "Low Pass", "High Pass" };
        case comboGroupTrigger:   return { "Always", "Channel", "Note", "Controller", "Program", "Manual" };
        case comboZoneSelection:  return { "Stack", "Round Robin", "Random Robin", "Total Random" };
        case comboGroupOutput:
        {
            juce::StringArray outputs;
            // Sixteen items, "1" to "16". applyComboIndex caps the stored index at 15 to match.
            for (int i = 1; i <= 16; ++i)
                outputs.add (juce::String (i));
            return outputs;
        }
        case comboDelaySyncLeft:
        case comboDelaySyncRight: return tempoDivisions();
        default:                  return {};
    }
}

int ControlVocabulary::getMeterPeakIndex (const juce::var& idVar)
{
    const auto id = getControlId (idVar);
    // Id 1 gives peak index 0 and id 34 gives 33. Any other id gives -1.
    if (! id || *id < meterChannelFirst || *id > meterChannelLast)
        return -1;
    return *id - meterChannelFirst;
}

bool ControlVocabulary::isGroupKnob (const juce::var& idVar)
{
    const auto id = getControlId (idVar);
    // The whole range 100..107 counts, so refreshKnob and applyMovedControl resolve groups for
    // every group knob.
    return id && *id >= knobGroupGain && *id <= knobGroupTune;
}

bool ControlVocabulary::isGroupCombo (const juce::var& idVar)
{
    const auto id = getControlId (idVar);
    return id && *id >= comboGroupTrigger && *id <= comboGroupOutput;
}

bool ControlVocabulary::isGroupButton (const juce::var& idVar)
{
    const auto id = getControlId (idVar);
    // The range 100..102 makes buttonGroupActive a group button even though it has no settings
    // field.
    return id && *id >= buttonGroupReleaseTrigger && *id <= buttonGroupActive;
}

//==============================================================================
ControlVocabulary::GroupList ControlVocabulary::getTargetGroups (const GroupMask& mask) const
{
    GroupList targets;
    const int count = engine.getGroupCount();
    // Walks the mask's selected indexes from 0 and stops at the first one that is negative or at
    // or past the group count. Selections past the last group are ignored.
    for (int i = mask.nextSelected (0); i >= 0 && i < count; i = mask.nextSelected (i + 1))
        if (auto* group = engine.getGroup (i))
            targets.push_back (group);

    // With no selected group, the current group alone is the target. With no current group either,
    // the list is empty and nothing is written.
    if (targets.empty())
        if (auto* current = engine.getCurrentGroup())
            targets.push_back (current);
    return targets;
}

MGroup* ControlVocabulary::getTargetGroup (const GroupMask& mask) const
{
    const int count = engine.getGroupCount();
    // Only the first selection is used, for reading a value back. An out-of-range or unresolved
    // first selection falls back to the current group, which may be null.
    const int first = mask.nextSelected (0);
    if (first >= 0 && first < count)
        if (auto* group = engine.getGroup (first))
            return group;
    return engine.getCurrentGroup();
}

//==============================================================================
void ControlVocabulary::applyControlValue (const GroupList& targets, const juce::var& idVar, double x)
{
    const auto id = getControlId (idVar);
    if (! id)
        return;

    if (*id >= knobControllerBase && *id <= knobControllerLast)
    {
        const int controller = getControllerNumber (idVar);
        // A NaN position sends nothing, and the clamp keeps the value within 0..127.
        if (controller < 0 || std::isnan (x))
            return;
        // Rounded halves away from zero: a knob at 0.5 sends 64.
        const int value = static_cast<int> (std::lround (juce::jlimit (0.0, 1.0, x) * 127.0));
        engine.queueMidiEvent (0xB0, 0, controller, value, -1);
        return;
    }

    if (*id == knobPitchBend)
    {
        // Maps 0..1 onto -1..1, so 0.75 gives 0.5.
        engine.setPitchWheel (static_cast<float> ((x - 0.5) * 2.0));
        return;
    }

    auto& s = engine.settings;
    if (const auto* row = findPositionRow (*id))
    {
        storeShared (s.*(row->field), static_cast<float> (x));
        engine.updateMasterParameters();
        return;
    }

    // Group rows write every target and recompute its zones right after it,
    // unless the field needs no recompute.
    auto writeGroups = [&targets] (float MGroupSettings::*field, float value, bool zones) {
        for (auto* group : targets)
        {
            if (group == nullptr)
                continue;
            storeShared (group->settings.*field, value);
            if (zones)
                group->updateZoneCoefficients();
        }
    };

    if (auto field = envelopeScaleField (*id))
    {
        // For example, x = 0.25 stores a scale of 0.5.
        writeGroups (field, static_cast<float> (2.0 * x), true);
        return;
    }

    // Knobs 2, 7 and 8 compute in single precision.
    const float xf = static_cast<float> (x);
    switch (*id)
    {
        case knobGlideTime:
            // x = 0.5 gives 500 ms. The absolute value keeps a negative position from giving a
            // negative time.
            storeShared (s.glideTimeMs, static_cast<float> (std::abs (x * 1000.0)));
            break;
        case knobGain:
            // x = 1 gives +6 dB and x = 0 gives -30 dB.
            storeShared (s.gainDb, (xf - 1.0f) * 36.0f + 6.0f);
            engine.updateMasterParameters();
            break;
        case knobPan:
            storeShared (s.pan, static_cast<float> ((x - 0.5) * 2.0));
            engine.updateMasterParameters();
            break;
        case knobLfoRate:
            // x = 0 gives 0.02 Hz and x = 1 gives 20.02 Hz.
            storeShared (s.lfoRateHz, static_cast<float> (std::abs (x + 0.001) * 20.0));
            engine.updateMasterParameters();
            break;
        case knobLfoDepth:
            storeShared (s.lfoDepth, static_cast<float> (std::abs (x)));
            break;
        case knobEffectsDepth:
            storeShared (s.effectsDepth, static_cast<float> (std::abs (x)));
            break;
        case knobVelocityFloor:
            // x = 0.5 gives -30 dB. Truncation toward zero makes x = 0.99 store 0, not -1.
            storeShared (s.velocityFloorDb, static_cast<int32_t> (truncateToInt ((xf - 1.0f) * 60.0f)));
            engine.updateMasterParameters();
            break;
        case knobVelocityCeiling:
            // Maps 0..1 onto -30..0 dB with the same truncation.
            storeShared (s.velocityCeilingDb, static_cast<int32_t> (truncateToInt ((xf - 1.0f) * 30.0f)));
            engine.updateMasterParameters();
            break;
        case knobFixedVelocity:
            // x = 1 gives 127, and x = 0.5 gives 63 because 63.5 is truncated.
            storeShared (s.fixedVelocity, static_cast<int32_t> (truncateToInt (x * 127.0)));
            break;
        case knobGroupGain:
            // The same mapping as the master gain, computed in double.
            writeGroups (&MGroupSettings::gainDb, static_cast<float> ((x - 1.0) * 36.0 + 6.0), true);
            break;
        case knobGroupReleaseTriggerTime:
            writeGroups (&MGroupSettings::releaseDecayMs, static_cast<float> (x * 1000.0), true);
            break;
        case knobGroupPan:
            writeGroups (&MGroupSettings::pan, static_cast<float> ((x - 0.5) * 2.0), true);
            break;
        case knobGroupTune:
            // Maps 0..1 onto -12..+12 semitones without a zone recompute.
            writeGroups (&MGroupSettings::tuneSemitones, static_cast<float> ((x - 0.5) * 24.0), false);
            break;
        default:
            break;
    }
}

// Reverses the apply mappings. For example, a gainDb of 0 reads as (0 - 6)/36 + 1 ≈ 0.8333. A
// group knob with no group reads as 0.
double ControlVocabulary::getControlValue (const MGroup* group, const juce::var& idVar) const
{
    const auto id = getControlId (idVar);
    if (! id)
        return 0.0;

    const auto& s = engine.settings;
    double value = 0.0;

    if (const auto* row = findPositionRow (*id))
    {
        value = loadShared (s.*(row->field));
    }
    else if (isGroupKnob (idVar))
    {
        if (group == nullptr)
            return 0.0;
        const auto& g = group->settings;
        if (auto field = envelopeScaleField (*id))
            value = loadShared (g.*field) * 0.5;
        else if (*id == knobGroupGain)
            value = (loadShared (g.gainDb) - 6.0) / 36.0 + 1.0;
        else if (*id == knobGroupReleaseTriggerTime)
            value = loadShared (g.releaseDecayMs) / 1000.0;
        else if (*id == knobGroupPan)
            value = (loadShared (g.pan) + 1.0) * 0.5;
        else if (*id == knobGroupTune)
            value = (loadShared (g.tuneSemitones) + 12.0) / 24.0;
    }
    else
    {
        switch (*id)
        {
            case knobGlideTime:       value = loadShared (s.glideTimeMs) / 1000.0; break;
            // Single precision, like the write.
            case knobGain:            value = (loadShared (s.gainDb) - 6.0f) / 36.0f + 1.0f; break;
            case knobPan:             value = (loadShared (s.pan) + 1.0) * 0.5; break;
            case knobLfoRate:         value = loadShared (s.lfoRateHz) / 20.0; break;
            case knobLfoDepth:        value = loadShared (s.lfoDepth); break;
            case knobEffectsDepth:    value = loadShared (s.effectsDepth); break;
            // A floor of -30 dB reads as 0.5.
            case knobVelocityFloor:   value = static_cast<float> (loadShared (s.velocityFloorDb)) / 60.0f + 1.0f; break;
            case knobVelocityCeiling: value = static_cast<float> (loadShared (s.velocityCeilingDb)) / 30.0f + 1.0f; break;
            // Maps the wheel's -1..1 back onto 0..1.
            case knobPitchBend:       value = engine.getPitchWheel() * 0.5 + 0.5; break;
            case knobFixedVelocity:   value = loadShared (s.fixedVelocity) / 127.0; break;
            default:                  break;   // controller knobs and ids without a row
        }
    }

    // A field read from a file may hold anything; a control shows no NaN.
    return std::isnan (value) ? 0.0 : value;
}

//==============================================================================
void ControlVocabulary::applyComboIndex (const GroupList& targets, const juce::var& idVar, int index)
{
    const auto id = getControlId (idVar);
    // Index -1, when no item is selected, writes nothing.
    if (! id || index < 0)
        return;

    if (const auto* row = findSettingsComboRow (*id))
    {
        storeShared (engine.settings.*(row->field), static_cast<int32_t> (index));
        if (row->master)
            engine.updateMasterParameters();
        return;
    }

    if (auto field = groupComboField (*id))
    {
        // For example, index 20 stores 15. Group combo writes need no recompute or master update.
        const int32_t value = *id == comboGroupOutput ? juce::jmin (index, 15) : index;
        for (auto* group : targets)
            if (group != nullptr)
                storeShared (group->settings.*field, value);
    }
}

std::optional<int> ControlVocabulary::getComboIndex (const MGroup* group, const juce::var& idVar) const
{
    const auto id = getControlId (idVar);
    if (! id)
        return std::nullopt;

    // The stored value is returned without a check against the item count.
    if (const auto* row = findSettingsComboRow (*id))
        return loadShared (engine.settings.*(row->field));

    if (auto field = groupComboField (*id))
        if (group != nullptr)
            return loadShared (group->settings.*field);

    return std::nullopt;
}

//==============================================================================
void ControlVocabulary::applyButtonState (const GroupList& targets, const juce::var& idVar, bool toggleState,
                                          bool toggleable)
{
    const auto id = getControlId (idVar);
    if (! id)
        return;

    if (auto field = groupButtonField (*id))
    {
        for (auto* group : targets)
            if (group != nullptr)
                storeShared (group->settings.*field, static_cast<int32_t> (toggleState ? 1 : 0));
        return;
    }

    // Only groups whose state differs are changed, so a group is never activated or deactivated
    // twice.
    if (*id == buttonGroupActive)
    {
        for (auto* group : targets)
        {
            if (group == nullptr || engine.isGroupActive (group) == toggleState)
                continue;
            if (toggleState)
                engine.activateGroup (group);
            else
                engine.deactivateGroup (group);
        }
        return;
    }

    if (auto field = effectSwitchField (*id))
    {
        // A button that is not toggleable carries no on/off state and changes nothing.
        if (! toggleable)
            return;
        storeShared (engine.settings.*field, static_cast<int32_t> (toggleState ? 1 : 0));
        engine.updateMasterParameters();
    }
}

std::optional<bool> ControlVocabulary::getButtonState (const MGroup* group, const juce::var& idVar) const
{
    const auto id = getControlId (idVar);
    if (! id)
        return std::nullopt;

    // Effect switches are checked before the group, so they read even with no group.
    if (auto field = effectSwitchField (*id))
        return loadShared (engine.settings.*field) != 0;

    // With no group, nullopt leaves the button as it is.
    if (group == nullptr)
        return std::nullopt;

    if (auto field = groupButtonField (*id))
        return loadShared (group->settings.*field) != 0;
    if (*id == buttonGroupActive)
        return engine.isGroupActive (group);

    return std::nullopt;
}

//==============================================================================
void ControlVocabulary::applyKnobValue (juce::Slider& knob)
{
    applyMovedControl (knob, knob.getValue());
}

void ControlVocabulary::applyFaderValue (RFader& fader)
{
    applyMovedControl (fader, static_cast<double> (fader.getValue()));
}

void ControlVocabulary::applyMovedControl (juce::Component& control, double x)
{
    // The var itself is passed on, because every apply function resolves it again.
    const auto id = controlIdOf (control);
    const auto number = getControlId (id);
    if (! number)
        return;

    // Controllers and the wheel go through the engine's lock-free paths and
    // touch nothing a load replaces.
    if (*number == knobPitchBend || (*number >= knobControllerBase && *number <= knobControllerLast))
    {
        // These ids write no group, so no target list is built.
        applyControlValue ({}, id, x);
        return;
    }

    // If the lock is refused, the move is dropped and the engine keeps its value.
    const ScopedEngineAccess access (*this);
    if (! access)
        return;
    applyControlValue (isGroupKnob (id) ? getTargetGroups (GroupMask::of (control)) : GroupList {}, id, x);
}

void ControlVocabulary::applyComboChoice (juce::ComboBox& combo)
{
    const auto id = controlIdOf (combo);
    // Ids with no items are not combos and return before any lock is taken.
    if (getComboItems (id).isEmpty())
        return;

    const ScopedEngineAccess access (*this);
    if (! access)
        return;
    // getSelectedItemIndex gives -1 when nothing is selected, which applyComboIndex ignores.
    applyComboIndex (isGroupCombo (id) ? getTargetGroups (GroupMask::of (combo)) : GroupList {}, id,
                     combo.getSelectedItemIndex());
}

void ControlVocabulary::applyButtonClick (juce::Button& button)
{
    const auto id = controlIdOf (button);
    const auto number = getControlId (id);
    // Only group buttons and effect switches write anything. Other buttons return before the lock.
    if (! number || (! isGroupButton (id) && effectSwitchField (*number) == nullptr))
        return;

    const ScopedEngineAccess access (*this);
    if (! access)
        return;
    // isToggleable is passed on so that a plain button cannot flip an effect switch.
    applyButtonState (isGroupButton (id) ? getTargetGroups (GroupMask::of (button)) : GroupList {}, id,
                      button.getToggleState(), button.isToggleable());
}

void ControlVocabulary::fillComboItems (juce::ComboBox& combo)
{
    const auto items = getComboItems (controlIdOf (combo));
    // Item ids start at 1, so item index i has id i + 1, and the index is what the settings store.
    if (! items.isEmpty())
        combo.addItemList (items, 1);
}
