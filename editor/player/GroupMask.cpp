#include "editor/player/GroupMask.h"
#include "editor/player/ControlIds.h"

namespace
{
// Where a control keeps its parsed mask, beside the text in "9".
const juce::Identifier parsedMaskProperty { "parsedGroupMask" };
} // namespace

GroupMask GroupMask::parse (const juce::String& text)
{
    if (text.isEmpty())
        return {};

    juce::ReferenceCountedObjectPtr<Parsed> p (new Parsed());
    p->text = text;
    if (text.length() <= kMaxDigits)
        p->bits.parseString (text, 10);
    return GroupMask (std::move (p));
}

GroupMask GroupMask::of (juce::Component& control)
{
    auto& properties = control.getProperties();
    const auto text = properties[ControlProperty::groupMask].toString();

    if (auto* kept = dynamic_cast<Parsed*> (properties[parsedMaskProperty].getObject()))
        if (kept->text == text)
            return GroupMask (kept);

    auto mask = parse (text);
    if (mask.parsed != nullptr)
        properties.set (parsedMaskProperty, juce::var (mask.parsed.get()));
    else
        properties.remove (parsedMaskProperty);
    return mask;
}

int GroupMask::nextSelected (int from) const noexcept
{
    if (parsed == nullptr)
        return -1;
    return parsed->bits.findNextSetBit (juce::jmax (0, from));
}
