/*
 * Reads a player layout from its bytes into a CPlayerLayout of window size, website, decoded
 * images and one LayoutControl per control element. `read` screens the raw text before the
 * framework's parser sees it: the text's shape against the limits, entity declarations, then
 * processing instructions. Only then is the text widened and parsed, and `readRoot` takes over.
 * `readRoot` walks the root's children three times: it sums the controls' painted area, gathers
 * every image's bytes and declared size into the budget, and finally decodes the images and reads
 * the controls in document order. `readWindowSize` parses only the root's start tag, so a window
 * can be sized without reading the rest.
 */
#include "editor/player/CPlayerLayout.h"

#include "editor/player/CPlayerLayoutShape.h"
#include "editor/player/LayoutImages.h"
#include "resources/engine/DefaultPlayerLayout.h"

#include <cstring>

namespace
{
// Listed in the order of LayoutControlKind, since `kindForName` turns an index here straight into
// the enum value.
const char* const kKindNames[] = { "label", "keyboard", "knob", "combo", "button", "fader", "meter", "vu" };

/** The attribute's text when the element has it (names compared exactly). */
const juce::String* findAttribute (const juce::XmlElement& element, const char* name)
{
    // Null tells a missing attribute from one written empty, which `findNonEmptyAttribute` and the
    // "9" and "10" reads treat differently.
    return element.hasAttribute (name) ? &element.getStringAttribute (name) : nullptr;
}

const juce::String* findNonEmptyAttribute (const juce::XmlElement& element, const char* name)
{
    const auto* value = findAttribute (element, name);
    return value != nullptr && value->isNotEmpty() ? value : nullptr;
}

// `missing` is used only when the attribute is absent; an attribute that is present always goes
// through `readInteger`, even when it is empty.
int integerAttribute (const juce::XmlElement& element, const char* name, int missing)
{
    const auto* value = findAttribute (element, name);
    return value != nullptr ? LayoutValues::readInteger (*value) : missing;
}

/** Each byte one ISO 8859-1 character, up to the first NUL. */
juce::String widenLatin1 (const char* data, size_t size)
{
    // Each byte of 0x80 or more becomes two UTF-8 bytes, for example 0xE9 becomes 0xC3 0xA9, so
    // the reserved size includes some room beyond `size`.
    std::string utf8;
    utf8.reserve (size + size / 8);
    for (size_t i = 0; i < size; ++i)
    {
        const auto byte = (unsigned char) data[i];
        // Bytes after the first NUL are ignored, so a layout's text ends at its first NUL.
        if (byte == 0)
            break;
        if (byte < 0x80)
        {
            utf8 += (char) byte;
        }
        else
        {
            utf8 += (char) (0xc0 | (byte >> 6));
            utf8 += (char) (0x80 | (byte & 0x3f));
        }
    }
    return juce::String::fromUTF8 (utf8.data(), (int) utf8.size());
}

/** Why the text's shape is refused, or nothing. */
std::optional<juce::String> shapeRefusal (const char* data, size_t size)
{
    const auto limits = CPlayerLayout::textLimits();

    using Verdict = LayoutTextShape::Verdict;
    // Each verdict maps to its own message, naming the limit that was passed.
    switch (measureLayoutText (data, size, limits).verdict)
    {
        case Verdict::withinLimits: return {};
        case Verdict::tooDeep: return "elements nested more than " + juce::String (limits.maxDepth) + " deep";
        case Verdict::tooManyElements: return "more than " + juce::String (limits.maxElements) + " elements";
        case Verdict::tooManyAttributes: return "more than " + juce::String (limits.maxAttributes) + " attributes";
        case Verdict::tooManyAttributesInElement:
            return "more than " + juce::String (limits.maxAttributesPerElement) + " attributes in one element";
        case Verdict::tooManyNames:
            return "more than " + juce::String (limits.maxNames) + " different element and attribute names";
        case Verdict::tooManyControls: return "more than " + juce::String (limits.maxControls) + " controls";
        case Verdict::attributeTooLong:
            return "an attribute value longer than " + juce::String (limits.maxAttributeLength) + " characters";
        case Verdict::tooMuchText:
            return "more than " + juce::String (limits.maxLooseText) + " characters of text outside the images";
        case Verdict::referenceAtEnd: return "a character reference cut off by the end of the text";
        case Verdict::endless: return "processing instructions are not supported";
        case Verdict::unclosedTag: return "a close tag without its '>'";
        case Verdict::documentTypeSubset: return "a DOCTYPE internal subset (entity declarations are not supported)";
        case Verdict::documentTypeTooLong:
            return "a DOCTYPE longer than " + juce::String (limits.maxAttributeLength) + " characters";
        case Verdict::elementInImage: return "an element inside an image element";
    }
    // Reached only for a verdict value that no case above lists.
    return juce::String ("unreadable text");
}

/** Positions and sizes held small enough that their sums cannot overflow. */
juce::Rectangle<int> controlBounds (const juce::XmlElement& element)
{
    // Missing coordinates read as 0, and values are clamped to ±kMaxControlExtent; x = -70000
    // gives -65536.
    const auto position = [&element] (const char* name)
    {
        return juce::jlimit (-CPlayerLayout::kMaxControlExtent, CPlayerLayout::kMaxControlExtent,
                             integerAttribute (element, name, 0));
    };
    // A missing size reads as kDefaultControlSize (50), and a negative one becomes 0, so bounds
    // never have a negative width or height.
    const auto extent = [&element] (const char* name)
    {
        return juce::jlimit (0, CPlayerLayout::kMaxControlExtent,
                             integerAttribute (element, name, CPlayerLayout::kDefaultControlSize));
    };
    return { position ("x"), position ("y"), extent ("width"), extent ("height") };
}

/** A window side from its attribute: none, zero or negative takes the
    default, and no layout makes one larger than a screen. */
int windowSide (const juce::String& value, bool present, int fallback)
{
    const int side = present ? LayoutValues::readInteger (value) : fallback;
    // A missing attribute, "0" or "-3" gives the fallback (600 for the width), and "9000" is
    // capped to 8192.
    return side < 1 ? fallback : juce::jmin (side, CPlayerLayout::kMaxWindowSide);
}

bool hasProcessingInstructionAfterDeclaration (const juce::String& text)
{
    // Leading whitespace is skipped, so a declaration that follows blank lines is still recognised
    // as the opening one.
    int searchFrom = (int) (text.getCharPointer().findEndOfWhitespace() - text.getCharPointer());
    // The comparison is case-sensitive: only a lowercase "<?xml" is skipped as the declaration,
    // and any other "<?" counts.
    if (text.substring (searchFrom, searchFrom + 5) == "<?xml")
    {
        const int end = text.indexOf (searchFrom, "?>");
        if (end < 0)
            return false;   // the parser reports the malformed declaration
        searchFrom = end + 2;
    }
    // For "<?xml version='1.0'?><player>" this is false; for "<player><?pi x?>" it is true.
    return text.indexOf (searchFrom, "<?") >= 0;
}
} // namespace

int64_t CPlayerLayout::maxControlArea (int windowWidth, int windowHeight) noexcept
{
    // Small windows count as a full screen: 600 × 250 = 150000 is raised to 2073600, so the limit
    // becomes 4 × 2073600 = 8294400 pixels.
    const auto windowArea = juce::jmax ((int64_t) windowWidth * windowHeight, kMinControlAreaWindow);
    return kMaxControlAreaInWindows * windowArea;
}

LayoutTextLimits CPlayerLayout::textLimits() noexcept
{
    LayoutTextLimits limits;
    limits.maxDepth = kMaxNestingDepth;
    limits.maxElements = kMaxElements;
    limits.maxAttributes = kMaxAttributes;
    limits.maxAttributesPerElement = kMaxAttributesPerElement;
    limits.maxNames = kMaxNames;
    limits.maxControls = kMaxControls;
    limits.maxAttributeLength = kMaxTextLength;
    limits.maxLooseText = kMaxLooseText;
    return limits;
}

std::optional<LayoutValues::Pair> LayoutControl::keyRange() const noexcept
{
    if (! range)
        return {};

    // Each end is clamped before the comparison, so "130,-5" becomes 127 and 0, and the swap then
    // gives 0..127.
    auto low = juce::jlimit (0, 127, range->low), high = juce::jlimit (0, 127, range->high);
    if (low > high)
        std::swap (low, high);
    return LayoutValues::Pair { low, high };
}

std::optional<LayoutControlKind> CPlayerLayout::kindForName (const juce::String& elementName) noexcept
{
    // Compared here, not by the framework's tag check, which asserts on a
    // difference of case.
    for (size_t i = 0; i < std::size (kKindNames); ++i)
        if (elementName.equalsIgnoreCase (kKindNames[i]))
            return static_cast<LayoutControlKind> (i);
    // Non-control elements such as "images", text elements (empty name) and unknown tags all give
    // nothing.
    return {};
}

CPlayerLayout CPlayerLayout::read (const std::string& layoutBytes, LayoutImages::ImageBudget budget)
{
    return read (layoutBytes.data(), layoutBytes.size(), std::move (budget));
}

CPlayerLayout CPlayerLayout::readDefault()
{
    return read (defaultPlayerLayout, std::strlen (defaultPlayerLayout));
}

CPlayerLayout CPlayerLayout::read (const char* data, size_t size, LayoutImages::ImageBudget budget)
{
    CPlayerLayout layout;
    // A null pointer is read as empty text, so the shape check and the parser both see zero bytes.
    if (data == nullptr)
        size = 0;

    // The framework's parser recurses once per level of nesting and keeps
    // every element and attribute it reads: a document's shape is checked
    // before the parser sees it.
    if (const auto why = shapeRefusal (data, size))
    {
        layout.error = *why;
        return layout;
    }

    // Widened only after the shape check, so a refused document is never copied into a string.
    auto text = widenLatin1 (data, size);

    // The framework expands entities of a document type recursively without
    // a limit (an entity that names itself overflows the stack); layouts
    // never need them.
    if (text.containsIgnoreCase ("<!ENTITY"))
    {
        layout.error = "entity declarations are not supported";
        return layout;
    }

    // The framework's parser loops for ever on a processing instruction
    // followed by text inside an element; layouts need none but the
    // declaration that may open them.
    if (hasProcessingInstructionAfterDeclaration (text))
    {
        layout.error = "processing instructions are not supported";
        return layout;
    }

    // The text and the parser go before the images are gathered and
    // decoded: a layout is mostly its images' text.
    std::unique_ptr<juce::XmlElement> root;
    {
        // The document is scoped so that it is released as soon as the root has been taken from
        // it.
        juce::XmlDocument document (text);
        root = document.getDocumentElement();
        if (root == nullptr)
        {
            layout.error = document.getLastParseError();
            return layout;
        }
    }
    // The widened text is released before images are decoded, because it mostly holds the images'
    // base64 and is no longer needed.
    text = juce::String();

    // A parsed document whose root is not "player" keeps the distinct status noPlayerNode, not
    // parseError.
    if (! root->getTagName().equalsIgnoreCase ("player"))
    {
        layout.status = Status::noPlayerNode;
        layout.error = "No Player Node found";
        return layout;
    }

    // Set to ok before `readRoot`, since `refuse` inside it sets parseError when a limit is
    // passed.
    layout.status = Status::ok;
    if (! layout.readRoot (*root, budget))
        layout.status = Status::parseError;
    return layout;
}

std::optional<juce::Rectangle<int>> CPlayerLayout::readWindowSize (const char* data, size_t size)
{
    if (data == nullptr)
        return {};
    // Only the first kMaxRootBytes are looked at, and the text stops at the first NUL, as
    // `widenLatin1` would do anyway.
    size = juce::jmin (size, kMaxRootBytes);
    if (const auto* nul = static_cast<const char*> (std::memchr (data, 0, size)))
        size = (size_t) (nul - data);

    // What makes the parser's reading of a start tag cost more than its
    // bytes: entities a DOCTYPE would expand.
    using Verdict = LayoutTextShape::Verdict;
    const auto verdict = measureLayoutText (data, size, textLimits()).verdict;
    // Other verdicts, such as too many elements, are ignored here because only the start tag is
    // parsed, and its cost follows its bytes.
    if (verdict == Verdict::documentTypeSubset || verdict == Verdict::documentTypeTooLong)
        return {};
    const auto text = widenLatin1 (data, size);
    if (text.containsIgnoreCase ("<!ENTITY"))
        return {};

    juce::XmlDocument document (text);
    // Passing true makes the framework read only the outer element and its attributes, not its
    // children.
    const auto root = document.getDocumentElement (true);
    if (root == nullptr || ! root->getTagName().equalsIgnoreCase ("player"))
        return {};
    // Uses the same `windowSide` rules as `readRoot`, so this size matches the one a full read
    // would give.
    return juce::Rectangle<int> (windowSide (root->getStringAttribute ("width"), root->hasAttribute ("width"), kDefaultWidth),
                                 windowSide (root->getStringAttribute ("height"), root->hasAttribute ("height"), kDefaultHeight));
}

// Clears everything read so far, so a refused layout never carries part of its images or controls;
// width and height are kept.
void CPlayerLayout::refuse (const juce::String& why)
{
    status = Status::parseError;
    error = why;
    website.clear();
    images.clear();
    controls.clear();
}

bool CPlayerLayout::readRoot (const juce::XmlElement& root, LayoutImages::ImageBudget& budget)
{
    width = windowSide (root.getStringAttribute ("width"), root.hasAttribute ("width"), kDefaultWidth);
    height = windowSide (root.getStringAttribute ("height"), root.hasAttribute ("height"), kDefaultHeight);
    website = root.getStringAttribute ("website");

    // What the controls paint together, each clipped to the window, before
    // anything is decoded or made: their paint is what a first show costs.
    const juce::Rectangle<int> window (width, height);
    int64_t paintedArea = 0;
    for (const auto* child : root.getChildIterator())
    {
        // Only control elements count toward the area, using the same case-insensitive names as
        // the final read.
        if (! kindForName (child->getTagName()))
            continue;
        const auto visible = window.getIntersection (controlBounds (*child));
        paintedArea += (int64_t) visible.getWidth() * visible.getHeight();
    }
    if (paintedArea > maxControlArea (width, height))
    {
        refuse ("controls covering " + juce::String (paintedArea) + " pixels of the window together, more than the "
                + juce::String (maxControlArea (width, height)) + " allowed (" + juce::String (kMaxControlAreaInWindows)
                + " times the window's area)");
        return false;
    }

    // Every image's bytes and declared size first: the pixels and decoding
    // work of all of them together are checked before any is decoded.
    struct EncodedImage
    {
        juce::String name;
        juce::MemoryBlock bytes;
        LayoutImages::DeclaredSize declared;
    };
    std::vector<EncodedImage> encoded;
    // Each entry is the running count of gathered images after one "images" element. The third
    // pass uses these counts to decode each element's images at its own place among the controls.
    std::vector<size_t> imagesAfterElement;   // per "images" element, in order
    for (const auto* child : root.getChildIterator())
    {
        if (! child->getTagName().equalsIgnoreCase ("images"))
            continue;
        for (const auto* imageElement : child->getChildIterator())
        {
            // Text between image elements is not an image and is skipped.
            if (imageElement->isTextElement())
                continue;
            auto bytes = LayoutImages::decodeBase64 (imageElement->getAllSubText());
            if (! bytes)
                continue;
            const auto declared = LayoutImages::readDeclaredSize (bytes->getData(), bytes->getSize());
            // An image whose bytes or declared size cannot be read is dropped silently and is not
            // charged to the budget.
            if (! declared || ! LayoutImages::isAcceptableSize (declared->width, declared->height))
                continue;   // decodes to no image
            // The budget adds up all images, together with whatever it already held, so the
            // refusal below covers their combined size before any decoding happens.
            budget.add (*declared, "image \"" + imageElement->getTagName() + "\"");
            encoded.push_back ({ imageElement->getTagName(), std::move (*bytes), *declared });
        }
        imagesAfterElement.push_back (encoded.size());
    }

    if (const auto why = budget.refusal(); why.isNotEmpty())
    {
        refuse (why);
        return false;
    }

    // `nextImage` walks `encoded` and `imagesElement` walks `imagesAfterElement`. Both advance
    // only on "images" elements, in the same order as the gathering pass.
    size_t nextImage = 0, imagesElement = 0;
    for (const auto* child : root.getChildIterator())
    {
        const auto& name = child->getTagName();
        // Text elements have an empty tag name, so this skips the text between elements.
        if (name.isEmpty())
            continue;   // text between elements

        if (name.equalsIgnoreCase ("images"))
        {
            for (const auto last = imagesAfterElement[imagesElement++]; nextImage < last; ++nextImage)
            {
                auto& e = encoded[nextImage];
                auto image = LayoutImages::decodeImageFile (e.bytes.getData(), e.bytes.getSize(), e.declared);
                // The encoded bytes are freed as soon as each image is decoded, so the encoded and
                // decoded forms of all images are never held at once.
                e.bytes.reset();
                // An image that fails to decode is dropped. The number comes from the element's
                // name, so "img" reads 0, as the header notes.
                if (image.isValid())
                    images.push_back ({ e.name, LayoutValues::readInteger (e.name), std::move (image) });
            }
        }
        else if (const auto kind = kindForName (name))
        {
            // Because images are appended in this same loop, `readControl` sees only the images
            // that come before this control in the document.
            controls.push_back (readControl (*child, *kind));
        }
    }
    return true;
}

LayoutControl CPlayerLayout::readControl (const juce::XmlElement& element, LayoutControlKind kind) const
{
    LayoutControl c;
    c.kind = kind;
    c.elementName = element.getTagName();
    // Controls are limited to images already read; `findImage` uses this count so that a later
    // image with the same number is never picked.
    c.imagesBefore = images.size();

    c.bounds = controlBounds (element);

    c.imageIndex = integerAttribute (element, "1", -1);

    // "20" gives id 20 and channel 16; "0" gives id 0 and channel 1. A value whose integer is
    // below zero keeps its text as the id and leaves the channel at 1.
    if (const auto* id = findAttribute (element, "2"))
    {
        const int number = LayoutValues::readInteger (*id);
        if (number >= 0)
        {
            c.controlId = number;
            c.midiChannel = juce::jlimit (1, 16, number);
        }
        else
        {
            c.controlId = *id;
        }
    }

    if (const auto* flag = findAttribute (element, "3"))
        c.optionFlag = LayoutValues::readBoolean (*flag);

    if (const auto* range = findNonEmptyAttribute (element, "4"))
        c.range = LayoutValues::readPair (*range);

    c.justification = integerAttribute (element, "5", 0);
    c.fontName = element.getStringAttribute ("6");

    if (const auto* fontHeight = findAttribute (element, "7"))
        c.fontHeight = (float) juce::jlimit (0.1, 10000.0, LayoutValues::readNumber (*fontHeight));

    c.text = element.getStringAttribute ("8");

    // "-1" is read as no mask, the same as a missing attribute, so `hasGroupMask` is false for
    // both.
    if (const auto* mask = findAttribute (element, "9"); mask != nullptr && *mask != "-1")
    {
        c.groupMaskText = *mask;
        c.groupMask = LayoutValues::readGroupMask (*mask);
    }

    if (const auto* note = findNonEmptyAttribute (element, "10"))
    {
        const int number = LayoutValues::readInteger (*note);
        // A note of "0" reads as 60. A missing or empty attribute leaves no note at all.
        c.noteNumber = number == 0 ? 60 : number;
    }

    c.frameCount = integerAttribute (element, "11", 0);

    // Each colour's attribute name is its id plus 100, written in decimal.
    for (const int id : kColourIds)
        if (const auto* colour = findNonEmptyAttribute (element, juce::String (id + 100).toRawUTF8()))
            c.colours.emplace_back (id, LayoutValues::readColour (*colour));

    return c;
}

juce::Image CPlayerLayout::findImage (int number, size_t visibleImages) const
{
    // Clamped to the list's size, so a count beyond the images read does no harm.
    const auto end = juce::jmin (visibleImages, images.size());
    for (size_t i = 0; i < end; ++i)
        if (images[i].number == number)
            return images[i].image;
    return {};
}

juce::Image CPlayerLayout::imageFor (const LayoutControl& control) const
{
    const auto own = [&] { return findImage (control.imageIndex, control.imagesBefore); };
    const auto orBuiltIn = [] (juce::Image image, juce::Image (*builtIn)())
    {
        return image.isValid() ? image : builtIn();
    };

    // With -1 as the number, a knob gives a null image and becomes a plain slider, and a button
    // becomes a text button. Faders, meters and vu controls fall back to their built-in image
    // whenever no earlier image matches.
    switch (control.kind)
    {
        case LayoutControlKind::knob:
            return control.imageIndex == -1 ? juce::Image() : own();
        case LayoutControlKind::button:
            return control.imageIndex == -1 ? juce::Image() : orBuiltIn (own(), LayoutImages::builtInButton);
        case LayoutControlKind::fader:
            return orBuiltIn (own(), LayoutImages::builtInFaderThumb);
        case LayoutControlKind::meter:
            return orBuiltIn (own(), LayoutImages::builtInMeter);
        case LayoutControlKind::vu:
            return orBuiltIn (own(), LayoutImages::builtInVUStrip);
        case LayoutControlKind::label:
        case LayoutControlKind::keyboard:
        case LayoutControlKind::combo:
            break;
    }
    // Labels, keyboards and combos draw no layout image.
    return {};
}
