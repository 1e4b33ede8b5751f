// libFuzzer target: player layout texts read into records, the player
// window built from them (headless, its message box replaced) and painted,
// and the same bytes decoded as an image file. No crash, no hang, no
// allocation beyond the limits, and the records keep their promises: a
// window size within bounds, controls of no negative size, ordered key
// ranges, images of acceptable sizes that only later controls can see; the
// window takes the layout's size, or tells of a refused layout once and
// holds no controls.
//
// A layout that passes is also parsed by the framework directly: its tree
// is never deeper, and never has more elements, than the measure of its text
// said, which is what keeps the parser's recursion and memory bounded. Its
// cost is bounded too (a slow input is the fuzzer's timeout): its controls
// paint no more than their share of the window, and the size read from its
// root alone is the size the whole layout gives.
//
// `--write-seeds DIR` writes the default layout, a layout that uses every
// element kind with embedded PNG, JPEG and GIF images, and hostile shapes:
// closing marks hidden in attribute values, comments, CDATA, processing
// instructions, the DOCTYPE and entity names, each just within and beyond
// the nesting limit; controls, elements, attribute text and text outside
// the images at their limits and one beyond; images over their budget together; pictures
// whose decoding costs far more than their pixels (JPEG scans, a PNG stream
// beyond its rows, GIF clear codes); a character reference cut off by the end;
// a DOCTYPE of parameter entities, an image's text under nested elements, and
// controls painting the window many times over.

#include "tools/fuzz/FuzzSeeds.h"
#include "editor/player/CPlayerGUI.h"
#include "editor/player/CPlayerLayout.h"
#include "editor/player/CPlayerLayoutShape.h"
#include "editor/player/LayoutImages.h"
#include "engine/MInstrument.h"
#include "resources/engine/DefaultPlayerLayout.h"
#include "tests/support/HostilePictures.h"
#include "tests/support/JpegClaiming.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace
{
void check (bool condition, const char* what)
{
    if (! condition)
    {
        std::fprintf (stderr, "broken promise: %s\n", what);
        std::abort();
    }
}

std::string base64 (const juce::Image& image, juce::ImageFileFormat& format)
{
    juce::MemoryOutputStream out;
    format.writeImageToStream (image, out);
    return out.getMemoryBlock().toBase64Encoding().toStdString();
}

std::string everyKindLayout()
{
    juce::Image strip (juce::Image::ARGB, 8, 32, true);
    strip.clear ({ 0, 0, 8, 16 }, juce::Colours::red);
    juce::Image rgb (juce::Image::RGB, 6, 3, true);
    juce::PNGImageFormat png;
    juce::JPEGImageFormat jpeg;
    // The one-pixel GIF, written by hand: the framework writes no GIFs.
    const unsigned char gif[] = { 'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0xff, 0xff, 0xff, 0, 0, 0,
                                  '!', 0xf9, 4, 1, 0, 0, 0, 0, ',', 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 'D', 1, 0, ';' };
    const auto gifText = juce::MemoryBlock (gif, sizeof (gif)).toBase64Encoding().toStdString();

    return "<?xml version=\"1.0\"?>\n<player width=\"320\" height=\"200\" website=\"https://example.com\">\n"
           "<knob 1=\"0\" x=\"1\" y=\"2\"/>\n"
           "<images><0>" + base64 (strip, png) + "</0><1>" + base64 (rgb, jpeg) + "</1><img>" + gifText + "</img></images>\n"
           "<label 2=\"1\" 5=\"36\" 6=\"DejaVu Sans\" 7=\"14\" 8=\"caf\xe9\" 16777957=\"ffffffff\"/>\n"
           "<keyboard 2=\"3\" 3=\"yes\" 4=\"36,95\" 16797796=\"#FFFFFFFF\"/>\n"
           "<KNOB 1=\"0\" 2=\"101\" 9=\"5\" 11=\"2\"/><combo 2=\"1\" 16779876=\"ff000000\"/>\n"
           "<button 1=\"1\" 2=\"12\" 3=\"t\" 8=\"Go\" 10=\"C4\"/><button 2=\"-1 text\"/>\n"
           "<fader 1=\"2\" 3=\"1\"/><meter 2=\"1\" 3=\"1\"/><vu 1=\"7\" 4=\"-40,6\" 11=\"60\"/>\n"
           "</player>\n";
}

std::string repeated (const std::string& part, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += part;
    return text;
}

void writeSeeds (const char* folder)
{
    const auto write = [folder] (const std::string& name, const std::string& text)
    {
        std::ofstream (std::string (folder) + "/" + name + ".xml", std::ios::binary) << text;
    };
    write ("default", defaultPlayerLayout);
    write ("every_kind", everyKindLayout());

    // Nesting with the closing marks hidden where the parser does not see them.
    const struct
    {
        const char* name;
        std::string before, open, close;
    } shapes[] = {
        { "nest_attribute_double", "", "<a b=\"/>\">", "</a>" },
        { "nest_attribute_single", "", "<a b='/>'>", "</a>" },
        { "nest_attribute_close_tag", "", "<a b=\"</a>\">", "</a>" },
        { "nest_comment", "", "<a><!-- </a> -->", "</a>" },
        { "nest_comment_in_tag", "", "<a <!-- /> -->>", "</a>" },
        { "nest_cdata", "", "<a><![CDATA[</a>]]>", "</a>" },
        { "nest_pi_in_tag", "", "<a <?x /> ?>>", "</a>" },
        { "nest_doctype", "<!DOCTYPE player [</a></a></a></a>]>", "<a>", "</a>" },
    };
    const int levels[] = { CPlayerLayout::kMaxNestingDepth - 1, CPlayerLayout::kMaxNestingDepth + 1 };
    for (const auto& shape : shapes)
        for (const int n : levels)
            write (std::string (shape.name) + "_" + std::to_string (n),
                   shape.before + "<player>" + repeated (shape.open, n) + "<label/>" + repeated (shape.close, n) + "</player>");
    for (const int n : levels)
        write ("nest_entity_name_" + std::to_string (n),
               "<player>&" + repeated ("<a b=\"/>\">", n) + repeated ("</a>", n) + ";</player>");

    // Counts and lengths at their limits and one beyond.
    for (const int extra : { 0, 1 })
    {
        const auto suffix = extra == 0 ? "_at_limit" : "_over_limit";
        write (std::string ("controls") + suffix,
               "<player>" + repeated ("<label/>", CPlayerLayout::kMaxControls + extra) + "</player>");
        write (std::string ("elements") + suffix,
               "<player>" + repeated ("<x/>", CPlayerLayout::kMaxElements - 1 + extra) + "</player>");
        write (std::string ("loose_text") + suffix,
               "<player><label/>" + std::string ((size_t) (CPlayerLayout::kMaxLooseText + extra), 'x') + "</player>");
        write (std::string ("label_text") + suffix,
               "<player><label 8=\"" + std::string ((size_t) (CPlayerLayout::kMaxTextLength + extra), 'x') + "\"/></player>");
    }
    write ("controls_in_entity", "<player>&" + repeated ("<knob/>", CPlayerLayout::kMaxControls + 1) + ";</player>");

    // Forty images of 32 megapixels each: over the budget together.
    std::string images = "<player><images>";
    for (int i = 0; i < 40; ++i)
        images += "<" + std::to_string (i) + ">" + qtx::test::jpegClaiming (32768, 1024).toBase64Encoding().toStdString() + "</" + std::to_string (i) + ">";
    write ("images_over_budget", images + "</images><knob 1=\"0\"/></player>");

    // Pictures whose decoding costs far more than their pixels, just within
    // the budget of work and beyond it; each also as the file alone.
    const auto costly = [&write] (const std::string& name, const juce::MemoryBlock& picture)
    {
        write (name, "<player><images><0>" + picture.toBase64Encoding().toStdString() + "</0></images><knob 1=\"0\"/></player>");
        write (name + "_file", std::string (static_cast<const char*> (picture.getData()), picture.getSize()));
    };
    costly ("jpeg_scans_at_budget", qtx::test::progressiveJpegWithEmptyScans (32768, 1024, 32));
    costly ("jpeg_scans_over_budget", qtx::test::progressiveJpegWithEmptyScans (32768, 1024, 33));
    costly ("png_long_stream", qtx::test::pngWithLongStream (1, 1, 64 << 20));
    costly ("gif_clear_every_pixel", qtx::test::gifWithClearBeforeEveryPixel (512, 512));

    write ("reference_cut_off", "<player><label 8=\"&#x4");

    // What costs more than its shape: entities the parser would expand, text
    // it would copy per level, area the controls would paint.
    write ("doctype_parameter_entities", "<!DOCTYPE player [" + repeated (" %a;", 2000) + "]><player><label 8=\"&x;\"/></player>");
    write ("image_text_nested", "<player><images><0>" + repeated ("<a>iVBO", 250) + repeated ("</a>", 250)
                                    + "</0></images><knob 1=\"0\"/></player>");
    write ("controls_painting_the_window", "<player width=\"64\" height=\"64\">"
                                               + repeated ("<button width=\"8192\" height=\"8192\"/>", 1000) + "</player>");
}

// The framework, an engine whose identity carries the layout, and the window
// on it, made once: a window is rebuilt by each input as a load rebuilds it.
struct PlayerWindow
{
    PlayerWindow()
    {
        // A small instrument picture: without one, every build decodes the
        // large built-in background, which would take most of the time.
        juce::Image picture (juce::Image::RGB, 16, 16, true);
        juce::MemoryOutputStream png;
        juce::PNGImageFormat().writeImageToStream (picture, png);
        const auto* bytes = static_cast<const uint8_t*> (png.getData());
        engine.image.assign (bytes, bytes + png.getDataSize());
        window.showMessageBox = [this] (const juce::String&, const juce::String&) { ++messages; };
    }

    int controlCount() const
    {
        return window.keyboards.size() + window.labels.size() + window.knobs.size() + window.combos.size()
               + window.buttons.size() + window.faders.size() + window.meters.size();
    }

    juce::ScopedJuceInitialiser_GUI framework;
    MInstrument engine;
    juce::MidiKeyboardState keyboardState;
    CPlayerGUI window { &engine, keyboardState, nullptr };
    juce::Image canvas { juce::Image::ARGB, 128, 128, true };
    int messages = 0;
};

PlayerWindow& playerWindow()
{
    static PlayerWindow* p = new PlayerWindow();   // lives until the process ends
    return *p;
}

/** Levels and elements of a parsed tree, text elements left out. */
void measureTree (const juce::XmlElement& element, int level, int& deepest, int& elements)
{
    deepest = std::max (deepest, level);
    ++elements;
    for (const auto* child : element.getChildIterator())
        if (! child->isTextElement())
            measureTree (*child, level + 1, deepest, elements);
}

/** The framework's own parse of a layout the reader accepted: never deeper
    and never larger than the text's measure. */
void checkParsedTree (const uint8_t* data, size_t size)
{
    const auto limits = CPlayerLayout::textLimits();
    const auto shape = measureLayoutText (reinterpret_cast<const char*> (data), size, limits);
    check (shape.verdict == LayoutTextShape::Verdict::withinLimits, "an accepted layout is within its limits");

    std::vector<juce::juce_wchar> wide;
    for (size_t i = 0; i < size && data[i] != 0; ++i)
        wide.push_back (data[i]);
    wide.push_back (0);
    juce::XmlDocument document (juce::String (juce::CharPointer_UTF32 (wide.data())));
    const auto root = document.getDocumentElement();
    check (root != nullptr, "an accepted layout parses");
    int deepest = 0, elements = 0;
    measureTree (*root, 1, deepest, elements);
    check (deepest <= shape.deepest, "the tree is no deeper than measured");
    check (elements <= shape.elements, "the tree has no more elements than measured");
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv)
{
    writeSeedsIfAsked (argc, argv, writeSeeds);
    playerWindow();
    return 0;
}


extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // Read as the window reads it: after its instrument's picture, which
    // counts first in the same budget.
    auto& player = playerWindow();
    LayoutImages::ImageBudget pictureFirst;
    (void) LayoutImages::decodeBackground (player.engine.image.data(), player.engine.image.size(), pictureFirst);
    const auto layout = CPlayerLayout::read (reinterpret_cast<const char*> (data), size, pictureFirst);
    if (layout.isValid())
    {
        checkParsedTree (data, size);
        check (layout.getControls().size() <= (size_t) CPlayerLayout::kMaxControls, "controls within the limit");
        int64_t pixels = 0;
        for (const auto& image : layout.getImages())
            pixels += (int64_t) image.image.getWidth() * image.image.getHeight();
        check (pixels <= LayoutImages::kMaxLayoutPixels, "images within their budget together");
        check (layout.getWidth() >= 1 && layout.getWidth() <= CPlayerLayout::kMaxWindowSide, "window width");
        check (layout.getHeight() >= 1 && layout.getHeight() <= CPlayerLayout::kMaxWindowSide, "window height");

        for (const auto& image : layout.getImages())
            check (image.image.isValid() && LayoutImages::isAcceptableSize (image.image.getWidth(), image.image.getHeight()),
                   "layout image size");

        const juce::Rectangle<int> window (layout.getWidth(), layout.getHeight());
        int64_t painted = 0;
        for (const auto& control : layout.getControls())
        {
            const auto visible = window.getIntersection (control.bounds);
            painted += (int64_t) visible.getWidth() * visible.getHeight();
        }
        check (painted <= CPlayerLayout::maxControlArea (layout.getWidth(), layout.getHeight()),
               "controls paint no more than their share of the window");
        if (const auto rootSize = CPlayerLayout::readWindowSize (reinterpret_cast<const char*> (data), size))
            check (*rootSize == window, "the root alone gives the layout's size");

        for (const auto& control : layout.getControls())
        {
            check (control.bounds.getWidth() >= 0 && control.bounds.getHeight() >= 0, "control size");
            check (control.imagesBefore <= layout.getImages().size(), "images before a control");
            check (control.fontHeight >= 0.1f && control.fontHeight <= 10000.0f, "font height");
            check (control.midiChannel >= 1 && control.midiChannel <= 16, "keyboard channel");
            if (const auto keys = control.keyRange())
                check (keys->low >= 0 && keys->low <= keys->high && keys->high <= 127, "key range");
            (void) layout.findImage (control.imageIndex, control.imagesBefore);
        }
    }
    else
    {
        check (layout.getControls().empty() && layout.getImages().empty(), "a refused layout holds nothing");
    }

    player.engine.layoutXml.assign (reinterpret_cast<const char*> (data), size);
    player.engine.publishIdentity();
    const int messagesBefore = player.messages;
    player.window.buildFromLayout();
    if (layout.isValid())
    {
        check (player.window.getWidth() == layout.getWidth() && player.window.getHeight() == layout.getHeight(),
               "window size");
        check (player.messages == messagesBefore, "no message for a sound layout");
        check (player.controlCount() <= (int) layout.getControls().size(), "one control per record at most");
        // The top left of the window, its controls included, painted.
        juce::Graphics g (player.canvas);
        player.window.paintEntireComponent (g, false);
    }
    else
    {
        check (player.messages == messagesBefore + 1, "one message for a refused layout");
        check (player.controlCount() == 0, "no controls from a refused layout");
    }

    // The bytes as the instrument's picture: what decoding would cost is
    // counted first, and a picture over the budget is not decoded.
    LayoutImages::ImageBudget budget;
    const auto image = LayoutImages::decodeBackground (data, size, budget);
    check (budget.getDecodeWork() <= LayoutImages::kMaxLayoutDecodeWork || ! image.isValid(), "picture within the budget");
    if (image.isValid())
        check (LayoutImages::isAcceptableSize (image.getWidth(), image.getHeight()), "decoded image size");

    return 0;
}
