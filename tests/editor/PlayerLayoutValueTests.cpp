// The value formats of the player layout's attributes, and the images'
// base64 form and size checks: layout texts and images come from instrument
// files, so every count and declared size is outside input.

#include "editor/player/LayoutImages.h"
#include "editor/player/LayoutValues.h"

#include <gtest/gtest.h>
#include <png.h>

#include <limits>
#include <random>
#include <vector>

using LayoutValues::Pair;

// Cases cover how readInteger ends its number and clamps it. " 3.9" gives 3 because reading stops
// at the dot. "0x1f" gives 0 because the digit 0 is read and the x ends it. "- 4" gives 0 because
// a blank between sign and digit ends the number before any digit. Values past the int range clamp
// instead of wrapping: "99999999999" gives INT_MAX and its negative gives INT_MIN, while
// "2147483647" and "-2147483648" sit exactly on the limits.
TEST (PlayerLayoutValues, IntegersReadTheLeadingDecimalNumber)
{
    const struct { const char* text; int expected; } cases[] = {
        { "12", 12 }, { "12px", 12 }, { "abc", 0 }, { "", 0 }, { "  -7", -7 }, { "+5", 5 }, { " 3.9", 3 },
        { "\t\n42", 42 }, { "- 4", 0 }, { "0x1f", 0 },
        { "99999999999", std::numeric_limits<int>::max() }, { "-99999999999", std::numeric_limits<int>::min() },
        { "2147483647", 2147483647 }, { "-2147483648", std::numeric_limits<int>::min() },
    };
    // Each failure message streams the quoted input so that a failing case can be named; every
    // table-driven test below does the same.
    for (const auto& c : cases)
        EXPECT_EQ (LayoutValues::readInteger (c.text), c.expected) << "\"" << c.text << "\"";
}

// Only the first non-blank character counts. "yes", "True", "t", "Y" and "1" are true, so "on" is
// false and "2" is false although it is a nonzero digit. Leading tabs and spaces are skipped
// first, as " 1" and "\ttrue" show.
TEST (PlayerLayoutValues, BooleansLookAtTheFirstNonBlankCharacter)
{
    const struct { const char* text; bool expected; } cases[] = {
        { "yes", true }, { "True", true }, { " 1", true }, { "t", true }, { "Y", true }, { "\ttrue", true },
        { "on", false }, { "2", false }, { "", false }, { "false", false }, { "0", false }, { "no", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (LayoutValues::readBoolean (c.text), c.expected) << "\"" << c.text << "\"";
}

// As with integers, the leading number is read and the rest ignored, so "7px" gives 7.0 and "abc"
// or an empty text gives 0.0; an exponent is accepted, "1e3" giving 1000.0.
TEST (PlayerLayoutValues, NumbersReadAsDecimalFloatingPoint)
{
    const struct { const char* text; double expected; } cases[] = {
        { "12", 12.0 }, { "12.5", 12.5 }, { "-0.25", -0.25 }, { "1e3", 1000.0 }, { "abc", 0.0 }, { "", 0.0 }, { "7px", 7.0 },
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (LayoutValues::readNumber (c.text), c.expected) << "\"" << c.text << "\"";
}

// Characters that are not hex digits are skipped, and the last eight hex digits left form the ARGB
// value. In "0xffff0000" the leading 0 counts as a digit, making nine, and the last eight are
// ffff0000. "123456789" drops its first digit to give 23456789, and "FF-00-80-40" skips the
// dashes. Fewer than eight digits fill from the low end, so six leave the alpha at zero.
TEST (PlayerLayoutValues, ColoursAreTheLastEightHexDigits)
{
    const struct { const char* text; juce::uint32 expected; } cases[] = {
        { "ffffffff", 0xffffffff }, { "66dfc4c4", 0x66dfc4c4 }, { "7fdadadc", 0x7fdadadc },
        { "ff0000", 0x00ff0000 },                       // six digits: fully transparent
        { "#FFFF0000", 0xffff0000 }, { "0xffff0000", 0xffff0000 },
        { "123456789", 0x23456789 }, { "FF-00-80-40", 0xff008040 }, { "", 0 }, { "xyz", 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (LayoutValues::readColour (c.text).getARGB(), c.expected) << "\"" << c.text << "\"";
}

// The text before the first comma is read as low and the text after it as high, each the way
// readInteger reads it. "1,2,3" gives high 2 because reading "2,3" stops at the second comma. A
// missing comma leaves high at 0, and an empty low part gives low 0.
TEST (PlayerLayoutValues, PairsSplitAtTheFirstComma)
{
    const struct { const char* text; Pair expected; } cases[] = {
        { "36,95", { 36, 95 } }, { "-5,200", { -5, 200 } }, { "7", { 7, 0 } }, { "a,b", { 0, 0 } },
        { "1,2,3", { 1, 2 } }, { " -20 , 6", { -20, 6 } }, { ",9", { 0, 9 } }, { "", { 0, 0 } },
    };
    for (const auto& c : cases)
    {
        const auto pair = LayoutValues::readPair (c.text);
        EXPECT_EQ (pair.low, c.expected.low) << "\"" << c.text << "\"";
        EXPECT_EQ (pair.high, c.expected.high) << "\"" << c.text << "\"";
    }
}

TEST (PlayerLayoutValues, GroupMasksSelectTheirSetBits)
{
    // Collects the indices of the set bits in ascending order, so each mask can be compared with a
    // plain list.
    const auto bits = [] (const juce::BigInteger& mask)
    {
        std::vector<int> result;
        for (int i = mask.findNextSetBit (0); i >= 0; i = mask.findNextSetBit (i + 1))
            result.push_back (i);
        return result;
    };
    // 5 is binary 101, so it selects groups 0 and 2.
    EXPECT_EQ (bits (LayoutValues::readGroupMask ("5")), (std::vector<int> { 0, 2 }));
    EXPECT_EQ (bits (LayoutValues::readGroupMask ("8")), (std::vector<int> { 3 }));
    EXPECT_EQ (bits (LayoutValues::readGroupMask ("")), (std::vector<int> {}));
    // The sign is dropped: "-5" selects the same groups as "5".
    EXPECT_EQ (bits (LayoutValues::readGroupMask ("-5")), (std::vector<int> { 0, 2 }));
    // 2 to the power 64 is beyond any 64-bit integer, yet the mask reads it exactly and selects
    // only bit 64.
    EXPECT_EQ (bits (LayoutValues::readGroupMask ("18446744073709551616")), (std::vector<int> { 64 }));

    // A mask too long to name any group an instrument has selects nothing,
    // and takes no time to find out.
    const auto huge = "1" + juce::String::repeatedString ("0", 1000000);
    EXPECT_TRUE (LayoutValues::readGroupMask (huge).isZero());
}

namespace
{
// Fills a block with bytes from a seeded Mersenne Twister, keeping the low byte of each draw, so a
// given size and seed always give the same data and a failure can be rerun.
juce::MemoryBlock randomBytes (size_t size, unsigned seed)
{
    std::mt19937 random (seed);
    juce::MemoryBlock block (size);
    for (size_t i = 0; i < size; ++i)
        static_cast<juce::uint8*> (block.getData())[i] = (juce::uint8) random();
    return block;
}

// Encodes a solid orange ARGB image of the given size with the framework's PNG writer, giving a
// well-formed file whose only property of interest is its size.
juce::MemoryBlock pngFile (int width, int height)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    image.clear (image.getBounds(), juce::Colours::orange);
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    return out.getMemoryBlock();
}

// Builds a byte block from a list written as ints, so hand-made file headers can mix characters
// and numbers; each value must fit in one byte.
juce::MemoryBlock bytes (std::initializer_list<int> values)
{
    juce::MemoryBlock block;
    for (const int v : values)
        block.append (&v, 1);   // little-endian: the low byte first
    return block;
}

// Shorthand for decoding a whole block as an image file through the layout's reader.
juce::Image decode (const juce::MemoryBlock& block)
{
    return LayoutImages::decodeImageFile (block.getData(), block.getSize());
}
} // namespace

// Sizes 0 to 5 cover every remainder of the size divided by three, which shapes the last group of
// characters; 17, 255 and 4096 add longer runs. The size also serves as the seed.
TEST (PlayerLayoutBase64, DecodesWhatTheFrameworkWrites)
{
    for (const size_t size : { 0, 1, 2, 3, 4, 5, 17, 255, 4096 })
    {
        const auto data = randomBytes (size, (unsigned) size);
        const auto text = data.toBase64Encoding();
        const auto decoded = LayoutImages::decodeBase64 (text);
        ASSERT_TRUE (decoded.has_value()) << size;
        // Compared as bytes: the framework's comparison of two empty blocks
        // hands null pointers to memcmp, which the undefined-behaviour checks stop.
        const auto bytes = [] (const juce::MemoryBlock& b)
        { return std::vector<char> (b.begin(), b.end()); };
        EXPECT_EQ (bytes (*decoded), bytes (data)) << size;
    }
}

// The encoding is cut into 40-character lines, each followed by a newline and a mixed tab and
// space indent, after a leading newline. decodeBase64 must ignore all of it and return the
// original 300 bytes.
TEST (PlayerLayoutBase64, SpreadOverLinesAndIndentedDecodesTheSame)
{
    const auto data = randomBytes (300, 7);
    const auto text = data.toBase64Encoding();
    juce::String spread = "\n    ";
    for (int i = 0; i < text.length(); i += 40)
        spread << text.substring (i, i + 40) << "\n\t    ";
    const auto decoded = LayoutImages::decodeBase64 (spread);
    ASSERT_TRUE (decoded.has_value());
    EXPECT_EQ (*decoded, data);
}

// The text is a decimal byte count, a dot, then the characters. The count is refused unless the
// characters hold at least that many bits.
TEST (PlayerLayoutBase64, ByteCountMustBeCarriedByTheCharacters)
{
    // Each character carries six bits: 4 characters carry 3 bytes.
    EXPECT_TRUE (LayoutImages::decodeBase64 ("3.AAAA").has_value());
    // Four bytes need 32 bits, but four characters carry only 24.
    EXPECT_FALSE (LayoutImages::decodeBase64 ("4.AAAA").has_value());
    EXPECT_FALSE (LayoutImages::decodeBase64 ("1000.AAAA").has_value());
    // Blanks carry nothing.
    EXPECT_FALSE (LayoutImages::decodeBase64 ("4.AA A A   ").has_value());

    // Every malformed count must be refused rather than clamped or wrapped. 4294967296 is 2 to the
    // power 32, which a 32-bit count would wrap to zero and then accept with the four characters
    // present.
    const struct { const char* text; const char* why; } refused[] = {
        { "-5.AAAAAAAAAAAA", "negative count" },
        { "-1.", "negative count" },
        { "99999999999999999999999.AAAA", "count beyond any size" },
        { "4294967296.AAAA", "count that wraps 32 bits" },
        { "70000000.AAAA", "count above the cap" },
        { "abc", "no dot" },
        { "10", "no dot" },
        { "", "empty" },
    };
    for (const auto& c : refused)
        EXPECT_FALSE (LayoutImages::decodeBase64 (c.text).has_value()) << c.why;

    // The cap holds even when enough characters follow.
    const auto overCap = juce::String (LayoutImages::kMaxDecodedBytes + 1) + "."
                       + juce::String::repeatedString ("A", (int) ((LayoutImages::kMaxDecodedBytes + 1) * 4 / 3 + 4));
    // The count is kMaxDecodedBytes + 1 and the characters exceed what it needs, so the refusal
    // can only come from the cap, not from too few characters.
    EXPECT_FALSE (LayoutImages::decodeBase64 (overCap).has_value());
}

TEST (PlayerLayoutBase64, CharactersDecodeAsTheFrameworksAlphabet)
{
    // '.', '/', '=' and the other characters of the range count 0; anything
    // outside '+'..'z' is skipped. Compared with the framework's own reader
    // where the count is carried.
    const char* texts[] = { "3.+++=", "3./=.A", "6.zzzzzzzz", "1.B{C}", "5.Hello!World", "4.a_b^c`d\\e" };
    // Each text must also be accepted by the framework's fromBase64Encoding, and both readers must
    // give the same bytes, so characters such as braces, backslash or '!' are treated alike by
    // both.
    for (const auto* text : texts)
    {
        juce::MemoryBlock expected;
        ASSERT_TRUE (expected.fromBase64Encoding (text)) << text;
        const auto decoded = LayoutImages::decodeBase64 (text);
        ASSERT_TRUE (decoded.has_value()) << text;
        EXPECT_EQ (*decoded, expected) << text;
    }
    // Bit k of the n-th character lands at bit 6n + k: "B" is 2, "." 0, "+" 63.
    const auto two = LayoutImages::decodeBase64 ("1.B.");
    ASSERT_TRUE (two.has_value());
    EXPECT_EQ ((int) static_cast<const juce::uint8*> (two->getData())[0], 2);
    // Each '+' is 63. The first fills bits 0 to 5 and the low bits of the second fill bits 6 and
    // 7, giving 255.
    const auto full = LayoutImages::decodeBase64 ("1.++");
    EXPECT_EQ ((int) static_cast<const juce::uint8*> (full->getData())[0], 255);
}

// One small file of each format the layout reader takes must decode at its own size.
TEST (PlayerLayoutImages, DecodesSmallFilesOfEveryFormat)
{
    const auto png = pngFile (7, 5);
    const auto pngImage = decode (png);
    ASSERT_TRUE (pngImage.isValid());
    EXPECT_EQ (pngImage.getBounds(), juce::Rectangle<int> (0, 0, 7, 5));

    juce::Image source (juce::Image::RGB, 9, 4, true);
    juce::MemoryOutputStream jpeg;
    ASSERT_TRUE (juce::JPEGImageFormat().writeImageToStream (source, jpeg));
    // readDeclaredSize reports the format and size from the header alone, without decoding pixels;
    // here it must agree with the 9 x 4 image written.
    const auto declared = LayoutImages::readDeclaredSize (jpeg.getData(), jpeg.getDataSize());
    ASSERT_TRUE (declared.has_value());
    EXPECT_EQ (declared->format, LayoutImages::FileFormat::jpeg);
    EXPECT_EQ (declared->width, 9);
    EXPECT_EQ (declared->height, 4);
    EXPECT_EQ (decode (jpeg.getMemoryBlock()).getBounds(), juce::Rectangle<int> (0, 0, 9, 4));

    // The classic one-pixel transparent GIF.
    const auto gif = bytes ({ 'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0xff, 0xff, 0xff, 0, 0, 0,
                              '!', 0xf9, 4, 1, 0, 0, 0, 0, ',', 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 'D', 1, 0, ';' });
    const auto gifImage = decode (gif);
    ASSERT_TRUE (gifImage.isValid());
    EXPECT_EQ (gifImage.getBounds(), juce::Rectangle<int> (0, 0, 1, 1));
}

// Each file below declares a size too large to accept. Where readDeclaredSize is checked it still
// reports that size, so decode's refusal follows from the declared size and not from an unreadable
// header.
TEST (PlayerLayoutImages, RefusesFilesDeclaringHugeSizesBeforeDecoding)
{
    // A PNG signature and IHDR declaring 1,000,000 x 1,000,000 (no pixel data).
    const auto png = bytes ({ 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                              0x00, 0x0f, 0x42, 0x40, 0x00, 0x0f, 0x42, 0x40, 8, 6, 0, 0, 0, 0, 0, 0, 0 });
    const auto declared = LayoutImages::readDeclaredSize (png.getData(), png.getSize());
    ASSERT_TRUE (declared.has_value());
    EXPECT_EQ (declared->format, LayoutImages::FileFormat::png);
    EXPECT_EQ (declared->width, 1000000);
    EXPECT_EQ (declared->height, 1000000);
    EXPECT_FALSE (decode (png).isValid());

    // A GIF whose screen is 60000 x 60000.
    const auto gifScreen = bytes ({ 'G', 'I', 'F', '8', '9', 'a', 0x60, 0xea, 0x60, 0xea, 0, 0, 0,
                                    ',', 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 'D', 1, 0, ';' });
    EXPECT_FALSE (decode (gifScreen).isValid());
    // A GIF with a small screen whose first frame declares 65535 x 65535:
    // the decoder allocates the frame's size.
    const auto gifFrame = bytes ({ 'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0,
                                   '!', 0xfe, 3, 'a', 'b', 'c', 0,
                                   ',', 0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0, 2, 2, 'D', 1, 0, ';' });
    // The reported width is the frame's, not the small screen's.
    const auto frame = LayoutImages::readDeclaredSize (gifFrame.getData(), gifFrame.getSize());
    ASSERT_TRUE (frame.has_value());
    EXPECT_EQ (frame->width, 65535);
    EXPECT_FALSE (decode (gifFrame).isValid());

    // A JPEG whose frame header (after an APP0 segment) declares 60000 x 9000.
    auto jpeg = bytes ({ 0xff, 0xd8, 0xff, 0xe0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0,
                         0xff, 0xc0, 0, 17, 8, 0x23, 0x28, 0xea, 0x60, 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1,
                         0xff, 0xd9 });
    // readDeclaredSize must step over the APP0 segment by its length to reach the frame header.
    const auto jpegSize = LayoutImages::readDeclaredSize (jpeg.getData(), jpeg.getSize());
    ASSERT_TRUE (jpegSize.has_value());
    EXPECT_EQ (jpegSize->width, 60000);
    EXPECT_EQ (jpegSize->height, 9000);
    EXPECT_FALSE (decode (jpeg).isValid());
}

// Both the area and each side are checked. 8192 x 4096 is 33,554,432 pixels, exactly 32 x
// 1,048,576, and one more row is refused. A single column longer than kMaxImageSide is refused
// although its area is small, and a zero side is always refused.
TEST (PlayerLayoutImages, SizeLimits)
{
    EXPECT_TRUE (LayoutImages::isAcceptableSize (1, 1));
    EXPECT_TRUE (LayoutImages::isAcceptableSize (100, 6000));     // the built-in VU strip
    EXPECT_TRUE (LayoutImages::isAcceptableSize (100, 12800));    // a long filmstrip
    EXPECT_TRUE (LayoutImages::isAcceptableSize (8192, 4096));    // exactly 32 megapixels
    EXPECT_FALSE (LayoutImages::isAcceptableSize (8192, 4097));
    EXPECT_FALSE (LayoutImages::isAcceptableSize (1, LayoutImages::kMaxImageSide + 1));
    EXPECT_FALSE (LayoutImages::isAcceptableSize (0, 10));
    EXPECT_FALSE (LayoutImages::isAcceptableSize (10, 0));
}

TEST (PlayerLayoutImages, DataThatNoDecoderTakesGivesNoImage)
{
    // Each block is too short, of no known format, or carries a header or code field the reader
    // must reject. Every one must give an invalid image rather than a partial image or a crash.
    const juce::MemoryBlock cases[] = {
        bytes ({}), bytes ({ 0x89, 'P', 'N', 'G' }), bytes ({ 'x', 'y', 'z', 'w', 'v', 'u' }),
        bytes ({ 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13, 'I', 'H', 'D', 'R' }),   // cut short
        bytes ({ 'G', 'I', 'F', '8', '9', 'a', 0, 0, 1, 0, 0, 0, 0 }),                         // zero width
        // LZW code sizes the framework's reader would overrun its tables with.
        bytes ({ 'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, ',', 0, 0, 0, 0, 1, 0, 1, 0, 0, 12, 2, 'D', 1, 0, ';' }),
        bytes ({ 'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, ',', 0, 0, 0, 0, 1, 0, 1, 0, 0, 9, 2, 'D', 1, 0, ';' }),
        bytes ({ 'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, ',', 0, 0, 0, 0, 1, 0, 1, 0, 0 }),   // no code size
        bytes ({ 0xff, 0xd8, 0xff, 0xda, 0, 8, 1, 2, 3, 4, 5, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }), // scan before frame
    };
    // The block size in the message tells which case failed.
    for (const auto& c : cases)
        EXPECT_FALSE (decode (c).isValid()) << c.getSize();
}

// The same budget is passed to all three calls. Only a null pointer with zero size gives the
// built-in 593 x 242 background. An instrument image that fails to decode gives an invalid image
// and does not fall back to the built-in one.
TEST (PlayerLayoutImages, BackgroundIsTheBuiltInOneOnlyWithoutAnInstrumentImage)
{
    LayoutImages::ImageBudget budget;
    const auto builtIn = LayoutImages::decodeBackground (nullptr, 0, budget);
    EXPECT_EQ (builtIn.getBounds(), juce::Rectangle<int> (0, 0, 593, 242));

    const auto png = pngFile (20, 10);
    EXPECT_EQ (LayoutImages::decodeBackground (png.getData(), png.getSize(), budget).getBounds(), juce::Rectangle<int> (0, 0, 20, 10));

    const char broken[] = "not an image at all";
    EXPECT_FALSE (LayoutImages::decodeBackground (broken, sizeof (broken), budget).isValid());
}

TEST (PlayerLayoutImages, CorruptPngsGiveNoImageInsteadOfCrashing)
{
    // The framework's own PNG reader crashes on these with the system's PNG
    // library; the layout's reader must refuse them.
    const auto good = pngFile (12, 9);
    // The unchanged file must decode, so each failure below comes from its single change.
    ASSERT_TRUE (decode (good).isValid());
    const auto size = good.getSize();

    auto badEndCrc = good;
    static_cast<juce::uint8*> (badEndCrc.getData())[size - 1] ^= 0x55;
    auto badData = good;
    // The flipped byte lies before the 16 trailing bytes that truncated drops, so it is among the
    // bytes the reader does read.
    static_cast<juce::uint8*> (badData.getData())[size - 20] ^= 0xff;
    auto badHeaderCrc = good;
    // Byte 29 is the first byte of the header chunk's checksum: 8 signature bytes, a 4-byte
    // length, a 4-byte type and 13 data bytes come before it.
    static_cast<juce::uint8*> (badHeaderCrc.getData())[29] ^= 0x01;
    juce::MemoryBlock truncated (good.getData(), size - 16);
    // 33 bytes hold the signature and the complete header chunk, with no data chunk after them.
    juce::MemoryBlock headerOnly (good.getData(), 33);

    for (const juce::MemoryBlock* block : { &badData, &badHeaderCrc, &headerOnly })
        EXPECT_FALSE (decode (*block).isValid()) << block->getSize();

    // What follows the rows (the data chunk's checksum, the end chunk) is
    // never read: the rows are all the reader reads.
    for (const juce::MemoryBlock* block : { &badEndCrc, &truncated })
        EXPECT_EQ (decode (*block).getBounds(), juce::Rectangle<int> (0, 0, 12, 9)) << block->getSize();
}

// Red and alpha vary with the column and green with the row. Alpha runs from 0 at column 0 to 255
// at column 15, so the comparison covers alpha handling and not only the size.
TEST (PlayerLayoutImages, PngPixelsMatchTheFrameworksReader)
{
    juce::Image source (juce::Image::ARGB, 16, 8, true);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            source.setPixelAt (x, y, juce::Colour ((juce::uint8) (x * 16), (juce::uint8) (y * 32), 200, (juce::uint8) (x * 17)));
    juce::MemoryOutputStream alphaPng;
    juce::PNGImageFormat().writeImageToStream (source, alphaPng);

    // A second file, written from an RGB image, covers a PNG without an alpha channel.
    juce::Image opaque (juce::Image::RGB, 5, 3, true);
    opaque.clear (opaque.getBounds(), juce::Colours::teal);
    juce::MemoryOutputStream opaquePng;
    juce::PNGImageFormat().writeImageToStream (opaque, opaquePng);

    for (const auto* file : { &alphaPng, &opaquePng })
    {
        const auto ours = LayoutImages::decodeImageFile (file->getData(), file->getDataSize());
        const auto theirs = juce::ImageFileFormat::loadFrom (file->getData(), file->getDataSize());
        ASSERT_TRUE (ours.isValid());
        ASSERT_EQ (ours.getBounds(), theirs.getBounds());
        // The image format must match as well as the pixel values.
        EXPECT_EQ (ours.getFormat(), theirs.getFormat());
        for (int y = 0; y < ours.getHeight(); ++y)
            for (int x = 0; x < ours.getWidth(); ++x)
                ASSERT_EQ (ours.getPixelAt (x, y).getARGB(), theirs.getPixelAt (x, y).getARGB()) << x << "," << y;
    }
}

namespace
{
/** An interlaced (Adam7) RGBA PNG, written with the library itself: the
    framework writes none. */
juce::MemoryBlock interlacedPng (int width, int height)
{
    juce::MemoryBlock out;
    // The write callback appends each piece of output to the MemoryBlock passed as the io pointer;
    // no flush callback is given.
    auto* png = png_create_write_struct (PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    auto* info = png_create_info_struct (png);
    png_set_write_fn (
        png, &out, [] (png_structp p, png_bytep bytes, size_t count)
        { static_cast<juce::MemoryBlock*> (png_get_io_ptr (p))->append (bytes, count); },
        nullptr);
    png_set_IHDR (png, info, (png_uint_32) width, (png_uint_32) height, 8, PNG_COLOR_TYPE_RGB_ALPHA,
                  PNG_INTERLACE_ADAM7, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // One contiguous buffer holds all rows, and rows keeps a pointer to each, as png_set_rows
    // expects.
    std::vector<png_byte> pixels ((size_t) width * (size_t) height * 4);
    std::vector<png_bytep> rows ((size_t) height);
    for (int y = 0; y < height; ++y)
    {
        rows[(size_t) y] = pixels.data() + (size_t) y * (size_t) width * 4;
        for (int x = 0; x < width; ++x)
        {
            auto* p = rows[(size_t) y] + x * 4;
            // Each channel follows a different function of x and y, so a pixel placed by the wrong
            // pass shows up as a wrong value. The largest values, 162, 130 and 180, and the
            // smallest alpha, 165, all fit in a byte.
            p[0] = (png_byte) (x * 9);
            p[1] = (png_byte) (y * 13);
            p[2] = (png_byte) (x * y);
            p[3] = (png_byte) (255 - x * 5);
        }
    }
    png_set_rows (png, info, rows.data());
    // PNG_TRANSFORM_IDENTITY writes the rows as given; the interlace setting in the header makes
    // the library spread them over the seven passes.
    png_write_png (png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct (&png, &info);
    return out;
}
} // namespace

// 19 x 11 is not a multiple of the 8 x 8 Adam7 block, so some passes cover only part of the last
// block in each direction; the pixels must still match the framework's reader everywhere.
TEST (PlayerLayoutImages, InterlacedPngPixelsMatchTheFrameworksReader)
{
    // Rows of an interlaced file arrive over seven passes.
    const auto file = interlacedPng (19, 11);
    const auto ours = LayoutImages::decodeImageFile (file.getData(), file.getSize());
    const auto theirs = juce::ImageFileFormat::loadFrom (file.getData(), file.getSize());
    ASSERT_TRUE (ours.isValid());
    ASSERT_EQ (ours.getBounds(), theirs.getBounds());
    for (int y = 0; y < ours.getHeight(); ++y)
        for (int x = 0; x < ours.getWidth(); ++x)
            ASSERT_EQ (ours.getPixelAt (x, y).getARGB(), theirs.getPixelAt (x, y).getARGB()) << x << "," << y;
}

TEST (PlayerLayoutImages, CorruptJpegsGiveNoImageAndGoodOnesMatchTheFrameworksReader)
{
    // The gradient gives neighbouring pixels different colours, so the decoded image can be
    // compared pixel by pixel with the framework's reader.
    juce::Image source (juce::Image::RGB, 24, 16, true);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 24; ++x)
            source.setPixelAt (x, y, juce::Colour ((juce::uint8) (x * 10), (juce::uint8) (y * 15), 90));
    juce::MemoryOutputStream file;
    ASSERT_TRUE (juce::JPEGImageFormat().writeImageToStream (source, file));
    auto good = file.getMemoryBlock();

    const auto ours = decode (good);
    const auto theirs = juce::ImageFileFormat::loadFrom (good.getData(), good.getSize());
    ASSERT_TRUE (ours.isValid());
    ASSERT_EQ (ours.getBounds(), theirs.getBounds());
    for (int y = 0; y < ours.getHeight(); ++y)
        for (int x = 0; x < ours.getWidth(); ++x)
            ASSERT_EQ (ours.getPixelAt (x, y).getARGB(), theirs.getPixelAt (x, y).getARGB()) << x << "," << y;

    // A zero sampling factor in the frame header: the framework's reader goes
    // on after the library's error and divides by zero.
    auto zeroSampling = good;
    auto* d = static_cast<juce::uint8*> (zeroSampling.getData());
    size_t sof = 0;
    // The search starts at index 2, past the start-of-image marker, and finds the first baseline
    // frame header; sof stays 0 when none is found.
    for (size_t i = 2; i + 1 < zeroSampling.getSize(); ++i)
        if (d[i] == 0xff && d[i + 1] == 0xc0) { sof = i; break; }
    ASSERT_NE (sof, 0u);
    // In the frame header, the marker and length take 4 bytes, the precision 1, the height 2, the
    // width 2 and the component count 1. The first component's id is therefore at offset 10 and
    // its sampling byte at 11.
    d[sof + 11] = 0;   // the first component's sampling factors
    EXPECT_FALSE (decode (zeroSampling).isValid());

    // Forty bytes end the file inside its headers.
    juce::MemoryBlock cut (good.getData(), 40);
    EXPECT_FALSE (decode (cut).isValid());
}

TEST (PlayerLayoutImages, GifsWhoseCodesWouldOverrunTheFrameworksTablesAreRefused)
{
    // Codes 4 (clear), 7, 6, 7, then 6: the last two make entries 6 and 7
    // name each other, and the framework's reader would follow that cycle
    // past the end of its decoding stack.
    const auto cyclic = bytes ({ 'G', 'I', 'F', '8', '9', 'a', 100, 0, 100, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255,
                                 ',', 0, 0, 0, 0, 100, 0, 100, 0, 0, 2, 2, 0xbc, 0x6f, 0, ';' });
    // readDeclaredSize refuses this file as well, so it follows the frame's codes and not only its
    // headers.
    EXPECT_FALSE (LayoutImages::readDeclaredSize (cyclic.getData(), cyclic.getSize()).has_value());
    EXPECT_FALSE (decode (cyclic).isValid());

    // A frame of 1 x 129 whose data is cut off in its second block: the
    // framework's reader would go on with bits from memory it never filled.
    const auto cutOff = bytes ({ 'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0xff, 0xff, 0xff, 0, 0, 0,
                                 '!', 0xf9, 4, 1, 0, 0, 0, 0, ',', 0, 0, 0, 0, 1, 0, 0x81, 0, 0, 2, 2, 0x40, 0x28, 0xba, 0xc0 });
    EXPECT_FALSE (decode (cutOff).isValid());

    // The same frame with codes 4, 0, 1, 5 (clear, two pixels, end) is fine.
    const auto plain = bytes ({ 'G', 'I', 'F', '8', '9', 'a', 2, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255,
                                ',', 0, 0, 0, 0, 2, 0, 1, 0, 0, 2, 2, 0x44, 0x0a, 0, ';' });
    // Palette entry 0 is black and entry 1 is white, as the expected pixels show.
    const auto image = decode (plain);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getBounds(), juce::Rectangle<int> (0, 0, 2, 1));
    EXPECT_EQ (image.getPixelAt (0, 0).getARGB(), 0xff000000u);
    EXPECT_EQ (image.getPixelAt (1, 0).getARGB(), 0xffffffffu);
}
