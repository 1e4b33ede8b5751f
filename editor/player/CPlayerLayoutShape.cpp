/*
 * Measures a layout text without building it. A Walk moves one cursor over the bytes in the order
 * the framework's XML parser reads them, and counts depth, elements, distinct names, attributes,
 * controls and loose text into the shape it returns. measureLayoutText cuts the text at its first
 * NUL and runs one Walk. run reads the header, then readNextElement, readChildElements,
 * readQuotedString and readEntity call one another, one level deeper each time. The steps share
 * the cursor, the end, the outOfData flag and the shape. Once a limit is passed, stop records the
 * first reason and every loop tests stopped() to unwind.
 */
#include "editor/player/CPlayerLayoutShape.h"

#include <juce_core/juce_core.h>

#include <cstring>
#include <limits>
#include <string_view>
#include <unordered_set>

// The walk below repeats the reading of this framework version's XML parser
// step by step; another version may read differently and void the guard.
// Check the new parser against the walk before changing these numbers.
static_assert (JUCE_MAJOR_VERSION == 7 && JUCE_MINOR_VERSION == 0 && JUCE_BUILDNUMBER == 5,
               "the layout text's measure mirrors the XML parser of JUCE 7.0.5");

namespace
{
using juce::juce_wchar;

// Control kinds for isControlName, in lower case. A depth-2 element whose name matches one of them
// counts toward maxControls.
const char* const kControlNames[] = { "label", "keyboard", "knob", "combo", "button", "fader", "meter", "vu" };

// The parser's classes of characters, on the same character values.
bool isNameChar (juce_wchar c) noexcept
{
    // Below 160 a bit table answers: word c >> 5, bit c & 31. For example, c = 65 reads bit 1 of
    // word 2. Above 160, letters, digits and four punctuation marks count as name characters.
    static const juce::uint32 legalChars[] = { 0, 0x7ff6000, 0x87fffffe, 0x7fffffe, 0 };
    if (c < 160)
        return (legalChars[c >> 5] & (juce::uint32) (1u << (c & 31))) != 0;
    return juce::CharacterFunctions::isLetterOrDigit (c) || c == '_' || c == '-' || c == ':' || c == '.';
}

bool isBlank (juce_wchar c) noexcept
{
    return juce::CharacterFunctions::isWhitespace (c);
}

// Folds only A–Z. Bytes from 128 to 255 stay as they are, so a Latin-1 capital never matches a
// lower-case kind.
juce_wchar lowerAscii (juce_wchar c) noexcept
{
    return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

// Compares the bytes [name, nameEnd) against each kind without case. The lengths are compared
// first, so "kno" or "knobs" does not match "knob".
bool isControlName (const unsigned char* name, const unsigned char* nameEnd) noexcept
{
    const auto length = (size_t) (nameEnd - name);
    for (const char* kind : kControlNames)
    {
        if (std::strlen (kind) != length)
            continue;
        size_t i = 0;
        while (i < length && lowerAscii (name[i]) == (juce_wchar) kind[i])
            ++i;
        if (i == length)
            return true;
    }
    return false;
}

/** Where a text is: image elements hold their data as text. */
enum class Place { loose, imagesList, imageData };

// True for "images" in any ASCII case, and only for exactly six bytes.
bool namesImages (const unsigned char* name, const unsigned char* nameEnd) noexcept
{
    const char* images = "images";
    if (nameEnd - name != 6)
        return false;
    for (int i = 0; i < 6; ++i)
        if (lowerAscii (name[i]) != (juce_wchar) images[i])
            return false;
    return true;
}

/** One walk over the text. Each member function is the parser's step of the
    same name, reduced to where it moves and what it makes. */
class Walk
{
public:
    // The limits are held by reference, so the caller's LayoutTextLimits must outlive run().
    Walk (const unsigned char* begin, const unsigned char* textEnd, const LayoutTextLimits& l)
        : p (begin), end (textEnd), limits (l)
    {
    }

    // An empty text yields the default shape: withinLimits, with every count zero. After the
    // header only one document element is read, and nothing after it is looked at.
    LayoutTextShape run()
    {
        if (p == end)
            return shape;

        // The header: an XML declaration, then a DOCTYPE read to its
        // matching '>'.
        skipNextWhiteSpace();
        if (startsWith ("<?xml"))
        {
            const auto close = find ("?>");
            if (close < 0)
                return shape;
            p += close + 2;
            skipNextWhiteSpace();
        }
        if (startsWith ("<!DOCTYPE"))
        {
            // The nine characters of "<!DOCTYPE" are passed, then '<' and '>' are counted from 1.
            // In `<!DOCTYPE a [<!ENTITY b "c">]>` n goes 1→2→1→0, ending at the last '>'.
            p += 9;
            const auto start = p;
            bool subset = false;
            for (int n = 1; n > 0;)
            {
                const auto c = readNextChar();
                // Reaching the end before the matching '>' ends the walk with the verdict still
                // withinLimits.
                if (outOfData)
                    return shape;
                if (c == '<')
                    ++n;
                else if (c == '>')
                    --n;
                else if (c == '[')
                    subset = true;
            }
            // No player declares entities; a subset or a long declaration
            // only makes the parser's expansion of them cost.
            if (subset)
                stop (LayoutTextShape::Verdict::documentTypeSubset);
            else if (p - start > limits.maxAttributeLength)
                stop (LayoutTextShape::Verdict::documentTypeTooLong);
            // Either verdict ends the walk here. A DOCTYPE that keeps both rules is only stepped
            // over.
            if (stopped())
                return shape;
        }

        // The document element is depth 1, and its children are depth 2. That is the only level
        // where controls and the images list are recognised.
        readNextElement (1, Place::loose);
        return shape;
    }

private:
    // Reads k characters ahead and gives 0 past the end. Every step treats 0 as the end of data,
    // which holds because measureLayoutText cuts the text at its first NUL.
    juce_wchar at (size_t k) const noexcept { return (size_t) (end - p) > k ? p[k] : 0; }

    bool startsWith (const char* text) const noexcept
    {
        for (size_t k = 0; text[k] != 0; ++k)
            if (at (k) != (juce_wchar) (unsigned char) text[k])
                return false;
        return true;
    }

    /** Characters from here to the text, or -1. */
    long find (const char* text) const noexcept
    {
        // A plain forward search from p. With no match it returns -1 and leaves p where it was.
        const auto length = std::strlen (text);
        for (auto q = p; (size_t) (end - q) >= length; ++q)
            if (std::memcmp (q, text, length) == 0)
                return (long) (q - p);
        return -1;
    }

    bool atComment() const noexcept { return at (0) == '<' && at (1) == '!' && at (2) == '-' && at (3) == '-'; }

    /** Steps over a comment that starts here; false (out of data) when it never ends. */
    bool skipComment() noexcept
    {
        // The four characters of "<!--" are passed before the search, so "<!-->" does not close
        // itself.
        p += 4;
        const auto close = find ("-->");
        if (close < 0)
        {
            outOfData = true;
            return false;
        }
        p += close + 3;
        return true;
    }

    // Returns p itself when p is not on a name character, and callers take that to mean no name is
    // here.
    const unsigned char* endOfName() const noexcept
    {
        auto q = p;
        while (q < end && isNameChar (*q))
            ++q;
        return q;
    }

    // At the end it sets outOfData and returns 0 without moving p. Otherwise it returns the byte
    // and steps past it.
    juce_wchar readNextChar() noexcept
    {
        if (p == end)
        {
            outOfData = true;
            return 0;
        }
        return *p++;
    }

    bool stopped() const noexcept { return shape.verdict != LayoutTextShape::Verdict::withinLimits; }

    // Only the first verdict sticks, so the shape names the first limit crossed even when later
    // checks also fail.
    void stop (LayoutTextShape::Verdict why) noexcept
    {
        if (! stopped())
            shape.verdict = why;
    }

    // Blanks, comments and processing instructions.
    void skipNextWhiteSpace() noexcept
    {
        // The loop repeats because a comment or processing instruction may be followed by more
        // blanks or another one. It returns on any other character, or with outOfData set at the
        // end.
        for (;;)
        {
            while (p < end && isBlank (*p))
                ++p;
            if (p == end)
            {
                outOfData = true;
                return;
            }
            if (*p != '<')
                return;

            if (atComment())
            {
                if (! skipComment())
                    return;
                continue;
            }
            // Any "<?" is stepped over here as a processing instruction, not only the XML
            // declaration.
            if (at (1) == '?')
            {
                p += 2;
                const auto close = find ("?>");
                if (close < 0)
                {
                    outOfData = true;
                    return;
                }
                p += close + 2;
                continue;
            }
            return;
        }
    }

    // Elements, CDATA sections and text passes all count here. The count is raised before the
    // check, so with maxElements 3 the fourth node stops the walk.
    void countNode() noexcept
    {
        if (++shape.elements > limits.maxElements)
            stop (LayoutTextShape::Verdict::tooManyElements);
    }

    void countName (const unsigned char* name, const unsigned char* nameEnd)
    {
        // The set holds views into the caller's text and counts each name once, so a repeated name
        // returns before the count. Element and attribute names share this one pool.
        if (! names.insert (std::string_view (reinterpret_cast<const char*> (name), (size_t) (nameEnd - name))).second)
            return;
        if (++shape.names > limits.maxNames)
            stop (LayoutTextShape::Verdict::tooManyNames);
    }

    void countText (Place place, std::ptrdiff_t characters) noexcept
    {
        if (place == Place::imageData)
            return;
        // Clamped at INT_MAX so a huge text cannot overflow the int. Text inside an image element
        // is its data and is not counted at all.
        shape.looseText = (int) juce::jmin ((std::ptrdiff_t) std::numeric_limits<int>::max(), shape.looseText + characters);
        if (shape.looseText > limits.maxLooseText)
            stop (LayoutTextShape::Verdict::tooMuchText);
    }

    // Returns false where the parser gets no element.
    bool readNextElement (int depth, Place parentPlace)
    {
        skipNextWhiteSpace();
        // Nothing here is an element if the text has ended, a verdict is set, or the next
        // character after the blanks is not '<'.
        if (outOfData || stopped() || at (0) != '<')
            return false;

        ++p;
        auto nameEnd = endOfName();
        if (nameEnd == p)
        {
            // A '<' followed by blanks or a comment instead of a name is retried once after
            // skipping them. If there is still no name, there is no element.
            skipNextWhiteSpace();
            nameEnd = endOfName();
            if (nameEnd == p)
                return false;
        }

        // The deepest level is recorded before the depth check, so a text that is too deep reports
        // maxDepth + 1.
        shape.deepest = juce::jmax (shape.deepest, depth);
        // Refusing here, before any child is read, bounds the recursion. readChildElements and
        // readEntity descend only through this function.
        if (depth > limits.maxDepth)
        {
            stop (LayoutTextShape::Verdict::tooDeep);
            return false;
        }
        // An image holds only its text: elements inside it would make the
        // parser and the gathering of that text cost per level.
        if (parentPlace == Place::imageData)
        {
            stop (LayoutTextShape::Verdict::elementInImage);
            return false;
        }
        countNode();
        countName (p, nameEnd);
        // The short-circuit counts a control only at depth 2 and only for a control name. For
        // example, <player><knob/><KNOB/></player> counts 2.
        if (depth == 2 && isControlName (p, nameEnd) && ++shape.controls > limits.maxControls)
            stop (LayoutTextShape::Verdict::tooManyControls);
        if (stopped())
            return false;
        // Children of an "images" element at depth 2 get imageData. Their own children would have
        // imageData as parentPlace and are refused above, so image elements sit only at depth 3.
        const auto place = parentPlace != Place::loose ? Place::imageData
                         : depth == 2 && namesImages (p, nameEnd) ? Place::imagesList
                                                                  : Place::loose;
        p = nameEnd;

        int attributes = 0;
        for (;;)
        {
            skipNextWhiteSpace();
            const auto c = at (0);
            // "/>" closes an empty element, and the element still counts as read.
            if (c == '/' && at (1) == '>')
            {
                p += 2;
                break;
            }
            if (c == '>')
            {
                ++p;
                // Children are read right after '>'. Their close tag ends this element, and the
                // attribute loop is left.
                readChildElements (depth, place);
                break;
            }
            // A character that cannot start a name ends the attribute list, and the element still
            // counts as read.
            if (! isNameChar (c))
                break;

            const auto attributeName = p;
            p = endOfName();
            const auto attributeNameEnd = p;
            skipNextWhiteSpace();
            if (readNextChar() != '=')
                break;   // the parser's error; it goes on after this element

            skipNextWhiteSpace();
            const auto quote = at (0);
            if (quote != '"' && quote != '\'')
                break;   // the element ends here and what follows is read as text

            // Both counts grow before the value is read, so an attribute counts even if its value
            // is then cut off by the end of the text.
            if (++shape.attributes > limits.maxAttributes)
                stop (LayoutTextShape::Verdict::tooManyAttributes);
            if (++attributes > limits.maxAttributesPerElement)
                stop (LayoutTextShape::Verdict::tooManyAttributesInElement);
            countName (attributeName, attributeNameEnd);
            readQuotedString();
            if (stopped())
                return false;
        }
        return true;
    }

    void readQuotedString()
    {
        // start is the opening quote, so the length noted includes both quotes.
        const auto start = p;
        const auto quote = readNextChar();
        while (! outOfData && ! stopped())
        {
            const auto c = readNextChar();
            if (c == quote)
                break;
            // Steps back over the character just read, so the entity or the plain scan starts on
            // it.
            --p;

            if (c == '&')
            {
                // References in a value are stepped over but never read as markup, whatever their
                // name.
                readEntity (false, 0, Place::loose);
                continue;
            }

            // Plain characters up to the closing quote, the next '&' or the end. The closing quote
            // returns at once, with the length noted.
            for (;;)
            {
                const auto character = at (0);
                if (character == quote)
                {
                    ++p;
                    noteAttributeLength (start);
                    return;
                }
                if (character == '&')
                    break;
                if (character == 0)
                {
                    outOfData = true;
                    break;
                }
                ++p;
            }
        }
        // Reached on the end of data or a verdict. The length read so far is still noted, so a
        // cut-off value can still exceed the limit.
        noteAttributeLength (start);
    }

    void noteAttributeLength (const unsigned char* start) noexcept
    {
        // For example, with maxAttributeLength 4 a quoted "abcd" is 6 characters and passes, while
        // "abcde" is 7 and stops.
        const int length = (int) juce::jmin ((std::ptrdiff_t) std::numeric_limits<int>::max(), p - start);
        shape.longestAttribute = juce::jmax (shape.longestAttribute, length);
        if (length > limits.maxAttributeLength + 2)   // the quotes
            stop (LayoutTextShape::Verdict::attributeTooLong);
    }

    // `inText`: the parser reads an unknown entity's name that starts with
    // '<' as elements, children of the element at `depth`.
    void readEntity (bool inText, int depth, Place place)
    {
        // Steps over the '&'. Only the text side is folded, so "&AMP;" matches "amp;" and moves 4
        // further.
        ++p;
        const auto startsIgnoringCase = [this] (const char* text)
        {
            for (size_t k = 0; text[k] != 0; ++k)
                if (lowerAscii (at (k)) != (juce_wchar) text[k])
                    return false;
            return true;
        };

        if (startsIgnoringCase ("amp;")) { p += 4; return; }
        if (startsIgnoringCase ("quot;")) { p += 5; return; }
        if (startsIgnoringCase ("apos;")) { p += 5; return; }
        if (startsIgnoringCase ("lt;")) { p += 3; return; }
        if (startsIgnoringCase ("gt;")) { p += 3; return; }

        if (at (0) == '#')
        {
            ++p;
            if (at (0) == 'x' || at (0) == 'X')
            {
                ++p;
                // Up to 8 hex digits are taken. The loop stops on ';', a non-hex character or a
                // ninth digit, and the step below then passes whichever stopped it.
                for (int digits = 0; at (0) != ';'; ++p)
                    if (juce::CharacterFunctions::getHexDigitValue (at (0)) < 0 || ++digits > 8)
                        break;
                // The parser steps over whatever ended the digits, even the
                // end of the text, and reads on beyond it.
                if (at (0) == 0)
                {
                    stop (LayoutTextShape::Verdict::referenceAtEnd);
                    return;
                }
                ++p;
            }
            else if (at (0) >= '0' && at (0) <= '9')
            {
                // Every character up to ';' counts toward the 12, digit or not. Running into the
                // end returns with no verdict.
                for (int digits = 0;; ++p)
                {
                    const auto c = at (0);
                    if (c == 0)
                        return;
                    if (c == ';' || ++digits > 12)
                        break;
                }
                ++p;
            }
            return;
        }

        // An unknown name runs to the next ';' anywhere in the rest of the text. With none, the
        // walk is out of data.
        const auto close = find (";");
        if (close < 0)
        {
            outOfData = true;
            return;
        }

        const auto name = p;
        p += close + 1;
        // The name is read again as markup only in element text, only if it is at least two
        // characters long, and only if it starts with '<'. For example, "&<b/>;" gives the name
        // "<b/>" with close 4.
        if (! inText || close < 2 || *name != '<')
            return;

        // The parser reads the name as markup, then goes on after the ';'.
        const auto resume = p, resumeEnd = end;
        const auto resumeOutOfData = outOfData;
        // The end is narrowed to the name so the nested elements cannot read past the ';'. The
        // cursor, the end and the flag are put back afterwards, so reading goes on after the ';'.
        p = name;
        end = name + close;
        outOfData = false;
        // Each element in the name is a child at depth + 1, so the depth limit still holds inside
        // entity names.
        while (readNextElement (depth + 1, place))
        {
        }
        p = resume;
        end = resumeEnd;
        outOfData = resumeOutOfData;
    }

    // Reads until a close tag, the end of data, a verdict, or a place where no element is found.
    // Close tags are not matched by name, so any "</…>" ends the current element.
    void readChildElements (int depth, Place place)
    {
        while (! stopped())
        {
            const auto before = p;
            skipNextWhiteSpace();
            if (outOfData)
                return;

            if (at (0) == '<')
            {
                if (at (1) == '/')
                {
                    // A "</" with no '>' anywhere after it gives unclosedTag.
                    const auto close = find (">");
                    if (close < 0)
                        stop (LayoutTextShape::Verdict::unclosedTag);
                    else
                        p += close + 1;
                    return;
                }

                if (at (1) == '!' && startsWithAt (2, "[CDATA["))
                {
                    // Passes "<![CDATA[". The section counts as one node, and its text is counted
                    // with the closing "]]>", so "<![CDATA[abc]]>" adds 6 outside images.
                    p += 9;
                    countNode();
                    const auto content = p;
                    for (;;)
                    {
                        const auto c = at (0);
                        if (c == 0)
                        {
                            outOfData = true;
                            break;
                        }
                        if (c == ']' && at (1) == ']' && at (2) == '>')
                        {
                            p += 3;
                            break;
                        }
                        ++p;
                    }
                    countText (place, p - content);
                    continue;
                }

                // A child is one level deeper. If no element is found there, the list ends.
                if (! readNextElement (depth + 1, place))
                    return;
                continue;
            }

            // Text, read again from before the blanks.
            p = before;
            for (;;)
            {
                const auto c = at (0);
                if (c == '<')
                {
                    // A comment inside text is skipped and the same text pass goes on.
                    if (atComment())
                    {
                        if (! skipComment())
                            return;
                        continue;
                    }
                    break;
                }
                if (c == 0)
                {
                    outOfData = true;
                    return;
                }
                if (c == '&')
                {
                    const auto reference = p;
                    // The reference counts as text as written, so "&amp;" adds 5. For a name read
                    // as markup, everything up to the ';' counts.
                    readEntity (true, depth, place);
                    countText (place, p - reference);
                    if (stopped())
                        return;
                    continue;
                }
                const auto text = p;
                // A run of plain text ends at '<', '&' or the end.
                while (at (0) != 0 && at (0) != '<' && at (0) != '&')
                    ++p;
                countText (place, p - text);
                if (stopped())
                    return;
            }

            // Nothing read: the parser would come back here for ever (a
            // processing instruction before text does this).
            if (p == before)
            {
                stop (LayoutTextShape::Verdict::endless);
                return;
            }
            // Each pass that moved the cursor counts as one node, whether it read text, comments
            // or references.
            countNode();
        }
    }

    bool startsWithAt (size_t offset, const char* text) const noexcept
    {
        for (size_t k = 0; text[k] != 0; ++k)
            if (at (offset + k) != (juce_wchar) (unsigned char) text[k])
                return false;
        return true;
    }

    // The cursor that every step moves and reads at.
    const unsigned char* p;
    // The end of the text, narrowed only while an entity name is read as markup.
    const unsigned char* end;
    const LayoutTextLimits& limits;
    // Set once the end is met, and tested by the steps to unwind. It is saved and cleared around
    // an entity name read as markup.
    bool outOfData = false;
    LayoutTextShape shape;
    // Views into the caller's text, which stays alive for the walk inside measureLayoutText.
    std::unordered_set<std::string_view> names;
};
} // namespace

LayoutTextShape measureLayoutText (const char* data, size_t size, const LayoutTextLimits& limits)
{
    // A null pointer is read as an empty text, so the walk returns the default shape.
    if (data == nullptr)
        size = 0;
    const auto* begin = reinterpret_cast<const unsigned char*> (data);
    // The text ends at its first NUL within size, which keeps at()'s rule of 0 meaning the end.
    const auto* nul = size > 0 ? static_cast<const unsigned char*> (std::memchr (begin, 0, size)) : nullptr;
    const auto* end = nul != nullptr ? nul : begin + size;
    return Walk (begin, end, limits).run();
}
