#pragma once
// A control's group mask, parsed: bit i (bit 0 the lowest) selects the group
// at index i. A control keeps its parsed mask beside the mask text, so the
// refreshes that walk every control each time the engine changes never
// parse text again.

#include "editor/player/LayoutValues.h"

#include <juce_gui_basics/juce_gui_basics.h>

class GroupMask
{
public:
    /** Most digits parsed (the layout reader's limit): longer text selects no group. */
    static constexpr int kMaxDigits = LayoutValues::kMaxGroupMaskDigits;

    /** No mask: the control acts on the current group. */
    // Threads: any
    GroupMask() = default;

    /** Parses decimal text as the layout reader does. Empty text gives no mask. */
    // Threads: any
    static GroupMask parse (const juce::String& text);

    /** The mask of a control's property "9": parsed once, then kept on the
        control (and parsed again only if the text is replaced). */
    // Threads: message
    static GroupMask of (juce::Component& control);

    /** Sets a control's property "9" to text and keeps bits, already read
        from that text by the layout reader, as its parsed mask. */
    // Threads: message
    static void keep (juce::Component& control, const juce::String& text, const juce::BigInteger& bits);

    /** True when mask text was given (even one that selects nothing). */
    // Threads: any
    bool isGiven() const noexcept { return parsed != nullptr; }

    /** The lowest selected index at or above from, or -1. */
    // Threads: any
    int nextSelected (int from) const noexcept;

    // Threads: any
    bool selects (int index) const noexcept { return index >= 0 && nextSelected (index) == index; }

private:
    struct Parsed : public juce::ReferenceCountedObject
    {
        juce::String text;
        juce::BigInteger bits;
    };

    explicit GroupMask (juce::ReferenceCountedObjectPtr<Parsed> p) : parsed (std::move (p)) {}
    static GroupMask make (const juce::String& text, const juce::BigInteger& bits);
    void storeOn (juce::Component& control) const;

    juce::ReferenceCountedObjectPtr<Parsed> parsed;
};
