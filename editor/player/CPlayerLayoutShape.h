#pragma once
// The shape of a layout text measured before the framework's XML parser sees
// it: how deeply the parser would recurse, how many elements, attributes and
// controls it would make, and how long its attribute values are. The walk
// follows the parser's own reading (attribute values in either quote,
// comments, CDATA, processing instructions, the DOCTYPE, entity references
// whose unknown names the parser reads as markup) without recursing deeper
// than the limit, so a layout that would exhaust the stack or the memory is
// refused before it is parsed.

#include <cstddef>

struct LayoutTextLimits
{
    int maxDepth = 0;
    int maxElements = 0;
    int maxAttributes = 0;
    int maxAttributesPerElement = 0;
    /** Different element and attribute names, which the framework keeps in
        one sorted pool: every new name is inserted into it. */
    int maxNames = 0;
    int maxControls = 0;
    /** Characters of one attribute value, as written (entity references count in full). */
    int maxAttributeLength = 0;
    /** Characters of text (CDATA included, comments not) outside the
        elements of the images, whose text is their data. */
    int maxLooseText = 0;
};

struct LayoutTextShape
{
    enum class Verdict
    {
        withinLimits,
        tooDeep,
        tooManyElements,
        tooManyAttributes,
        tooManyAttributesInElement,
        tooManyNames,
        tooManyControls,
        attributeTooLong,
        tooMuchText,
        /** A character reference cut off by the end of the text: the
            parser would read on beyond it. */
        referenceAtEnd,
        /** The parser would never finish (a processing instruction before
            text inside an element). */
        endless,
        /** A close tag without its '>': every open element would search the
            rest of the text for it again. */
        unclosedTag,
        /** A DOCTYPE with an internal subset: the parser would expand its
            parameter entities by searching all of its words for each. */
        documentTypeSubset,
        /** A DOCTYPE longer than an attribute value may be: the parser splits
            all of it into words at the first unknown entity. */
        documentTypeTooLong,
        /** An element inside an image element, whose content is its text. */
        elementInImage,
    };

    Verdict verdict = Verdict::withinLimits;
    /** What the walk saw up to where it stopped; exact when withinLimits. */
    int deepest = 0;
    int elements = 0;
    int attributes = 0;
    int names = 0;
    int controls = 0;
    int longestAttribute = 0;
    int looseText = 0;
};

/** Walks the text (each byte one ISO 8859-1 character, up to the first NUL)
    as the framework's XML parser reads the document element with all its
    children, and stops at the first limit passed. Controls are the root's
    children named like a control kind (without case); image elements are the
    children of the root's children named "images" (without case). */
// Threads: any but audio
LayoutTextShape measureLayoutText (const char* data, size_t size, const LayoutTextLimits& limits);
