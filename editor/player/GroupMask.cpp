/*
 * Parses a control's group mask text and caches the result on its properties as a
 * reference-counted object holding both text and bits. of() reuses that object only while its text
 * equals the control's current mask text, and otherwise parses again and replaces it. keep() sets
 * text and bits together, and storeOn() removes the cache when there is no mask.
 */
#include "editor/player/GroupMask.h"
#include "editor/player/ControlIds.h"

namespace
{
// Where a control keeps its parsed mask, beside the text in "9".
const juce::Identifier parsedMaskProperty { "parsedGroupMask" };
} // namespace

GroupMask GroupMask::make (const juce::String& text, const juce::BigInteger& bits)
{
    juce::ReferenceCountedObjectPtr<Parsed> p (new Parsed());
    p->text = text;
    p->bits = bits;
    return GroupMask (std::move (p));
}

GroupMask GroupMask::parse (const juce::String& text)
{
    return text.isEmpty() ? GroupMask() : make (text, LayoutValues::readGroupMask (text));
}

void GroupMask::storeOn (juce::Component& control) const
{
    auto& properties = control.getProperties();
    if (parsed != nullptr)
        properties.set (parsedMaskProperty, juce::var (parsed.get()));
    else
        properties.remove (parsedMaskProperty);
}

void GroupMask::keep (juce::Component& control, const juce::String& text, const juce::BigInteger& bits)
{
    control.getProperties().set (ControlProperty::groupMask, text);
    (text.isEmpty() ? GroupMask() : make (text, bits)).storeOn (control);
}

GroupMask GroupMask::of (juce::Component& control)
{
    auto& properties = control.getProperties();
    const auto text = properties[ControlProperty::groupMask].toString();

    // A missing cache, or one left from replaced text, falls through to parsing.
    if (auto* kept = dynamic_cast<Parsed*> (properties[parsedMaskProperty].getObject()))
        if (kept->text == text)
            return GroupMask (kept);

    auto mask = parse (text);
    mask.storeOn (control);
    return mask;
}

int GroupMask::nextSelected (int from) const noexcept
{
    if (parsed == nullptr)
        return -1;
    // A negative start is clamped to 0; findNextSetBit gives -1 when no higher bit is set.
    return parsed->bits.findNextSetBit (juce::jmax (0, from));
}
