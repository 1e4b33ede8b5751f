/*
 * Reads attribute texts with no state kept between calls: integers and booleans by walking the
 * characters directly, and numbers, colours and masks through the framework's String and
 * BigInteger parsers. readPair splits its text and hands each side to readInteger.
 */
#include "editor/player/LayoutValues.h"

#include <cmath>
#include <limits>

namespace LayoutValues
{
namespace
{
juce::String::CharPointerType skipBlanks (const juce::String& text) noexcept
{
    return text.getCharPointer().findEndOfWhitespace();
}
} // namespace

int readInteger (const juce::String& text) noexcept
{
    auto p = skipBlanks (text);
    bool negative = false;
    // A lone sign with no digits reads 0, as the digit loop stops at once.
    if (*p == '-' || *p == '+')
    {
        negative = *p == '-';
        ++p;
    }

    // Accumulate towards the sign's limit so long digit runs cannot overflow.
    constexpr int64_t limit = (int64_t) std::numeric_limits<int>::max() + 1;
    int64_t value = 0;
    for (auto c = *p; c >= '0' && c <= '9'; c = *++p)
        value = juce::jmin (limit, value * 10 + (int64_t) (c - '0'));

    // The limit 2147483648 negated is exactly the int minimum, so "-99999999999" reads
    // -2147483648, while a positive run is cut back to the int maximum below.
    if (negative)
        return (int) -value;

    return (int) juce::jmin (value, (int64_t) std::numeric_limits<int>::max());
}

bool readBoolean (const juce::String& text) noexcept
{
    switch (*skipBlanks (text))
    {
        case '1': case 't': case 'T': case 'y': case 'Y':
            return true;
        default:
            return false;
    }
}

double readNumber (const juce::String& text) noexcept
{
    const auto value = text.getDoubleValue();
    // Only NaN is replaced; every other value passes through as parsed.
    return std::isnan (value) ? 0.0 : value;
}

juce::Colour readColour (const juce::String& text) noexcept
{
    return juce::Colour ((juce::uint32) text.getHexValue32());
}

Pair readPair (const juce::String& text) noexcept
{
    // Only the first comma splits: for "3,4,5" the high side is "4,5", whose integer stops at the
    // second comma, giving {3, 4}.
    const int comma = text.indexOfChar (',');
    if (comma < 0)
        return { readInteger (text), 0 };

    return { readInteger (text.substring (0, comma)), readInteger (text.substring (comma + 1)) };
}

juce::BigInteger readGroupMask (const juce::String& text)
{
    // Digits are counted in one linear pass before parsing, so an overlong mask is refused without
    // running the slower parse.
    int digits = 0;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        if (*p >= '0' && *p <= '9' && ++digits > kMaxGroupMaskDigits)
            return {};

    juce::BigInteger mask;
    mask.parseString (text, 10);
    // Bits select groups; a sign selects nothing more.
    mask.setNegative (false);
    return mask;
}
} // namespace LayoutValues
