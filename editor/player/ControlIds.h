#pragma once
// The control ids a player layout gives its controls, and the names of the
// properties under which the player window keeps a control's layout
// attributes. The id decides what a control is bound to; see
// ControlVocabulary for what each one does.

#include <juce_core/juce_core.h>

namespace ControlProperty
{
/** The layout image number the control draws. */
inline const juce::Identifier imageNumber { "1" };
/** The control id: an int, or the text of a text id. */
inline const juce::Identifier controlId { "2" };
/** The group mask as decimal text; bit i selects group i. */
inline const juce::Identifier groupMask { "9" };
/** The note a note button plays. */
inline const juce::Identifier note { "10" };
} // namespace ControlProperty

namespace ControlId
{
// Knobs and faders.
constexpr int knobGlideTime = 1;
constexpr int knobGain = 2;
constexpr int knobPan = 3;
constexpr int knobLfoRate = 4;
constexpr int knobLfoDepth = 5;
constexpr int knobEffectsDepth = 6;
constexpr int knobVelocityFloor = 7;
constexpr int knobVelocityCeiling = 8;
constexpr int knobPitchBend = 9;
constexpr int knobFilterCutoff = 10;
constexpr int knobFixedVelocity = 11;
constexpr int knobGroupGain = 100;
constexpr int knobGroupAttack = 101;
constexpr int knobGroupDecay = 102;
constexpr int knobGroupSustain = 103;
constexpr int knobGroupRelease = 104;
constexpr int knobGroupReleaseTriggerTime = 105;
constexpr int knobGroupPan = 106;
constexpr int knobGroupTune = 107;
/** Knob 200 + n sends controller n. Ids up to 399 are controller knobs,
    but only controllers 0..127 exist: 328..399 do nothing. */
constexpr int knobControllerBase = 200;
constexpr int knobControllerLast = 399;
constexpr int knobDistortionDrive = 400;
constexpr int knobDistortionGain = 401;
constexpr int knobDistortionMix = 402;
constexpr int knobDelayTime = 405;
constexpr int knobDelayFeedback = 406;
constexpr int knobDelayMix = 407;
constexpr int knobChorusFrequency = 408;
constexpr int knobChorusMod = 409;
constexpr int knobChorusMix = 410;
constexpr int knobReverbSize = 411;
constexpr int knobReverbDamping = 412;
constexpr int knobReverbWidth = 413;
constexpr int knobReverbMix = 414;

// Combo boxes.
constexpr int comboInterpolation = 1;
constexpr int comboVelocityCurve = 2;
constexpr int comboVoiceMode = 3;
constexpr int comboLfoShape = 4;
constexpr int comboLfoTarget = 5;
constexpr int comboLfoSource = 6;
constexpr int comboFilterType = 7;
constexpr int comboGroupTrigger = 100;
constexpr int comboZoneSelection = 101;
constexpr int comboGroupOutput = 102;
constexpr int comboDelaySyncLeft = 200;
constexpr int comboDelaySyncRight = 201;

// Buttons.
constexpr int buttonInstrumentMenu = 1;
constexpr int buttonGroupMenu = 2;
constexpr int buttonLoadInstrument = 3;
constexpr int buttonPreviousInstrument = 4;
constexpr int buttonNextInstrument = 5;
constexpr int buttonPreviousGroup = 6;
constexpr int buttonNextGroup = 7;
constexpr int buttonPanic = 9;
constexpr int buttonNote = 10;
constexpr int buttonWebsite = 11;
constexpr int buttonGroupReleaseTrigger = 100;
constexpr int buttonGroupMuted = 101;
constexpr int buttonGroupActive = 102;
constexpr int buttonDistortionEnable = 200;
constexpr int buttonDelayEnable = 201;
constexpr int buttonChorusEnable = 202;
constexpr int buttonReverbEnable = 203;
constexpr int buttonCabinetEnable = 204;

// Labels.
constexpr int labelInstrumentName = 1;
constexpr int labelGroupName = 2;
constexpr int labelActiveGroups = 3;

// Meters and VUs: entry id - 1 of the processor's peak array.
constexpr int meterChannelFirst = 1;
constexpr int meterChannelLast = 34;
} // namespace ControlId
