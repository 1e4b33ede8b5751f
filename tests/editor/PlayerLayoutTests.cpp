// The player layout read into records: the root, its size, the images and
// the control elements with their numbered attributes, and the built-in
// default layout.

#include "editor/player/CPlayerLayout.h"
#include "editor/player/CPlayerLayoutShape.h"
#include "editor/player/LayoutImages.h"
#include "tests/support/JpegClaiming.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

namespace
{
// Every test reads through this or readControls, so the status, error text, controls and images
// checked below all come from CPlayerLayout::read on one string.
CPlayerLayout readText (const std::string& text)
{
    return CPlayerLayout::read (text);
}

/** A layout of the given children on a 400 x 300 root. */
CPlayerLayout readControls (const std::string& children)
{
    // The root's width and height are set explicitly, so what a test sees of its child never
    // depends on the default window size. The root itself also counts among the elements and names
    // that are limited later.
    return readText ("<player width=\"400\" height=\"300\">" + children + "</player>");
}

/** The one control of a layout that holds just it. */
LayoutControl readOne (const std::string& element)
{
    const auto layout = readControls (element);
    // These checks record a failure without stopping, so readOne still returns. When nothing was
    // read it returns a default LayoutControl, which keeps the caller from indexing an empty
    // vector and lets its own field checks fail.
    EXPECT_TRUE (layout.isValid()) << layout.getError();
    EXPECT_EQ (layout.getControls().size(), 1u) << element;
    return layout.getControls().empty() ? LayoutControl() : layout.getControls().front();
}

std::string imageElement (const std::string& name, int width, int height)
{
    // Builds image data that a decoder accepts: a cleared ARGB image of the given size, painted
    // green, written as PNG and base64-encoded as the element's text. The name becomes the tag,
    // which the layout reads as the image number.
    juce::Image image (juce::Image::ARGB, width, height, true);
    image.clear (image.getBounds(), juce::Colours::green);
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    return "<" + name + ">" + out.getMemoryBlock().toBase64Encoding().toStdString() + "</" + name + ">";
}
} // namespace

TEST (PlayerLayout, DefaultLayoutReadsAsItsTwelveControls)
{
    // readDefault parses the built-in layout text. The values below pin its root size, each
    // control's kind, bounds and id, and its image fallbacks, so any edit to that text shows up
    // here.
    const auto layout = CPlayerLayout::readDefault();
    ASSERT_TRUE (layout.isValid()) << layout.getError();
    EXPECT_EQ (layout.getWidth(), 593);
    EXPECT_EQ (layout.getHeight(), 242);
    EXPECT_TRUE (layout.getWebsite().isEmpty());
    EXPECT_TRUE (layout.getImages().empty());

    using K = LayoutControlKind;
    // One row per control in document order. An id of -1 means the control has no id attribute,
    // and it is checked as a void var rather than as a number.
    const struct { K kind; int x, y, w, h; int id; } expected[] = {
        { K::label, 173, 62, 286, 21, 1 },  { K::label, 149, 82, 317, 23, 2 },
        { K::keyboard, 9, 180, 574, 60, -1 },
        { K::knob, 75, 123, 40, 40, 101 },  { K::knob, 148, 124, 40, 40, 102 }, { K::knob, 222, 123, 40, 40, 103 },
        { K::knob, 309, 124, 40, 40, 104 }, { K::knob, 393, 124, 40, 40, 2 },   { K::knob, 477, 124, 40, 40, 3 },
        { K::button, 471, 82, 24, 22, 9 },
        { K::meter, 479, 67, 2, 14, 1 },    { K::meter, 485, 67, 2, 14, 2 },
    };
    const auto& controls = layout.getControls();
    // An assertion rather than an expectation: the loop reads expected at each control's index, so
    // a count mismatch must end the test before it reads past the array.
    ASSERT_EQ (controls.size(), std::size (expected));
    for (size_t i = 0; i < controls.size(); ++i)
    {
        const auto& c = controls[i];
        const auto& e = expected[i];
        EXPECT_EQ (c.kind, e.kind) << i;
        EXPECT_EQ (c.bounds, juce::Rectangle<int> (e.x, e.y, e.w, e.h)) << i;
        if (e.id < 0)
            EXPECT_TRUE (c.controlId.isVoid()) << i;
        else
            EXPECT_EQ (c.controlId, juce::var (e.id)) << i;
        // None of the built-in controls has a group mask. With no layout images, imagesBefore is 0
        // for each.
        EXPECT_FALSE (c.hasGroupMask()) << i;
        EXPECT_EQ (c.imagesBefore, 0u) << i;
    }

    // The labels: white text, no text of their own.
    for (size_t i = 0; i < 2; ++i)
    {
        EXPECT_TRUE (controls[i].text.isEmpty());
        ASSERT_EQ (controls[i].colours.size(), 1u);
        EXPECT_EQ (controls[i].colours[0].first, 0x1000281);
        EXPECT_EQ (controls[i].colours[0].second, juce::Colours::white);
        // With no font-height attribute the label takes the default of 12, as in the font table of
        // NumberedAttributesReadInTheirFormats.
        EXPECT_FLOAT_EQ (controls[i].fontHeight, 12.0f);
    }

    // The keyboard: keys 36 to 95 on channel 1, no note names.
    const auto& keyboard = controls[2];
    ASSERT_TRUE (keyboard.keyRange().has_value());
    // keyRange gives the lowest and highest key as a pair. Channel 1 follows from the keyboard
    // having no id, by the rules in ControlIdsAndKeyboardChannels.
    EXPECT_EQ (*keyboard.keyRange(), (LayoutValues::Pair { 36, 95 }));
    EXPECT_EQ (keyboard.midiChannel, 1);
    EXPECT_FALSE (keyboard.optionFlag);

    // Six plain rotary sliders with the outline and fill colours.
    for (size_t i = 3; i < 9; ++i)
    {
        EXPECT_EQ (controls[i].imageIndex, -1) << i;
        // An imageIndex of -1 means there is no image attribute, and imageFor then returns an
        // invalid image. The knobs therefore get no picture, unlike the meters below, which fall
        // back to a built-in one.
        EXPECT_FALSE (layout.imageFor (controls[i]).isValid()) << i;
        ASSERT_EQ (controls[i].colours.size(), 2u) << i;
        EXPECT_EQ (controls[i].colours[0], std::make_pair (0x1001312, juce::Colour (0x66dfc4c4))) << i;
        EXPECT_EQ (controls[i].colours[1], std::make_pair (0x1001311, juce::Colour (0x7fdadadc))) << i;
    }

    // The panic button names image 0, which no layout image has: the built-in button.
    EXPECT_EQ (controls[9].imageIndex, 0);
    // imageFor falls back to a built-in 34 x 17 button picture when no layout image has the
    // requested number. Index 7 does the same in ImagesAreNumberedAndSeenOnlyByLaterControls.
    EXPECT_EQ (layout.imageFor (controls[9]).getBounds(), juce::Rectangle<int> (0, 0, 34, 17));

    // Two meters on the built-in 2 x 14 meter image.
    for (size_t i = 10; i < 12; ++i)
    {
        EXPECT_EQ (controls[i].imageIndex, -1);
        // Meters get the built-in 2 x 14 image even without an index, where the knobs above get
        // none.
        EXPECT_EQ (layout.imageFor (controls[i]).getBounds(), juce::Rectangle<int> (0, 0, 2, 14));
    }
}

TEST (PlayerLayout, RootIsMatchedWithoutCaseAndOthersAreRefused)
{
    // The root name is compared without case. A self-closing root with no attributes and no
    // children is still a valid layout.
    for (const char* root : { "player", "Player", "PLAYER", "pLaYeR" })
    {
        const auto layout = readText (std::string ("<") + root + "/>");
        EXPECT_TRUE (layout.isValid()) << root;
    }

    // A different root is refused with status noPlayerNode and that exact message. Its knob is not
    // read as a control, even though the element name would match.
    const auto other = readText ("<layout width=\"10\" height=\"10\"><knob/></layout>");
    EXPECT_EQ (other.getStatus(), CPlayerLayout::Status::noPlayerNode);
    EXPECT_EQ (other.getError(), "No Player Node found");
    EXPECT_TRUE (other.getControls().empty());
}

TEST (PlayerLayout, TextThatDoesNotParseIsAParseError)
{
    // An empty text and an unended quoted value each give their own parse message. The loop then
    // checks that text with no element, an unclosed child and an unended declaration all leave no
    // controls behind.
    const auto empty = readText ("");
    EXPECT_EQ (empty.getStatus(), CPlayerLayout::Status::parseError);
    EXPECT_EQ (empty.getError(), "not enough input");

    const auto unmatched = readText ("<player width=\"3></player>");
    EXPECT_EQ (unmatched.getStatus(), CPlayerLayout::Status::parseError);
    EXPECT_EQ (unmatched.getError(), "unmatched quotes");

    for (const char* text : { "just text", "<player><knob 2=\"1\"></player>", "<?xml version=\"1.0\"" })
    {
        const auto layout = readText (text);
        EXPECT_EQ (layout.getStatus(), CPlayerLayout::Status::parseError) << text;
        EXPECT_TRUE (layout.getControls().empty()) << text;
    }
}

TEST (PlayerLayout, WindowSizeHasDefaultsAndLimits)
{
    // Width and height fall back to 600 x 250 when they are missing, zero, negative or not a
    // number. Values beyond the limit, even past int range, become kMaxWindowSide. Leading digits
    // are read after a blank, so '12px' gives 12 and ' 34' gives 34.
    const struct { const char* attributes; int width, height; } cases[] = {
        { "", 600, 250 },
        { "width=\"593\" height=\"242\"", 593, 242 },
        { "width=\"0\" height=\"-40\"", 600, 250 },
        { "width=\"-1\"", 600, 250 },
        { "width=\"abc\" height=\"\"", 600, 250 },
        { "width=\"100000\" height=\"99999999999\"", CPlayerLayout::kMaxWindowSide, CPlayerLayout::kMaxWindowSide },
        { "Width=\"300\" HEIGHT=\"200\"", 600, 250 },   // attribute names match exactly
        { "width=\"12px\" height=\" 34\"", 12, 34 },
    };
    for (const auto& c : cases)
    {
        const auto layout = readText (std::string ("<PLAYER ") + c.attributes + "/>");
        ASSERT_TRUE (layout.isValid()) << c.attributes;
        EXPECT_EQ (layout.getWidth(), c.width) << c.attributes;
        EXPECT_EQ (layout.getHeight(), c.height) << c.attributes;
    }
    // The website attribute comes back exactly as written.
    EXPECT_EQ (readText ("<player website=\"https://example.com/x\"/>").getWebsite(), "https://example.com/x");
}

TEST (PlayerLayout, ElementNamesMatchWithoutCaseInDocumentOrder)
{
    // Text, a comment, 'slider', 'knobs' and a nested player are skipped without error. Twelve
    // children therefore give eight controls, one of each kind, in the order written.
    const auto layout = readControls ("<KNOB/>text<Label/><combo/><Button/><fader/><METER/><vu/><Keyboard/>"
                                      "<slider/><knobs/><!-- note --><player/>");
    ASSERT_TRUE (layout.isValid());
    using K = LayoutControlKind;
    const K expected[] = { K::knob, K::label, K::combo, K::button, K::fader, K::meter, K::vu, K::keyboard };
    ASSERT_EQ (layout.getControls().size(), std::size (expected));
    for (size_t i = 0; i < std::size (expected); ++i)
        EXPECT_EQ (layout.getControls()[i].kind, expected[i]) << i;
    // The kind is matched without case, but elementName keeps the spelling from the text.
    EXPECT_EQ (layout.getControls()[0].elementName, "KNOB");
}

TEST (PlayerLayout, BoundsHaveDefaultsAndNeverGoNegative)
{
    // A missing position reads as 0 and a missing size as 50. A negative size becomes 0 while a
    // negative position is kept. Attribute names match exactly, so 'Width' and 'X' fall back to
    // the defaults. A very large x and width are both cut to kMaxControlExtent.
    const struct { const char* element; juce::Rectangle<int> bounds; } cases[] = {
        { "<combo/>", { 0, 0, 50, 50 } },
        { "<knob x=\"10\" y=\"20\" width=\"30\" height=\"40\"/>", { 10, 20, 30, 40 } },
        { "<knob x=\"-10\" y=\"-5\" width=\"-30\" height=\"-1\"/>", { -10, -5, 0, 0 } },
        { "<knob Width=\"30\" X=\"7\"/>", { 0, 0, 50, 50 } },
        { "<knob x=\"2147483647\" width=\"2147483647\"/>",
          { CPlayerLayout::kMaxControlExtent, 0, CPlayerLayout::kMaxControlExtent, 50 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (readOne (c.element).bounds, c.bounds) << c.element;
}

TEST (PlayerLayout, NumberedAttributesReadInTheirFormats)
{
    // Numbered attributes: 5 is justification, 6 font name, 7 font height, 8 text, 2 id and 9
    // group mask. The mask text '5' is 101 in binary, so bits 0 and 2 are set and bit 1 is clear.
    const auto label = readOne ("<label 5=\"36\" 6=\"DejaVu Sans\" 7=\"18.5\" 8=\"Hello\" 2=\"3\" 9=\"5\"/>");
    EXPECT_EQ (label.justification, 36);
    EXPECT_EQ (label.fontName, "DejaVu Sans");
    EXPECT_FLOAT_EQ (label.fontHeight, 18.5f);
    EXPECT_EQ (label.text, "Hello");
    EXPECT_EQ (label.controlId, juce::var (3));
    EXPECT_EQ (label.groupMaskText, "5");
    EXPECT_TRUE (label.groupMask[0] && ! label.groupMask[1] && label.groupMask[2]);

    // Font height is 12 without the attribute and 0.1 for anything not above zero, text included.
    // It is at most 10000, and otherwise the number as written.
    const struct { const char* value; float height; } fonts[] = {
        { nullptr, 12.0f }, { "abc", 0.1f }, { "0", 0.1f }, { "-3", 0.1f }, { "20000", 10000.0f }, { "9", 9.0f },
    };
    for (const auto& f : fonts)
    {
        const std::string element = f.value == nullptr ? "<label/>" : std::string ("<label 7=\"") + f.value + "\"/>";
        EXPECT_FLOAT_EQ (readOne (element).fontHeight, f.height) << element;
    }

    // Attribute 3 is the option flag: 'yes', 'True' and ' 1' set it, while 'on', '2' and an empty
    // value leave it clear.
    const struct { const char* value; bool flag; } options[] = {
        { "yes", true }, { "True", true }, { " 1", true }, { "on", false }, { "2", false }, { "", false },
    };
    for (const auto& o : options)
        EXPECT_EQ (readOne (std::string ("<button 3=\"") + o.value + "\"/>").optionFlag, o.flag) << o.value;
    EXPECT_FALSE (readOne ("<button/>").optionFlag);

    // Attribute 11 is the frame count, 0 when absent. Attribute 1 is the image index, -1 when
    // absent.
    EXPECT_EQ (readOne ("<knob 1=\"4\" 11=\"64\"/>").frameCount, 64);
    EXPECT_EQ (readOne ("<knob 1=\"4\"/>").frameCount, 0);
    EXPECT_EQ (readOne ("<knob 1=\"4\"/>").imageIndex, 4);
    EXPECT_EQ (readOne ("<fader/>").imageIndex, -1);
}

TEST (PlayerLayout, ControlIdsAndKeyboardChannels)
{
    // A keyboard's channel follows its id: 1 with no id or id 0, the id itself from 1 to 16, and
    // 16 above that. '-3' and '-1 open' stay strings and give channel 1, while 'abc' and an empty
    // value become the number 0.
    const struct { const char* element; juce::var id; int channel; } cases[] = {
        { "<keyboard/>", juce::var(), 1 },
        { "<keyboard 2=\"0\"/>", juce::var (0), 1 },
        { "<keyboard 2=\"5\"/>", juce::var (5), 5 },
        { "<keyboard 2=\"16\"/>", juce::var (16), 16 },
        { "<keyboard 2=\"17\"/>", juce::var (17), 16 },
        { "<keyboard 2=\"300\"/>", juce::var (300), 16 },
        { "<keyboard 2=\"-3\"/>", juce::var ("-3"), 1 },
        { "<button 2=\"-1 open\"/>", juce::var ("-1 open"), 1 },
        { "<button 2=\"abc\"/>", juce::var (0), 1 },
        { "<button 2=\"\"/>", juce::var (0), 1 },
    };
    for (const auto& c : cases)
    {
        const auto control = readOne (c.element);
        // Void-ness and type are compared apart from the value. An id kept as the string '-3'
        // therefore cannot pass for a number, and a void id cannot pass for anything else.
        EXPECT_EQ (control.controlId.isVoid(), c.id.isVoid()) << c.element;
        EXPECT_EQ (control.controlId.isString(), c.id.isString()) << c.element;
        EXPECT_EQ (control.controlId, c.id) << c.element;
        EXPECT_EQ (control.midiChannel, c.channel) << c.element;
    }
}

TEST (PlayerLayout, RangesAndKeyboardKeys)
{
    // Attribute 4 is 'low,high'. range keeps the numbers as written, with 0 for a missing second.
    // keyRange orders the ends and clamps them to 0..127, so '-5,200' gives 0..127, '95,36' gives
    // 36..95 and '60' gives 0..60; a vu gets one too. An empty value gives neither.
    const struct { const char* element; bool present; LayoutValues::Pair range, keys; } cases[] = {
        { "<keyboard 4=\"36,95\"/>", true, { 36, 95 }, { 36, 95 } },
        { "<keyboard 4=\"-5,200\"/>", true, { -5, 200 }, { 0, 127 } },
        { "<keyboard 4=\"95,36\"/>", true, { 95, 36 }, { 36, 95 } },   // never a reversed range
        { "<keyboard 4=\"60\"/>", true, { 60, 0 }, { 0, 60 } },
        { "<vu 4=\"-40,6\"/>", true, { -40, 6 }, { 0, 6 } },
        { "<keyboard 4=\"\"/>", false, {}, {} },
        { "<keyboard/>", false, {}, {} },
    };
    for (const auto& c : cases)
    {
        const auto control = readOne (c.element);
        // Assertions, because the values below are dereferenced only when present.
        ASSERT_EQ (control.range.has_value(), c.present) << c.element;
        ASSERT_EQ (control.keyRange().has_value(), c.present) << c.element;
        if (! c.present)
            continue;
        EXPECT_EQ (*control.range, c.range) << c.element;
        EXPECT_EQ (*control.keyRange(), c.keys) << c.element;
    }
}

TEST (PlayerLayout, NotesAndGroupMasks)
{
    // Attribute 10 is the note. A number is kept as it is, while both '0' and 'C4' read as 60. An
    // empty or absent value leaves noteNumber unset.
    const struct { const char* element; std::optional<int> note; } notes[] = {
        { "<button 10=\"64\"/>", 64 }, { "<button 10=\"0\"/>", 60 }, { "<button 10=\"C4\"/>", 60 },
        { "<button 10=\"\"/>", std::nullopt }, { "<button/>", std::nullopt },
    };
    for (const auto& n : notes)
        EXPECT_EQ (readOne (n.element).noteNumber, n.note) << n.element;

    // Attribute 9 is the group mask: '8' sets bit 3 alone. '-1', an empty value and no attribute
    // all give empty mask text and no set bit, so findNextSetBit returns -1.
    const struct { const char* element; const char* text; int lowestBit; } masks[] = {
        { "<knob 9=\"5\"/>", "5", 0 }, { "<knob 9=\"8\"/>", "8", 3 }, { "<knob 9=\"-1\"/>", "", -1 },
        { "<knob/>", "", -1 }, { "<knob 9=\"\"/>", "", -1 },
    };
    for (const auto& m : masks)
    {
        const auto control = readOne (m.element);
        EXPECT_EQ (control.groupMaskText, m.text) << m.element;
        EXPECT_EQ (control.groupMask.findNextSetBit (0), m.lowestBit) << m.element;
    }
}

TEST (PlayerLayout, FifteenColourIdsInOrder)
{
    // Written in reverse order; read in the fixed order, empty ones left out.
    std::string element = "<combo";
    // The attribute names are kColourIds[i] + 100, written from index 14 down to 0 with index 7
    // left empty. Each value is 'ff0000' plus the decimal digits of 10 + i, so every colour is
    // distinct.
    for (int i = 14; i >= 0; --i)
        element += " " + std::to_string (CPlayerLayout::kColourIds[i] + 100) + "=\"" + (i == 7 ? "" : "ff0000" + std::to_string (10 + i)) + "\"";
    element += " 16777958=\"ffffffff\"/>";   // no colour id of the fifteen

    const auto control = readOne (element);
    // Fourteen, not sixteen: the empty value and the id outside the table are both dropped. The
    // rest come back in table order despite the reversed writing.
    ASSERT_EQ (control.colours.size(), 14u);
    size_t n = 0;
    for (int i = 0; i < 15; ++i)
    {
        if (i == 7)
            continue;
        EXPECT_EQ (control.colours[n].first, CPlayerLayout::kColourIds[i]);
        // "ff0000" followed by the decimal digits of 10 + i, read as hex.
        const auto digits = (juce::uint32) (((10 + i) / 10) * 16 + (10 + i) % 10);
        // For i = 3 the text is ff000013, so the low byte is 0x13, which digits builds as 1 * 16 +
        // 3 = 19; alpha is ff.
        EXPECT_EQ (control.colours[n].second.getARGB(), 0xff000000u | digits) << i;
        ++n;
    }

    // These pin the attribute numbers themselves, so editing the table fails here even though the
    // checks above take their ids from it.
    const int expectedIds[] = { 16782198, 16782197, 16777572, 16777573, 16777957, 16797796, 16797797, 16797799,
                                16797800, 16797798, 16779876, 16780388, 16780644, 16780900, 16780132 };
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ (CPlayerLayout::kColourIds[i] + 100, expectedIds[i]) << i;
}

TEST (PlayerLayout, ImagesAreNumberedAndSeenOnlyByLaterControls)
{
    // The name 'img' is not a number and gets 0. Both images named '2' are kept, but lookups find
    // the first. '0.', 'abc' and '10' decode to nothing and are dropped, so three images remain.
    // The knob before the images element sees none of them.
    const auto layout = readControls ("<knob 1=\"0\"/>"
                                      "<images>" + imageElement ("img", 4, 8) + imageElement ("2", 6, 3)
                                      + imageElement ("2", 9, 9) + "<3>0.</3><4>abc</4><5>10</5></images>"
                                      "<knob 1=\"0\"/><button 1=\"2\"/><button 1=\"7\"/><button/>"
                                      "<fader 1=\"2\"/><fader/><meter/><vu/><vu 1=\"2\"/>");
    ASSERT_TRUE (layout.isValid());
    ASSERT_EQ (layout.getImages().size(), 3u);
    EXPECT_EQ (layout.getImages()[0].name, "img");
    EXPECT_EQ (layout.getImages()[0].number, 0);
    EXPECT_EQ (layout.getImages()[1].number, 2);

    const auto& c = layout.getControls();
    ASSERT_EQ (c.size(), 10u);
    // Controls after the images element look images up by number. When none matches, a button with
    // an index, a fader, a meter and a vu without one fall back to built-in pictures, while a
    // button without an index gets none.
    const auto boundsOf = [&] (size_t i) { return layout.imageFor (c[i]).getBounds(); };
    EXPECT_EQ (c[0].imagesBefore, 0u);
    EXPECT_FALSE (layout.imageFor (c[0]).isValid()) << "an image defined later is not seen";
    EXPECT_EQ (boundsOf (1), juce::Rectangle<int> (0, 0, 4, 8)) << "img has number 0";
    EXPECT_EQ (boundsOf (2), juce::Rectangle<int> (0, 0, 6, 3)) << "the first image of a number";
    EXPECT_EQ (boundsOf (3), juce::Rectangle<int> (0, 0, 34, 17)) << "the built-in button";
    EXPECT_FALSE (layout.imageFor (c[4]).isValid()) << "a text button";
    EXPECT_EQ (boundsOf (5), juce::Rectangle<int> (0, 0, 6, 3));
    EXPECT_EQ (boundsOf (6), juce::Rectangle<int> (0, 0, 31, 34)) << "the built-in fader thumb";
    EXPECT_EQ (boundsOf (7), juce::Rectangle<int> (0, 0, 2, 14)) << "the built-in meter";
    EXPECT_EQ (boundsOf (8), juce::Rectangle<int> (0, 0, 100, 6000)) << "the built-in VU strip";
    EXPECT_EQ (boundsOf (9), juce::Rectangle<int> (0, 0, 6, 3));
}

TEST (PlayerLayout, ImagesWithBadCountsOrHugeSizesAreSkipped)
{
    // A PNG header declaring 1,000,000 x 1,000,000 in the framework's base64 form.
    const unsigned char hugePng[] = { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                      0x00, 0x0f, 0x42, 0x40, 0x00, 0x0f, 0x42, 0x40, 8, 6, 0, 0, 0, 0, 0, 0, 0 };
    const auto hugeText = juce::MemoryBlock (hugePng, sizeof (hugePng)).toBase64Encoding().toStdString();

    // Before the dot, the image texts carry -40, 99999999999999 and 400. None of them, nor the
    // header declaring the huge size, becomes an image, so only image 4 is left.
    const auto layout = readControls ("<images><0>" + hugeText + "</0><1>-40.AAAAAAAA</1>"
                                      "<2>99999999999999.AAAA</2><3>400.AAAA</3>" + imageElement ("4", 2, 2)
                                      + "</images><meter 1=\"0\"/>");
    ASSERT_TRUE (layout.isValid());
    ASSERT_EQ (layout.getImages().size(), 1u);
    EXPECT_EQ (layout.getImages()[0].number, 4);
    // The meter names image 0, which was skipped, so it shows the built-in 2 x 14 meter instead.
    EXPECT_EQ (layout.imageFor (layout.getControls()[0]).getBounds(), juce::Rectangle<int> (0, 0, 2, 14));
}

namespace
{
using qtx::test::base64Element;
std::string base64Element (const std::string& name, const std::vector<unsigned char>& bytes)
{
    // Copies the bytes into a MemoryBlock and hands them to the shared helper, so both overloads
    // write one element format. The using-declaration keeps that helper visible beside this
    // overload.
    return base64Element (name, juce::MemoryBlock (bytes.data(), bytes.size()));
}

/** A JPEG of nothing but its frame header: no decoder makes an image of it. */
std::vector<unsigned char> jpegHeaderOnly (int width, int height)
{
    // Width and height go into the frame header high byte first, then low byte, so any side up to
    // 65535 can be declared without pixel data.
    return { 0xff, 0xd8, 0xff, 0xfe, 0, 4, 'h', 'i', 0xff, 0xc0, 0, 17, 8,
             (unsigned char) (height >> 8), (unsigned char) height, (unsigned char) (width >> 8), (unsigned char) width,
             3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1, 0xff, 0xd9 };
}
} // namespace

TEST (PlayerLayout, AllImagesTogetherAreBoundedFromTheirHeadersBeforeAnyIsDecoded)
{
    // Forty 32768 x 1024 images, each within the limit of one image.
    std::string forty = "<images>";
    // Each of the forty declares 32768 x 1024, which the assertion below shows is half of
    // kMaxLayoutPixels. The total is therefore twenty times the budget.
    for (int i = 0; i < 40; ++i)
        forty += base64Element (std::to_string (i), qtx::test::jpegClaiming (32768, 1024));
    forty += "</images>";
    const auto bomb = readControls (forty + "<knob 1='0'/>");
    // The layout is refused as a whole, with a message naming megapixels. No controls or images
    // are kept, so the knob after the images is dropped too.
    EXPECT_EQ (bomb.getStatus(), CPlayerLayout::Status::parseError);
    EXPECT_TRUE (bomb.getError().contains ("megapixels")) << bomb.getError();
    EXPECT_TRUE (bomb.getControls().empty() && bomb.getImages().empty());

    // Declared pixels are what count, across every "images" element: two
    // headers of 32 megapixels fill the budget exactly, one more pixel is over.
    ASSERT_EQ (2 * 32768 * 1024, LayoutImages::kMaxLayoutPixels);
    const auto half = base64Element ("0", jpegHeaderOnly (32768, 1024));
    // Two halves in separate images elements, with a knob between them, add up to exactly the
    // budget and pass. The count runs across elements, and reaching the limit exactly is allowed.
    const auto full = readControls ("<images>" + half + "</images><knob/><images>" + half + "</images>");
    ASSERT_TRUE (full.isValid()) << full.getError();
    EXPECT_TRUE (full.getImages().empty()) << "headers alone decode to nothing";
    // A 1 x 1 image in a third images element takes the declared total one pixel over.
    const auto over = readControls ("<images>" + half + "</images><knob/><images>" + half + "</images><meter/>"
                                    "<images>" + imageElement ("1", 1, 1) + "</images>");
    EXPECT_EQ (over.getStatus(), CPlayerLayout::Status::parseError);
    EXPECT_TRUE (over.getError().contains ("megapixels")) << over.getError();

    // Images that decode to nothing cost nothing.
    const auto skipped = readControls ("<images>" + base64Element ("0", jpegHeaderOnly (0, 1024)) + "<1>400.AAAA</1>"
                                       + half + half + "</images>");
    EXPECT_TRUE (skipped.isValid()) << skipped.getError();
}

TEST (PlayerLayout, TextIsReadByteByByteAsLatin1)
{
    // 0xE9 is é in ISO 8859-1; the UTF-8 pair C3 A9 stays two characters.
    const std::string text = "<player><label 8=\"caf\xe9\"/><label 8=\"\xc3\xa9\"/><label 8=\"\xff\x80\"/></player>";
    const auto layout = readText (text);
    ASSERT_TRUE (layout.isValid()) << layout.getError();
    ASSERT_EQ (layout.getControls().size(), 3u);
    EXPECT_EQ (layout.getControls()[0].text, juce::String (juce::CharPointer_UTF8 ("caf\xc3\xa9")));
    const auto second = layout.getControls()[1].text;
    ASSERT_EQ (second.length(), 2);
    EXPECT_EQ ((int) second[0], 0xc3);
    EXPECT_EQ ((int) second[1], 0xa9);
    // FF 80 is not valid UTF-8, yet it likewise stays two characters, with no error and no
    // replacement character.
    const auto third = layout.getControls()[2].text;
    ASSERT_EQ (third.length(), 2);
    EXPECT_EQ ((int) third[0], 0xff);
    EXPECT_EQ ((int) third[1], 0x80);
}

TEST (PlayerLayout, DeeplyNestedDocumentsAreRefusedWithoutRecursingIntoThem)
{
    // 200,000 open tags and no closing ones must be refused with a message that names nesting.
    std::string deep = "<player>";
    for (int i = 0; i < 200000; ++i)
        deep += "<a>";
    const auto layout = readText (deep);
    EXPECT_EQ (layout.getStatus(), CPlayerLayout::Status::parseError);
    EXPECT_TRUE (layout.getError().contains ("nested")) << layout.getError();

    // Ordinary nesting, comments and self-closing elements pass.
    std::string nested = "<?xml version=\"1.0\"?><player><!-- <a><b><c> --><images><0/></images>";
    for (int i = 0; i < 50; ++i)
        nested += "<g><knob/>";
    for (int i = 0; i < 50; ++i)
        nested += "</g>";
    nested += "<knob/></player>";
    const auto ok = readText (nested);
    ASSERT_TRUE (ok.isValid()) << ok.getError();
    EXPECT_EQ (ok.getControls().size(), 1u);
}

namespace
{
/** Levels of elements in the parsed tree, text elements left out. */
int elementDepth (const juce::XmlElement& element)
{
    // A childless element is one level, so a player root with 40 nested a elements below it
    // measures 41. Text elements add no levels.
    int deepest = 0;
    for (const auto* child : element.getChildIterator())
        if (! child->isTextElement())
            deepest = std::max (deepest, elementDepth (*child));
    return deepest + 1;
}

LayoutTextShape measure (const std::string& text)
{
    LayoutTextLimits limits;
    // Every limit is raised far past any test text, so the measure reports the shape it finds
    // rather than stopping at a limit first.
    limits.maxDepth = 1 << 20;
    limits.maxElements = limits.maxAttributes = limits.maxControls = limits.maxAttributeLength = limits.maxLooseText = 1 << 30;
    limits.maxAttributesPerElement = limits.maxNames = 1 << 30;
    return measureLayoutText (text.data(), text.size(), limits);
}

std::string repeated (const std::string& part, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += part;
    return text;
}

/** Ways to hide closing marks from a count of "<" and "/>": each makes a
    player root whose elements nest `levels` deep below it. */
struct NestingShape
{
    const char* what;
    std::function<std::string (int levels)> make;
    /** What refuses the shape 50,000 deep. */
    const char* deepRefusal = "nested";
};

std::vector<NestingShape> nestingShapes()
{
    const auto around = [] (std::string open, std::string close)
    {
        // n opening pieces are followed by n closing tags. Each piece opens an a element and
        // carries its hidden close mark where the parser does not read it as one.
        return [open, close] (int n) { return "<player>" + repeated (open, n) + repeated (close, n) + "</player>"; };
    };
    return {
        { "a close mark in a double-quoted attribute", around ("<a b=\"/>\">", "</a>") },
        { "a close mark in a single-quoted attribute", around ("<a b='/>'>", "</a>") },
        { "a close tag in an attribute", around ("<a b=\"</a>\">", "</a>") },
        { "a close tag in a comment", around ("<a><!-- </a> -->", "</a>") },
        { "a close mark in a comment inside the tag", around ("<a <!-- /> -->>", "</a>") },
        { "a close tag in CDATA", around ("<a><![CDATA[</a>]]>", "</a>") },
        { "a close mark in a processing instruction inside the tag", around ("<a <?x /> ?>>", "</a>") },
        // Long before it could hide that many, the DOCTYPE is refused.
        { "close tags in the DOCTYPE",
          [] (int n) { return "<!DOCTYPE player " + repeated ("</a>", n) + "><player>" + repeated ("<a>", n)
                              + repeated ("</a>", n) + "</player>"; },
          "DOCTYPE longer" },
        { "an unknown entity's name, which the parser reads as markup",
          [] (int n) { return "<player>&" + repeated ("<a b=\"/>\">", n) + repeated ("</a>", n) + "; </player>"; } },
    };
}
} // namespace

TEST (PlayerLayout, NestingIsMeasuredAsTheParserReadsTheText)
{
    // For every shape, the measure must match the framework's own parser at 40 levels and must
    // refuse at 50,000, each shape with its own message text.
    for (const auto& shape : nestingShapes())
    {
        // Shallow: the measure is the parsed tree's depth, so nothing hides.
        const auto shallow = shape.make (40);
        juce::XmlDocument document (juce::String::fromUTF8 (shallow.data(), (int) shallow.size()));
        const auto root = document.getDocumentElement();
        ASSERT_NE (root, nullptr) << shape.what << ": " << document.getLastParseError();
        // 41 is the root plus 40 a levels.
        EXPECT_EQ (elementDepth (*root), 41) << shape.what;
        const auto shallowShape = measure (shallow);
        EXPECT_EQ (shallowShape.verdict, LayoutTextShape::Verdict::withinLimits) << shape.what;
        EXPECT_EQ (shallowShape.deepest, 41) << shape.what;

        // 50,000 deep: refused, never parsed.
        const auto deep = readText (shape.make (50000));
        EXPECT_EQ (deep.getStatus(), CPlayerLayout::Status::parseError) << shape.what;
        EXPECT_TRUE (deep.getError().contains (shape.deepRefusal)) << shape.what << ": " << deep.getError();
    }
}

TEST (PlayerLayout, TheMeasureIsNeverBelowTheParsedTreeOnTextsMadeOfMarkupPieces)
{
    // Texts put together at random from the pieces that steer the parser;
    // whenever the framework's parser makes a tree, the measure of the text
    // is at least as deep and counts at least as many elements.
    const char* const pieces[] = { "<", ">", "/", "/>", "</", "a", "b", "=", "\"", "'", " ", "<!--", "-->", "<![CDATA[",
                                   "]]>", "<?", "?>", "&", ";", "&lt;", "&#x41;", "&#65;", "<!DOCTYPE", "[", "]", "x" };
    // A fixed seed gives the same 20,000 texts on every run, so a failing text, printed with the
    // assertion, reproduces.
    std::mt19937 random (20261213);
    int trees = 0;
    for (int i = 0; i < 20000; ++i)
    {
        // Half the texts start with a player root, and half start straight from a random piece.
        std::string text = random() % 2 == 0 ? "<player>" : "";
        const auto count = 1 + random() % 40;
        for (size_t k = 0; k < count; ++k)
            text += pieces[random() % std::size (pieces)];

        const auto shape = measure (text);
        if (shape.verdict != LayoutTextShape::Verdict::withinLimits)
            continue;   // the parser would read beyond the text or never finish

        juce::XmlDocument document (juce::String::fromUTF8 (text.data(), (int) text.size()));
        const auto root = document.getDocumentElement();
        if (root == nullptr)
            continue;
        ++trees;
        int elements = 0;
        // Counts the root and every element below it, skipping text elements, the same way
        // elementDepth walks the tree.
        std::function<void (const juce::XmlElement&)> countElements = [&] (const juce::XmlElement& e)
        {
            ++elements;
            for (const auto* child : e.getChildIterator())
                if (! child->isTextElement())
                    countElements (*child);
        };
        countElements (*root);
        ASSERT_GE (shape.deepest, elementDepth (*root)) << text;
        ASSERT_GE (shape.elements, elements) << text;
    }
    // More than 1000 parsed trees shows the random texts reached the comparison often enough for
    // the bound to be tested.
    EXPECT_GT (trees, 1000);
}

TEST (PlayerLayout, TextsTheParserWouldReadBeyondOrOverAgainAreRefused)
{
    const struct
    {
        std::string text;
        const char* refusal;
    } cases[] = {
        // The parser would step over the end of the text and read on beyond it.
        { "<player>&#x", "character reference" },
        { "<player>&#x4", "character reference" },
        { "<player a=\"&#x12", "character reference" },
        { "<player>&#X", "character reference" },
        // Each open element would search the rest of the text for the '>'.
        { "<player><g><g><label/></g", "close tag" },
        { "<player></player", "close tag" },
    };
    for (const auto& c : cases)
    {
        // Each text must be refused, with a message naming its kind: character reference or close
        // tag.
        const auto layout = readText (c.text);
        EXPECT_EQ (layout.getStatus(), CPlayerLayout::Status::parseError) << c.text;
        EXPECT_TRUE (layout.getError().contains (c.refusal)) << c.text << ": " << layout.getError();
    }

    // Ended properly, or decimal, references read as before.
    const auto fine = readText ("<player><label 8=\"&#x41;&#66;\"/>&#x43;</player>");
    ASSERT_TRUE (fine.isValid()) << fine.getError();
    EXPECT_EQ (fine.getControls()[0].text, "AB");
    // A decimal reference cut off by the end of the text is a parse error too, with no particular
    // message required.
    EXPECT_EQ (readText ("<player>&#12").getStatus(), CPlayerLayout::Status::parseError);
}

TEST (PlayerLayout, LimitsNoRealPlayerReachesRefuseTheLayout)
{
    const auto repeat = repeated;
    std::string hundredAttributes = "<x";
    for (int i = 0; i < 100; ++i)
        hundredAttributes += " a" + std::to_string (i) + "=''";
    hundredAttributes += "/>";
    const auto text = [] (int characters) { return std::string ((size_t) characters, 'x'); };
    // controls and length are the limits on control count and attribute-value length, used at and
    // just past their values below.
    const int controls = CPlayerLayout::kMaxControls, length = CPlayerLayout::kMaxTextLength;
    const auto attributesOf = [] (int count)
    {
        std::string element = "<x";
        for (int i = 0; i < count; ++i)
            element += " a" + std::to_string (i) + "=''";
        return element + "/>";
    };
    const auto namedElements = [] (int count)
    {
        std::string elements;
        for (int i = 0; i < count; ++i)
            elements += "<n" + std::to_string (i) + "/>";
        return elements;
    };
    // The root and its two attributes are three names.
    const int names = CPlayerLayout::kMaxNames - 3;

    struct Case
    {
        const char* what;
        std::string children;
        const char* refusal;   // nullptr: accepted
    };
    // Each limit is tried at its value and one past it. The element limit is reached with
    // kMaxElements - 1 children, because the root is one element. The attribute limit is passed
    // with kMaxAttributes / 100 + 1 copies of a hundred-attribute element. Comments and image data
    // are exempt from the text limit, but text between image elements is not.
    const Case cases[] = {
        { "controls at the limit", repeat ("<label/>", controls), nullptr },
        { "one control more", repeat ("<label/>", controls) + "<KNOB/>", "controls" },
        { "other elements do not count as controls", repeat ("<label/>", controls) + repeat ("<x/>", 100), nullptr },
        { "nor do controls below the root", repeat ("<label/>", controls) + "<g>" + repeat ("<label/>", 10) + "</g>", nullptr },
        { "controls in an entity the parser reads as markup", repeat ("<label/>", controls) + "&<label/>;", "controls" },
        { "a million labels", repeat ("<label/>", 1000000), "controls" },
        { "elements at the limit", repeat ("<x/>", CPlayerLayout::kMaxElements - 1), nullptr },
        { "one element more", repeat ("<x/>", CPlayerLayout::kMaxElements), "elements" },
        { "CDATA sections are elements too", repeat ("<![CDATA[]]>", CPlayerLayout::kMaxElements), "elements" },
        { "attributes beyond the limit", repeat (hundredAttributes, CPlayerLayout::kMaxAttributes / 100 + 1), "attributes" },
        { "attributes of one element at the limit", attributesOf (CPlayerLayout::kMaxAttributesPerElement), nullptr },
        { "one attribute more", attributesOf (CPlayerLayout::kMaxAttributesPerElement + 1), "attributes in one element" },
        { "different names at the limit", namedElements (names), nullptr },
        { "one element name more", namedElements (names + 1), "names" },
        { "attribute names count too", namedElements (names) + "<n0 other=''/>", "names" },
        { "a name used again is no new name", namedElements (names) + repeat ("<n0 width=''/>", 1000), nullptr },
        { "a label text at the limit", "<label 8=\"" + text (length) + "\"/>", nullptr },
        { "a label text longer", "<label 8=\"" + text (length + 1) + "\"/>", "attribute value longer" },
        { "a font name longer, in single quotes", "<label 6='" + text (length + 1) + "'/>", "attribute value longer" },
        { "a 40 MB label text", "<label 8=\"" + text (40 << 20) + "\"/>", "attribute value longer" },
        { "text between elements at the limit", text (CPlayerLayout::kMaxLooseText), nullptr },
        { "text between elements beyond", "<label/>" + text (CPlayerLayout::kMaxLooseText + 1), "characters of text" },
        { "50 MB of text between elements", "<label/>" + text (50 << 20) + "<label/>", "characters of text" },
        { "text inside a control", "<label>" + text (CPlayerLayout::kMaxLooseText + 1) + "</label>", "characters of text" },
        { "CDATA outside the images", "<![CDATA[" + text (CPlayerLayout::kMaxLooseText + 1) + "]]>", "characters of text" },
        { "comments do not count", "<!--" + text (CPlayerLayout::kMaxLooseText * 2) + "-->", nullptr },
        { "an image element's text is its data", "<images><0>" + text (CPlayerLayout::kMaxLooseText * 2) + "</0></images>", nullptr },
        { "text between the image elements counts",
          "<images>" + text (CPlayerLayout::kMaxLooseText + 1) + "<0>AAAA</0></images>", "characters of text" },
    };
    for (const auto& c : cases)
    {
        // Every refusal must also leave no controls, so nothing from a partly checked text is
        // returned.
        const auto layout = readControls (c.children);
        if (c.refusal == nullptr)
        {
            EXPECT_TRUE (layout.isValid()) << c.what << ": " << layout.getError();
            continue;
        }
        EXPECT_EQ (layout.getStatus(), CPlayerLayout::Status::parseError) << c.what;
        EXPECT_TRUE (layout.getError().contains (c.refusal)) << c.what << ": " << layout.getError();
        EXPECT_TRUE (layout.getControls().empty()) << c.what;
    }

    // The root's website value has the same length limit as control attribute values.
    const auto longSite = readText ("<player website=\"" + text (length + 1) + "\"/>");
    EXPECT_EQ (longSite.getStatus(), CPlayerLayout::Status::parseError);
}

TEST (PlayerLayout, EntityDeclarationsAreRefused)
{
    // The framework's expansion of this one recurses until the stack ends.
    const auto selfReferring = readText ("<!DOCTYPE player [<!ENTITY a \"x&a;\">]><player><label 8=\"&a;\"/></player>");
    // Any non-empty error is accepted: the check is that the layout is refused, not which message
    // it gives.
    EXPECT_EQ (selfReferring.getStatus(), CPlayerLayout::Status::parseError);
    EXPECT_TRUE (selfReferring.getError().isNotEmpty());

    // The predefined entities and character references still read.
    const auto plain = readText ("<!DOCTYPE player><player><label 8=\"&lt;a&amp;b&#65;&#x42;\"/></player>");
    ASSERT_TRUE (plain.isValid()) << plain.getError();
    EXPECT_EQ (plain.getControls()[0].text, "<a&bAB");
}

TEST (PlayerLayout, ProcessingInstructionsAfterTheDeclarationAreRefused)
{
    // The framework's parser never returns from this one.
    const auto looping = readText ("<?xml version=\"1.0\"?><player><label/><?pi?>text</player>");
    EXPECT_EQ (looping.getStatus(), CPlayerLayout::Status::parseError);
    EXPECT_TRUE (looping.getError().isNotEmpty());
    // A processing instruction inside the root is refused even when another one comes first and
    // the text ends unclosed.
    EXPECT_EQ (readText ("<?a?><r h=\"\"><?b?>X").getStatus(), CPlayerLayout::Status::parseError);

    // The declaration itself, with blanks before it, is fine.
    EXPECT_TRUE (readText ("\n  <?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<player/>").isValid());
}

TEST (PlayerLayout, DocumentTypesThatWouldExpandEntitiesAreRefused)
{
    // A label that uses the undeclared &x;, the entity each case below would have to look up.
    const auto label = std::string ("<player><label 8=\"&x;\"/></player>");
    const struct
    {
        const char* what;
        std::string text;
        const char* refusal;   // nullptr: accepted
    } cases[] = {
        // The parser would search all the words of the subset for each of them.
        { "200,000 parameter entities and an unknown one",
          "<!DOCTYPE player [" + repeated (" %a;", 200000) + "]>" + label, "DOCTYPE internal subset" },
        { "an empty subset", "<!DOCTYPE player []>" + label, "DOCTYPE internal subset" },
        { "a subset after the declaration", "<?xml version=\"1.0\"?> <!DOCTYPE player [ ]>" + label, "DOCTYPE internal subset" },
        // It would split all of this into words at the unknown entity.
        { "a DOCTYPE of a million words", "<!DOCTYPE player" + repeated (" a", 1000000) + ">" + label, "DOCTYPE longer than 1024" },
        { "a plain DOCTYPE", "<!DOCTYPE player>" + label, nullptr },
        { "an external one, never read", "<!DOCTYPE player SYSTEM \"player.dtd\">" + label, nullptr },
    };
    // Any internal subset is refused, even an empty one or one after the declaration, and so is a
    // DOCTYPE over 1024 characters. A plain DOCTYPE, or one naming an external file, is accepted
    // with the same label.
    for (const auto& c : cases)
    {
        const auto layout = readText (c.text);
        if (c.refusal == nullptr)
        {
            EXPECT_TRUE (layout.isValid()) << c.what << ": " << layout.getError();
            continue;
        }
        EXPECT_EQ (layout.getStatus(), CPlayerLayout::Status::parseError) << c.what;
        EXPECT_TRUE (layout.getError().contains (c.refusal)) << c.what << ": " << layout.getError();
    }
}

TEST (PlayerLayout, AnImageHoldsTextOnlyAndElementsInsideItRefuseTheLayout)
{
    // Noise, so that its data is longer than the pieces it is cut into.
    juce::Image picture (juce::Image::ARGB, 30, 20, true);
    juce::Random random (7);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x)
            picture.setPixelAt (x, y, juce::Colour (0xff000000 | (juce::uint32) random.nextInt (0xffffff)));
    // The last pixel is set red, so a decoded image proves the data was read to its end.
    picture.setPixelAt (29, 19, juce::Colours::red);
    juce::MemoryOutputStream png;
    juce::PNGImageFormat().writeImageToStream (picture, png);
    const auto data = png.getMemoryBlock().toBase64Encoding().toStdString();
    const auto head = data.substr (0, 100), tail = data.substr (100);
    std::string nested = head;
    // The tail of the data sits inside 250 nested a elements, so the element inside the image is
    // deep rather than a direct child.
    for (int level = 0; level < 250; ++level)
        nested += "<a>";
    nested += tail;
    for (int level = 0; level < 250; ++level)
        nested += "</a>";

    const struct
    {
        const char* what;
        std::string imageContent;
        const char* refusal;   // nullptr: the picture decodes
    } cases[] = {
        { "the text alone", data, nullptr },
        { "the text cut by a CDATA section and a comment",
          head + "<![CDATA[" + tail.substr (0, 50) + "]]>" + tail.substr (50, 50) + "<!-- x -->" + tail.substr (100), nullptr },
        { "the text under one element", head + "<a>" + tail + "</a>", "an element inside an image element" },
        { "the text under 250 nested elements", nested, "an element inside an image element" },
        { "an empty element after the text", data + "<a/>", "an element inside an image element" },
    };
    for (const auto& c : cases)
    {
        // Each case puts its content in image 0 and adds a knob that uses it. Only text, CDATA and
        // comments are allowed there; any element inside refuses the whole layout.
        const auto layout = readControls ("<images><0>" + c.imageContent + "</0></images><knob 1=\"0\"/>");
        if (c.refusal == nullptr)
        {
            ASSERT_TRUE (layout.isValid()) << c.what << ": " << layout.getError();
            ASSERT_EQ (layout.getImages().size(), 1u) << c.what;
            // Width 30 and a red last pixel show the pieces were joined back into the whole
            // picture.
            EXPECT_EQ (layout.getImages()[0].image.getWidth(), 30) << c.what;
            EXPECT_EQ (layout.getImages()[0].image.getPixelAt (29, 19).getARGB(), juce::Colours::red.getARGB()) << c.what;
            continue;
        }
        EXPECT_EQ (layout.getStatus(), CPlayerLayout::Status::parseError) << c.what;
        EXPECT_TRUE (layout.getError().contains (c.refusal)) << c.what << ": " << layout.getError();
        EXPECT_TRUE (layout.getControls().empty()) << c.what;
    }
}

TEST (PlayerLayout, ControlsPaintingManyWindowsTogetherAreRefused)
{
    const auto side = CPlayerLayout::kMaxWindowSide;
    // count copies of a square control of the given side at x, with y 0. By default each covers a
    // whole window of the largest size.
    const auto covering = [] (const char* kind, int count, int x = 0, int size = CPlayerLayout::kMaxWindowSide)
    {
        return repeated ("<" + std::string (kind) + " x=\"" + std::to_string (x) + "\" width=\"" + std::to_string (size)
                             + "\" height=\"" + std::to_string (size) + "\"/>",
                         count);
    };
    // The number of window areas that the painted controls may cover in total.
    const auto limit = CPlayerLayout::kMaxControlAreaInWindows;
    const struct
    {
        const char* what;
        int width, height;
        std::string children;
        bool accepted;
    } cases[] = {
        { "1,000 buttons each covering the largest window", side, side, covering ("button", 1000), false },
        { "knobs covering the window as often as allowed", side, side, covering ("knob", limit), true },
        { "once more", side, side, covering ("knob", limit) + covering ("combo", 1), false },
        // Clipped to the window: each covers half of it.
        { "twice as many half outside", side, side, covering ("label", 2 * limit, -side / 2), true },
        { "outside the window they cost nothing", side, side, covering ("button", 1000, side, 65536), true },
        { "other elements are not painted", side, side, covering ("x", 1000), true },
        // A window smaller than a screen counts as one.
        { "1,000 default labels stacked in a small window", 400, 300, repeated ("<label/>", 1000), true },
        { "a small window covered 1,000 times", 400, 300, covering ("label", 1000, 0, 400), false },
    };
    for (const auto& c : cases)
    {
        // Each case sets the root size, so the covered area is compared against that window.
        // Controls half outside count their clipped half, controls entirely outside count nothing,
        // and elements that are not controls are not counted.
        const auto layout = readText ("<player width=\"" + std::to_string (c.width) + "\" height=\""
                                      + std::to_string (c.height) + "\">" + c.children + "</player>");
        if (c.accepted)
        {
            EXPECT_TRUE (layout.isValid()) << c.what << ": " << layout.getError();
            continue;
        }
        EXPECT_EQ (layout.getStatus(), CPlayerLayout::Status::parseError) << c.what;
        EXPECT_TRUE (layout.getError().contains ("times the window's area")) << c.what << ": " << layout.getError();
        // A refused layout again keeps none of its controls.
        EXPECT_TRUE (layout.getControls().empty()) << c.what;
    }
}

TEST (PlayerLayout, TheWindowSizeIsReadFromTheRootAlone)
{
    // readWindowSize works on bytes and a length and returns an optional rectangle, without
    // building the whole layout.
    const auto sizeOf = [] (const std::string& text) { return CPlayerLayout::readWindowSize (text.data(), text.size()); };

    // As the whole layout reads it.
    for (const auto* attributes : { "", "width=\"593\" height=\"242\"", "width=\"0\" height=\"-40\"", "width=\"abc\" height=\"\"",
                                    "width=\"100000\" height=\"99999999999\"", "Width=\"300\" HEIGHT=\"200\"",
                                    "width=\"12px\" height=\" 34\"", "width=\"&#55;00\"" })
    {
        // A declaration, a comment and a character reference in the width must give the same size
        // as the whole reader, which also validates each text first.
        const auto text = std::string ("<?xml version=\"1.0\"?>\n<!-- player --><PLAYER ") + attributes + "><knob/></PLAYER>";
        const auto whole = readText (text);
        ASSERT_TRUE (whole.isValid()) << attributes;
        EXPECT_EQ (sizeOf (text), juce::Rectangle<int> (whole.getWidth(), whole.getHeight())) << attributes;
    }

    // Whatever follows the root's start tag is never read.
    const auto root = std::string ("<player width=\"700\" height=\"320\">");
    // Bodies the whole reader refuses, such as deep nesting, a million controls, unknown entities
    // and 40 MB of image text, still give the root's size.
    for (const auto& body : { repeated ("<a>", 50000), repeated ("<label/>", 1000000), repeated ("&x;", 100000),
                              "<images><0>" + std::string (40u << 20, 'A') + "</0></images>" })
    {
        EXPECT_EQ (sizeOf (root + body), juce::Rectangle<int> (700, 320));
    }

    // Nothing when the root is not a readable player within the bytes read.
    for (const auto& text : { std::string(), std::string ("<layout width=\"700\"/>"), std::string ("<player width=\"700"),
                              "<!--" + std::string (CPlayerLayout::kMaxRootBytes, ' ') + "-->" + root,
                              "<!DOCTYPE player [" + repeated (" %a;", 20000) + "]><player width=\"&x;\">" })
    {
        // Only 40 characters of each text are printed, since some run to kMaxRootBytes and more.
        EXPECT_FALSE (sizeOf (text).has_value()) << text.substr (0, 40);
    }
}
