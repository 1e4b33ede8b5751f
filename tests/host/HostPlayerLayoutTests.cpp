// Hostile player layouts opened through the built bundle: the test host's
// editor command on an instrument whose layout nests deeper than the parser
// can recurse, holds images that would take gigabytes together, or more
// controls and text than any player, beside layouts at those limits that
// open. Each run must end by itself, neither crashing nor hanging; its peak
// memory and time are printed for the record (the limits of time and memory
// belong to the benchmarks).

#include "tests/host/HostLayoutFixture.h"
#include "tests/support/JpegClaiming.h"

#include <functional>
#include <string>

namespace
{
#if defined(QTX_HOST_TOOL) && defined(QTX_XVFB_RUN)
std::string repeated (const std::string& part, int times)
{
    std::string text;
    text.reserve (part.size() * (size_t) times);
    for (int i = 0; i < times; ++i)
        text += part;
    return text;
}

juce::MemoryBlock pngOf (int width, int height, juce::Colour colour)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    image.clear (image.getBounds(), colour);
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    return out.getMemoryBlock();
}

/** A one-pixel GIF, written by hand: the framework writes none. */
juce::MemoryBlock smallGif()
{
    const unsigned char gif[] = { 'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0xff, 0xff, 0xff, 0, 0, 0,
                                  '!', 0xf9, 4, 1, 0, 0, 0, 0, ',', 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 'D', 1, 0, ';' };
    return juce::MemoryBlock (gif, sizeof (gif));
}

struct HostPlayerLayout : qtx::test::HostLayoutFixture {};
using qtx::test::base64Element;
using qtx::test::player;
#endif
} // namespace

#if defined(QTX_HOST_TOOL) && defined(QTX_XVFB_RUN)

// Refused layouts: each is refused with the layout message and the editor
// still opens, without its controls.
TEST_F (HostPlayerLayout, HostileLayoutsAreRefusedWithoutACrashOrAHang)
{
    std::string forty = "<images>";
    for (int i = 0; i < 40; ++i)
        forty += base64Element (i, qtx::test::jpegClaiming (32768, 1024));
    forty += "</images><knob 1=\"0\"/>";

    const struct
    {
        const char* what;
        std::function<std::string()> layout;
    } cases[] = {
        { "50,000 levels with their close marks in attribute values",
          [] { return player (repeated ("<a b=\"/>\">", 50000) + repeated ("</a>", 50000)); } },
        { "50,000 levels with their close tags in comments",
          [] { return player (repeated ("<a><!-- </a> -->", 50000) + repeated ("</a>", 50000)); } },
        { "forty images of 32768 x 1024", [&] { return player (forty); } },
        { "1,000,000 labels", [] { return player (repeated ("<label/>", 1000000)); } },
        { "a label whose text is 40 MB", [] { return player ("<label 8=\"" + std::string (40u << 20, 'x') + "\"/>"); } },
        { "40 MB of text between two labels",
          [] { return player ("<label/>" + std::string (40u << 20, '\xe9') + "<label/>"); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        writeInstrument (c.layout());
        const auto result = openEditor (c.what);
        EXPECT_EQ (result.exitCode, 0) << result.output;
        EXPECT_TRUE (result.picture.isValid()) << result.output;
    }
}

// Accepted layouts at the limits open at their own size.
TEST_F (HostPlayerLayout, LayoutsAtTheLimitsOpen)
{
    // Every kind of control, as many as a layout may hold, each label's
    // text as long as it may be.
    const auto atTheLimit = []
    {
        std::string children = "<images>" + base64Element (0, pngOf (40, 40 * 64, juce::Colours::orange))
                               + base64Element (1, pngOf (60, 30, juce::Colours::red)) + "</images>";
        const std::string text (1024, 'w');
        for (int i = 0; i < 1000; ++i)
        {
            const auto at = " x=\"" + std::to_string ((i % 40) * 30) + "\" y=\"" + std::to_string ((i / 40) * 30) + "\"";
            switch (i % 8)
            {
                case 0: children += "<label 2=\"1\" 8=\"" + text + "\" width=\"30\" height=\"30\"" + at + "/>"; break;
                case 1: children += "<knob 1=\"0\" 2=\"2\" 11=\"64\"" + at + "/>"; break;
                case 2: children += "<combo 2=\"3\" width=\"30\" height=\"20\"" + at + "/>"; break;
                case 3: children += "<button 1=\"1\" 2=\"9\"" + at + "/>"; break;
                case 4: children += "<fader 2=\"100\" width=\"20\" height=\"30\"" + at + "/>"; break;
                case 5: children += "<meter 2=\"1\" width=\"6\" height=\"30\"" + at + "/>"; break;
                case 6: children += "<vu 2=\"1\" width=\"30\" height=\"30\"" + at + "/>"; break;
                default: children += "<keyboard 4=\"36,47\" width=\"30\" height=\"30\"" + at + "/>"; break;
            }
        }
        return player (children, 1200, 760);
    };

    // A generous real player: twenty long filmstrips of 128 frames.
    const auto filmstrips = []
    {
        std::string children = "<images>";
        for (int i = 0; i < 20; ++i)
            children += base64Element (i, pngOf (100, 100 * 128, juce::Colour::fromHSV ((float) i / 20.0f, 0.6f, 0.8f, 1.0f)));
        children += "</images>";
        for (int i = 0; i < 20; ++i)
            children += "<knob 1=\"" + std::to_string (i) + "\" 2=\"2\" 11=\"128\" x=\"" + std::to_string ((i % 5) * 100)
                        + "\" y=\"" + std::to_string ((i / 5) * 100) + "\"/>";
        return player (children, 500, 400);
    };

    // The most image a layout may hold: two of 32 megapixels, grey below
    // their few bytes of data.
    const auto fullBudget = []
    {
        return player ("<images>" + base64Element (0, qtx::test::jpegClaiming (32768, 1024)) + base64Element (1, qtx::test::jpegClaiming (32768, 1024))
                       + "</images><knob 1=\"0\" 11=\"512\"/><button 1=\"1\" x=\"100\"/>");
    };

    // A GIF image: under the undefined-behaviour checks the framework's
    // reader of it is built without the bounds check.
    const auto gif = [] { return player ("<images>" + base64Element (0, smallGif()) + "</images><knob 1=\"0\" x=\"10\" y=\"10\"/>"); };

    const struct
    {
        const char* what;
        std::function<std::string()> layout;
        int width, height;
    } cases[] = {
        { "1000 controls of every kind, labels of 1024 characters", atTheLimit, 1200, 760 },
        { "twenty filmstrips of 128 frames", filmstrips, 500, 400 },
        { "two images of 32 megapixels, the whole budget", fullBudget, 400, 300 },
        { "a GIF image", gif, 400, 300 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        writeInstrument (c.layout());
        const auto result = openEditor (c.what);
        ASSERT_EQ (result.exitCode, 0) << result.output;
        ASSERT_TRUE (result.picture.isValid()) << result.output;
        EXPECT_EQ (result.picture.getWidth(), c.width);
        EXPECT_EQ (result.picture.getHeight(), c.height);
    }
}

#endif

#if defined(QTX_HOST_TOOL) && defined(QTX_XVFB_RUN)

namespace
{
/** A DOCTYPE whose subset the framework's parser would expand word by word
    against all its words at the first unknown entity. */
std::string parameterEntityLayout (int tokens)
{
    return "<!DOCTYPE player [" + repeated (" %a;", tokens) + "]>" + player ("<label 8=\"&x;\" width=\"200\"/>");
}
} // namespace

// Layouts small to write that made the editor take minutes: each opens or is
// refused like the plain instrument, under 300 MB (the time is printed for
// the record; the run's bound only keeps a hang from hanging the test).
TEST_F (HostPlayerLayout, CostlyLayoutsOpenOrAreRefusedLikeThePlainInstrument)
{
    const auto button = "<button 1=\"0\" width=\"8192\" height=\"8192\"/>";
    const struct
    {
        const char* what;
        std::function<std::string()> layout;
        int width, height;   // 0: refused, the editor keeps a size of its own
    } cases[] = {
        { "the plain instrument", [] { return player ("<label 8=\"plain\" width=\"200\"/><knob x=\"220\"/>"); }, 400, 300 },
        { "a DOCTYPE of 200,000 parameter entities and an unknown entity", [] { return parameterEntityLayout (200000); }, 0, 0 },
        // A piece at each level: gathering the text level by level copied
        // all the text below each level at that level.
        { "36 MB of image text under 250 nested elements",
          [] {
              return player ("<images><0>" + repeated (std::string ((36u << 20) / 250, 'A') + "<a>", 250)
                             + repeated ("</a>", 250) + "</0></images><knob/>");
          },
          0, 0 },
        { "1,000 buttons each covering an 8192 x 8192 window",
          [&] { return player (repeated (button, 1000), 8192, 8192); }, 0, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        writeInstrument (c.layout());
        const auto result = openEditor (c.what);
        ASSERT_EQ (result.exitCode, 0) << result.output;
        ASSERT_TRUE (result.picture.isValid()) << result.output;
        if (c.width > 0)
        {
            EXPECT_EQ (result.picture.getWidth(), c.width);
            EXPECT_EQ (result.picture.getHeight(), c.height);
        }
        EXPECT_LT (childrenPeakKilobytes(), 300 * 1024);
    }
}

// Creating the plug-in loads its first instrument for audio; neither that nor
// the scan of its folder reads the layout beyond its root or decodes a
// picture, so one hostile instrument cannot hold up a host's scan.
TEST_F (HostPlayerLayout, APluginWhoseFirstInstrumentCannotBeShownIsCreatedAtOnce)
{
    std::vector<uint8_t> notAPicture { 0xff, 0xd8, 0xff, 0xc2 };
    notAPicture.resize (4096, 0xa5);
    std::string undecodable = "<images>";
    for (int i = 0; i < 40; ++i)
        undecodable += base64Element (i, juce::MemoryBlock (notAPicture.data(), notAPicture.size()));
    undecodable += "</images>";
    writeInstrument ("<!DOCTYPE player [" + repeated (" %a;", 200000) + "]>"
                         + player (undecodable + "<label 8=\"&x;\"/><knob 1=\"0\"/>"),
                     juce::MemoryBlock (notAPicture.data(), notAPicture.size()), "a-hostile.qtx", "Hostile");
    // A second instrument, so that the host lists them as programs.
    writeInstrument (player ("<knob/>"), {}, "b-plain.qtx", "Plain");

    const auto result = info ("creating the plug-in");
    ASSERT_EQ (result.exitCode, 0) << result.output;
    EXPECT_TRUE (result.output.contains ("0: Hostile")) << result.output;
    EXPECT_TRUE (result.output.contains ("1: Plain")) << result.output;
    EXPECT_LT (childrenPeakKilobytes(), 300 * 1024);
}

// A host creates and destroys the plug-in while it scans; destroying it joins
// the loader, which may still be reading the first instrument's layout. A
// layout of 40 MB is read in large chunks and its read ends once the plug-in
// closes: both runs end by themselves (their times are printed for the
// record).
TEST_F (HostPlayerLayout, APluginWhoseFirstInstrumentHasALargeLayoutIsCreatedAndDestroyed)
{
    // A second instrument in both runs, so that the host lists them as
    // programs and the first one shows.
    writeInstrument (player ("<knob/>"), {}, "b-other.qtx", "Other");
    writeInstrument (player ("<knob/>"), {}, "a-plain.qtx", "Plain");
    const auto plain = info ("create and destroy, the plain instrument");
    ASSERT_EQ (plain.exitCode, 0) << plain.output;
    EXPECT_TRUE (plain.output.contains ("0: Plain")) << plain.output;

    root.getChildFile ("QTVWin.instruments/a-plain.qtx").deleteFile();
    writeInstrument (player ("<pad a=\"" + std::string (40u << 20, 'x') + "\"/><knob/>"), {}, "a-large.qtx", "Large");
    const auto large = info ("create and destroy, a layout of 40 MB");
    ASSERT_EQ (large.exitCode, 0) << large.output;
    EXPECT_TRUE (large.output.contains ("0: Large")) << large.output;
}

#endif
