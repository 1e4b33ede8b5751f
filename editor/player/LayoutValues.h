#pragma once
// How the player layout's attribute texts read as values: integers, booleans,
// numbers, colours, pairs and group masks. Every reader accepts any text and
// never fails; a text that is not of the format reads as the format's zero.

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

namespace LayoutValues
{
/** The leading decimal integer: blanks skipped, an optional sign, then the
    digits up to the first other character ("12px" is 12, "abc" is 0).
    Saturates at the int range instead of wrapping. */
int readInteger (const juce::String& text) noexcept;

/** True when the first non-blank character is one of 1 t T y Y. */
bool readBoolean (const juce::String& text) noexcept;

/** A decimal floating-point number; no number, and NaN, read 0. */
double readNumber (const juce::String& text) noexcept;

/** Hexadecimal AARRGGBB: non-hex characters skipped, the last eight digits
    count, missing high digits are 0 (so "ff0000" is fully transparent). */
juce::Colour readColour (const juce::String& text) noexcept;

struct Pair
{
    int low = 0, high = 0;
    bool operator== (const Pair& other) const noexcept { return low == other.low && high == other.high; }
};

/** "low,high": the integers of the text before and after the first comma; a
    text without a comma gives the integer of the whole text and 0. */
Pair readPair (const juce::String& text) noexcept;

/** Masks longer than this many digits name groups no instrument has; parsing
    them would take time that grows with the square of their length. */
constexpr int kMaxGroupMaskDigits = 4096;

/** A group mask as a big decimal integer (bit i selects group i): digits
    anywhere in the text count, other characters and the sign are ignored.
    A mask of more than kMaxGroupMaskDigits digits selects nothing. */
juce::BigInteger readGroupMask (const juce::String& text);
} // namespace LayoutValues
