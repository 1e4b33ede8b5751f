#pragma once
// What a player control's id means: which engine setting a knob, fader, combo
// box or button is bound to, how its value converts to the field and back,
// what the engine recomputes after a write, a knob's double-click value and
// skew, a combo's items, a button's refresh state and a meter's peak entry;
// and the refreshes that set the player's controls from the engine.
//
// The controls are plain framework components (sliders, combo boxes,
// buttons) and the editor's widgets, carrying the layout's attributes as
// component properties (ControlIds.h). Refreshes never notify, so a control's
// handlers run only for the user's own input.
//
// Group records and the settings block are replaced whole by a load. Made
// from the processor, the vocabulary touches them only inside a
// ScopedEngineAccess, which keeps loads out (or is refused while one runs);
// made from a bare engine, the caller keeps loads out.

#include "editor/player/ControlIds.h"
#include "editor/player/GroupMask.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>
#include <vector>

class CQTV;
class MGroup;
class MInstrument;
class RFader;

class ControlVocabulary
{
public:
    using GroupList = std::vector<MGroup*>;

    /** Skew of knobs 1 and 10: travel p gives the value p to the power 5. */
    static constexpr double kSkewFactor = 0.2;

    /** On an engine whose loads the caller keeps out. */
    // Threads: message
    explicit ControlVocabulary (MInstrument& engine);
    /** On the processor's engine; loads are kept out with its engine-write lock. */
    // Threads: message
    explicit ControlVocabulary (CQTV& processor);

    /** While it lives and is granted, no load replaces the engine's groups or
        settings. Refused while a load is requested or runs: the caller then
        leaves the engine alone (the refresh after the load sets everything).
        Otherwise it waits for the engine-write lock as any thread that must
        have it does (CQTV::lockEngineWrites), however many host parameter
        writes come meanwhile. */
    class ScopedEngineAccess
    {
    public:
        // Threads: message
        explicit ScopedEngineAccess (const ControlVocabulary& vocabulary);
        // Threads: message
        ~ScopedEngineAccess();
        ScopedEngineAccess (const ScopedEngineAccess&) = delete;
        ScopedEngineAccess& operator= (const ScopedEngineAccess&) = delete;

        // Threads: message
        explicit operator bool() const noexcept { return granted; }

    private:
        CQTV* processor;
        bool granted = false;
    };

    // ---- Ids alone.
    /** The id as an int; none for a text id or a missing one. */
    // Threads: any
    static std::optional<int> getControlId (const juce::var& id);
    /** The controller a knob or fader sends (0..127), or -1. */
    // Threads: any
    static int getControllerNumber (const juce::var& id);
    /** A knob's double-click value, or -1 when it has none. */
    // Threads: any
    static double getControlDefaultValue (const juce::var& id);
    /** True for the knobs with skew kSkewFactor (1 and 10). */
    // Threads: any
    static bool isSkewedKnob (const juce::var& id);
    /** The items of a combo box, in order (item id = position + 1). */
    // Threads: any
    static juce::StringArray getComboItems (const juce::var& id);
    /** The peak-array entry (0..33) a meter or VU shows, or -1. */
    // Threads: any
    static int getMeterPeakIndex (const juce::var& id);
    /** True for the ids of knobs, faders, combos and buttons bound to groups. */
    // Threads: any
    static bool isGroupKnob (const juce::var& id);
    // Threads: any
    static bool isGroupCombo (const juce::var& id);
    // Threads: any
    static bool isGroupButton (const juce::var& id);

    // ---- Engine values. Settings and group ids need loads kept out (a
    // granted ScopedEngineAccess, or a bare engine); controller knobs and
    // the pitch-wheel knob need nothing.
    /** The groups the mask selects, in group order; when it selects none,
        the current group, if any. */
    // Threads: message
    GroupList getTargetGroups (const GroupMask& mask) const;
    /** The first target group, or null. */
    // Threads: message
    MGroup* getTargetGroup (const GroupMask& mask) const;

    /** A knob or fader moved to x: converts x into the bound field of the
        settings or of every target group and makes the recompute the id asks
        for; controller knobs queue their controller now; the pitch-wheel knob
        sets the wheel. Other ids do nothing. */
    // Threads: message
    void applyControlValue (const GroupList& targets, const juce::var& id, double x);
    /** The knob or fader position of the bound field; 0 for ids without a
        field, and for group ids when group is null. May lie outside 0..1. */
    // Threads: message
    double getControlValue (const MGroup* group, const juce::var& id) const;

    /** A combo choice: stores the item index into the bound field (of every
        target group) and recomputes where the id asks for it. Negative
        indexes (no item chosen) and other ids do nothing. */
    // Threads: message
    void applyComboIndex (const GroupList& targets, const juce::var& id, int index);
    /** The index a combo shows for its field; none for other ids and for
        group ids without a group. */
    // Threads: message
    std::optional<int> getComboIndex (const MGroup* group, const juce::var& id) const;

    /** The setting of a button click, for the ids bound to fields: group
        buttons write every target group whether or not they toggle; effect
        switches write only when the button is toggleable. Action buttons
        (menus, loading, panic, notes, links) are the handlers' own. */
    // Threads: message
    void applyButtonState (const GroupList& targets, const juce::var& id, bool toggleState, bool toggleable);
    /** The toggle state a refresh gives a button; none for ids it leaves
        alone and for group ids without a group. */
    // Threads: message
    std::optional<bool> getButtonState (const MGroup* group, const juce::var& id) const;

    // ---- Controls: the handlers' side. Each reads the control's id and
    // mask and keeps loads out itself.
    // Threads: message
    void applyKnobValue (juce::Slider& knob);
    // Threads: message
    void applyFaderValue (RFader& fader);
    // Threads: message
    void applyComboChoice (juce::ComboBox& combo);
    /** After a click (a toggling button has flipped already). */
    // Threads: message
    void applyButtonClick (juce::Button& button);

    /** Adds the items of the combo's id (property "2", set beforehand). */
    // Threads: message
    static void fillComboItems (juce::ComboBox& combo);

    // ---- Refreshes: set controls from the engine without notification.
    // Each list holds pointers to controls in the player's order.
    template <typename KnobList, typename FaderList>
    void refreshKnobsAndFaders (const KnobList& knobs, const FaderList& faders)
    {
        const ScopedEngineAccess access (*this);
        if (! access)
            return;
        for (auto* knob : knobs)
            refreshKnob (*knob, access);
        for (auto* fader : faders)
            refreshFader (*fader, access);
    }

    template <typename ComboList>
    void refreshCombos (const ComboList& combos)
    {
        const ScopedEngineAccess access (*this);
        if (! access)
            return;
        for (auto* combo : combos)
            refreshCombo (*combo, access);
    }

    template <typename ButtonList>
    void refreshButtons (const ButtonList& buttons)
    {
        const ScopedEngineAccess access (*this);
        if (! access)
            return;
        for (auto* button : buttons)
            refreshButton (*button, access);
    }

    /** One control, with access granted: skew and double-click value from the
        id, the value from the engine. */
    // Threads: message
    void refreshKnob (juce::Slider& knob, const ScopedEngineAccess& access);
    // Threads: message
    void refreshFader (RFader& fader, const ScopedEngineAccess& access);
    // Threads: message
    void refreshCombo (juce::ComboBox& combo, const ScopedEngineAccess& access);
    // Threads: message
    void refreshButton (juce::Button& button, const ScopedEngineAccess& access);

private:
    void applyMovedControl (juce::Component& control, double x);

    MInstrument& engine;
    CQTV* processor = nullptr;

    JUCE_DECLARE_NON_COPYABLE (ControlVocabulary)
};
