#pragma once
// The player layout read once into records: the window's size and website,
// the images of its "images" elements in document order, and one record per
// control element with every attribute already in its value format, its
// defaults and clamps applied. The player window builds its controls from
// these records and never looks at the text again.

#include "editor/player/CPlayerLayoutShape.h"
#include "editor/player/LayoutImages.h"
#include "editor/player/LayoutValues.h"

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

enum class LayoutControlKind { label, keyboard, knob, combo, button, fader, meter, vu };

/** One image of an "images" element. */
struct LayoutImage
{
    juce::String name;      // the image element's name, e.g. "0"
    int number = 0;         // the integer of the name ("img" is 0)
    juce::Image image;
};

/** One control element, in document order. */
struct LayoutControl
{
    LayoutControlKind kind = LayoutControlKind::label;
    juce::String elementName;

    /** x, y, width, height (defaults 0, 0, 50, 50); sizes never negative. */
    juce::Rectangle<int> bounds;

    /** "1": the number of a layout image, -1 when missing. */
    int imageIndex = -1;

    /** "2": void when missing, an int when its integer is 0 or more, else the
        attribute's text (a text id). */
    juce::var controlId;

    /** The channel a keyboard plays on: "2" clamped to 1..16; 1 when missing
        or negative. */
    int midiChannel = 1;

    /** "3". */
    bool optionFlag = false;

    /** "4" as written; nothing when missing or empty. */
    std::optional<LayoutValues::Pair> range;

    /** "5": juce::Justification flags. */
    int justification = 0;

    /** "6"; empty means the default typeface. */
    juce::String fontName;

    /** "7", clamped to 0.1..10000. */
    float fontHeight = 12.0f;

    /** "8". */
    juce::String text;

    /** "9" as written; empty when missing or "-1". */
    juce::String groupMaskText;

    /** "9" parsed once: bit i selects group i; zero when there is no mask. */
    juce::BigInteger groupMask;

    /** "10": the note of a note button (0 reads 60); nothing when missing or empty. */
    std::optional<int> noteNumber;

    /** "11": frames of a strip, 0 when missing. */
    int frameCount = 0;

    /** The colour attributes present and not empty, as (colour id, colour)
        in the order of CPlayerLayout::kColourIds. */
    std::vector<std::pair<int, juce::Colour>> colours;

    /** How many layout images come before this control in the document:
        the only ones it can use. */
    size_t imagesBefore = 0;

    bool hasGroupMask() const noexcept { return groupMaskText.isNotEmpty(); }

    /** Keyboard keys from "4": each clamped to 0..127, low never above high. */
    std::optional<LayoutValues::Pair> keyRange() const noexcept;
};

class CPlayerLayout
{
public:
    enum class Status { ok, parseError, noPlayerNode };

    static constexpr int kDefaultWidth = 600;
    static constexpr int kDefaultHeight = 250;
    /** Windows are never made wider or taller than this (an 8K screen). */
    static constexpr int kMaxWindowSide = 8192;
    /** Control positions and sizes are held within this, so their sums stay in range. */
    static constexpr int kMaxControlExtent = 65536;
    static constexpr int kDefaultControlSize = 50;
    /** Deeper documents are refused before the recursive parser sees them. */
    static constexpr int kMaxNestingDepth = 256;
    // Limits no real player reaches; a layout beyond any of them is refused
    // before it is parsed, so neither the parse nor the window's build can
    // take the memory or the time a hostile file asks for.
    /** Controls among the root's children. */
    static constexpr int kMaxControls = 1000;
    /** Elements of the whole document, images and ignored ones included. */
    static constexpr int kMaxElements = 20000;
    static constexpr int kMaxAttributes = 100000;
    /** Attributes of one element: a control has a few dozen at most. */
    static constexpr int kMaxAttributesPerElement = 256;
    /** Different element and attribute names in the whole document: a real
        player uses a few hundred at most (image numbers included). */
    static constexpr int kMaxNames = 1024;
    /** Characters of one attribute value: a label's text, a font name, a website. */
    static constexpr int kMaxTextLength = 1024;
    /** Characters of text between and inside elements, the images' data aside
        (the framework's parser takes its time over every character of it). */
    static constexpr int kMaxLooseText = 64 * 1024;
    /** What the controls may cover together, each clipped to the window, in
        windows: the time of a paint follows the area painted. A window
        smaller than a screen counts as a screen, so many small controls
        stacked in a small window still fit. */
    static constexpr int kMaxControlAreaInWindows = 4;
    static constexpr int64_t kMinControlAreaWindow = 1920 * 1080;
    /** The pixels all controls may cover together in a window of this size. */
    static int64_t maxControlArea (int windowWidth, int windowHeight) noexcept;
    /** The bytes of a layout the window's size is read from: its root
        element has to start within them. */
    static constexpr size_t kMaxRootBytes = 64 * 1024;
    /** The limits above, as the text's measure takes them. */
    static LayoutTextLimits textLimits() noexcept;

    /** The colour ids tried on every control, in this order; attribute name = id + 100. */
    static constexpr int kColourIds[15] = {
        0x1001312, 0x1001311, 0x1000100, 0x1000101, 0x1000281,
        0x1005000, 0x1005001, 0x1005003, 0x1005004, 0x1005002,
        0x1000a00, 0x1000c00, 0x1000d00, 0x1000e00, 0x1000b00,
    };

    /** Reads layout text whose bytes are each one ISO 8859-1 character.
        Keeps no state between calls. The layout's images count in `budget`
        after what it holds already (the instrument's picture), and the
        layout is refused when they pass it. */
    // Threads: any but audio
    static CPlayerLayout read (const std::string& layoutBytes, LayoutImages::ImageBudget budget = {});
    // Threads: any but audio
    static CPlayerLayout read (const char* data, size_t size, LayoutImages::ImageBudget budget = {});
    /** The built-in layout a new engine holds. */
    // Threads: any but audio
    static CPlayerLayout readDefault();

    /** The window's size from the root element's start tag alone, read from
        at most the first kMaxRootBytes of the text; nothing when that tag is
        not a readable "player" within them. Parses nothing else and decodes
        no image, so it costs the same for any layout. */
    // Threads: any but audio
    static std::optional<juce::Rectangle<int>> readWindowSize (const char* data, size_t size);

    Status getStatus() const noexcept { return status; }
    bool isValid() const noexcept { return status == Status::ok; }
    /** The parser's text for parseError, "No Player Node found" for noPlayerNode. */
    const juce::String& getError() const noexcept { return error; }

    int getWidth() const noexcept { return width; }
    int getHeight() const noexcept { return height; }
    const juce::String& getWebsite() const noexcept { return website; }

    const std::vector<LayoutImage>& getImages() const noexcept { return images; }
    const std::vector<LayoutControl>& getControls() const noexcept { return controls; }

    /** The first of the first `visibleImages` layout images whose number is
        `number`, or a null image. */
    juce::Image findImage (int number, size_t visibleImages) const;

    /** The image the control shows: a knob's strip (null for a plain slider
        or a number no image has), an image button's two halves (the built-in
        button when no image has the number; null for a text button), a
        fader's thumb, a meter's image or a vu's strip (each the built-in one
        when no image has the number); null for other kinds. */
    juce::Image imageFor (const LayoutControl& control) const;

    /** The element kind for a name compared without case; nothing for
        other names. */
    static std::optional<LayoutControlKind> kindForName (const juce::String& elementName) noexcept;

private:
    /** Fails, with the reason in `error`, when the images are over budget. */
    bool readRoot (const juce::XmlElement& root, LayoutImages::ImageBudget& budget);
    void refuse (const juce::String& why);
    LayoutControl readControl (const juce::XmlElement& element, LayoutControlKind kind) const;

    Status status = Status::parseError;
    juce::String error;
    int width = 0, height = 0;
    juce::String website;
    std::vector<LayoutImage> images;
    std::vector<LayoutControl> controls;
};
