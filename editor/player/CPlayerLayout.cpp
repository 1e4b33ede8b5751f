#include "editor/player/CPlayerLayout.h"

#include "editor/player/LayoutImages.h"
#include "resources/engine/DefaultPlayerLayout.h"

#include <cstring>

namespace
{
const char* const kKindNames[] = { "label", "keyboard", "knob", "combo", "button", "fader", "meter", "vu" };

/** The attribute's text when the element has it (names compared exactly). */
const juce::String* findAttribute (const juce::XmlElement& element, const char* name)
{
    return element.hasAttribute (name) ? &element.getStringAttribute (name) : nullptr;
}

const juce::String* findNonEmptyAttribute (const juce::XmlElement& element, const char* name)
{
    const auto* value = findAttribute (element, name);
    return value != nullptr && value->isNotEmpty() ? value : nullptr;
}

int integerAttribute (const juce::XmlElement& element, const char* name, int missing)
{
    const auto* value = findAttribute (element, name);
    return value != nullptr ? LayoutValues::readInteger (*value) : missing;
}

/** Each byte one ISO 8859-1 character, up to the first NUL. */
juce::String widenLatin1 (const char* data, size_t size)
{
    std::string utf8;
    utf8.reserve (size + size / 8);
    for (size_t i = 0; i < size; ++i)
    {
        const auto byte = (unsigned char) data[i];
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

/** A generous estimate of how deeply the document's elements nest: every
    '<' that starts a name opens, "</" and "/>" close. The framework's parser
    recurses once per level, so a deep document would exhaust the stack. */
int estimatedNestingDepth (const juce::String& text)
{
    int depth = 0, deepest = 0;
    juce::juce_wchar previous = 0;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (previous == '<')
        {
            if (c == '/')
                --depth;
            else if (c != '!' && c != '?' && ! juce::CharacterFunctions::isWhitespace (c))
                deepest = juce::jmax (deepest, ++depth);
        }
        else if (previous == '/' && c == '>')
        {
            --depth;
        }
        previous = c;
    }
    return deepest;
}
bool hasProcessingInstructionAfterDeclaration (const juce::String& text)
{
    int searchFrom = (int) (text.getCharPointer().findEndOfWhitespace() - text.getCharPointer());
    if (text.substring (searchFrom, searchFrom + 5) == "<?xml")
    {
        const int end = text.indexOf (searchFrom, "?>");
        if (end < 0)
            return false;   // the parser reports the malformed declaration
        searchFrom = end + 2;
    }
    return text.indexOf (searchFrom, "<?") >= 0;
}
} // namespace

std::optional<LayoutValues::Pair> LayoutControl::keyRange() const noexcept
{
    if (! range)
        return {};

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
    return {};
}

CPlayerLayout CPlayerLayout::read (const std::string& layoutBytes)
{
    return read (layoutBytes.data(), layoutBytes.size());
}

CPlayerLayout CPlayerLayout::readDefault()
{
    return read (defaultPlayerLayout, std::strlen (defaultPlayerLayout));
}

CPlayerLayout CPlayerLayout::read (const char* data, size_t size)
{
    CPlayerLayout layout;
    const auto text = widenLatin1 (data, data != nullptr ? size : 0);

    if (estimatedNestingDepth (text) > kMaxNestingDepth)
    {
        layout.error = "elements nested too deeply";
        return layout;
    }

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

    juce::XmlDocument document (text);
    const auto root = document.getDocumentElement();
    if (root == nullptr)
    {
        layout.error = document.getLastParseError();
        return layout;
    }

    if (! root->getTagName().equalsIgnoreCase ("player"))
    {
        layout.status = Status::noPlayerNode;
        layout.error = "No Player Node found";
        return layout;
    }

    layout.status = Status::ok;
    layout.readRoot (*root);
    return layout;
}

void CPlayerLayout::readRoot (const juce::XmlElement& root)
{
    // A window needs a size: none, zero or negative takes the default, and
    // no layout makes one larger than a screen.
    const auto side = [&root] (const char* name, int fallback)
    {
        const int value = integerAttribute (root, name, fallback);
        return value < 1 ? fallback : juce::jmin (value, kMaxWindowSide);
    };
    width = side ("width", kDefaultWidth);
    height = side ("height", kDefaultHeight);
    website = root.getStringAttribute ("website");

    for (const auto* child : root.getChildIterator())
    {
        const auto& name = child->getTagName();
        if (name.isEmpty())
            continue;   // text between elements

        if (name.equalsIgnoreCase ("images"))
            readImages (*child);
        else if (const auto kind = kindForName (name))
            controls.push_back (readControl (*child, *kind));
    }
}

void CPlayerLayout::readImages (const juce::XmlElement& imagesElement)
{
    for (const auto* child : imagesElement.getChildIterator())
    {
        if (child->isTextElement())
            continue;

        auto image = LayoutImages::decodeLayoutImage (child->getAllSubText());
        if (! image.isValid())
            continue;

        const auto& name = child->getTagName();
        images.push_back ({ name, LayoutValues::readInteger (name), std::move (image) });
    }
}

LayoutControl CPlayerLayout::readControl (const juce::XmlElement& element, LayoutControlKind kind) const
{
    LayoutControl c;
    c.kind = kind;
    c.elementName = element.getTagName();
    c.imagesBefore = images.size();

    // Positions and sizes stay small enough that their sums cannot overflow.
    const auto position = [&element] (const char* name)
    {
        return juce::jlimit (-kMaxControlExtent, kMaxControlExtent, integerAttribute (element, name, 0));
    };
    const auto extent = [&element] (const char* name)
    {
        return juce::jlimit (0, kMaxControlExtent, integerAttribute (element, name, kDefaultControlSize));
    };
    c.bounds = { position ("x"), position ("y"), extent ("width"), extent ("height") };

    c.imageIndex = integerAttribute (element, "1", -1);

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

    if (const auto* mask = findAttribute (element, "9"); mask != nullptr && *mask != "-1")
    {
        c.groupMaskText = *mask;
        c.groupMask = LayoutValues::readGroupMask (*mask);
    }

    if (const auto* note = findNonEmptyAttribute (element, "10"))
    {
        const int number = LayoutValues::readInteger (*note);
        c.noteNumber = number == 0 ? 60 : number;
    }

    c.frameCount = integerAttribute (element, "11", 0);

    for (const int id : kColourIds)
        if (const auto* colour = findNonEmptyAttribute (element, juce::String (id + 100).toRawUTF8()))
            c.colours.emplace_back (id, LayoutValues::readColour (*colour));

    return c;
}

juce::Image CPlayerLayout::findImage (int number, size_t visibleImages) const
{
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
    return {};
}
