// The refreshes of ControlVocabulary: every control set from the engine
// without notification, so none of the controls' handlers runs.

#include "editor/player/ControlVocabulary.h"

#include "editor/widgets/RFader.h"
#include "engine/MGroup.h"
#include "engine/MInstrument.h"

void ControlVocabulary::refreshKnob (juce::Slider& knob, const ScopedEngineAccess& access)
{
    if (! access)
        return;

    const auto id = knob.getProperties()[ControlProperty::controlId];
    const MGroup* group = isGroupKnob (id) ? getTargetGroup (GroupMask::of (knob)) : nullptr;

    if (isSkewedKnob (id))
        knob.setSkewFactor (kSkewFactor, false);

    knob.setValue (getControlValue (group, id), juce::dontSendNotification);

    const double d = getControlDefaultValue (id);
    if (d >= 0.0)
        knob.setDoubleClickReturnValue (true, d, juce::ModifierKeys::altModifier);
    else
        knob.setDoubleClickReturnValue (false, 0.0);
}

void ControlVocabulary::refreshFader (RFader& fader, const ScopedEngineAccess& access)
{
    if (! access)
        return;

    const auto id = fader.getProperties()[ControlProperty::controlId];
    const MGroup* group = isGroupKnob (id) ? getTargetGroup (GroupMask::of (fader)) : nullptr;

    // The fader clamps and repaints only when the value differs; its
    // delegate is not told.
    fader.setValue (static_cast<float> (getControlValue (group, id)), true, false);
}

void ControlVocabulary::refreshCombo (juce::ComboBox& combo, const ScopedEngineAccess& access)
{
    if (! access)
        return;

    const auto id = combo.getProperties()[ControlProperty::controlId];
    const MGroup* group = isGroupCombo (id) ? getTargetGroup (GroupMask::of (combo)) : nullptr;

    // An index outside the items selects none.
    if (const auto index = getComboIndex (group, id))
        combo.setSelectedItemIndex (*index, juce::dontSendNotification);
}

void ControlVocabulary::refreshButton (juce::Button& button, const ScopedEngineAccess& access)
{
    if (! access)
        return;

    const auto id = button.getProperties()[ControlProperty::controlId];
    const MGroup* group = isGroupButton (id) ? getTargetGroup (GroupMask::of (button)) : nullptr;

    if (const auto state = getButtonState (group, id))
        button.setToggleState (*state, juce::dontSendNotification);
}
