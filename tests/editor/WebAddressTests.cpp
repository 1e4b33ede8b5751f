// Which addresses from a layout the editor may open, and how the system's
// opener is started: never through a shell, the address one argument.

#include "editor/WebAddress.h"
#include "platform/WebLauncher.h"
#include "tests/juce/MessageLoop.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{

// One input text and what check should return for it.
struct AddressCase
{
    const char* text;
    const char* opened;   // null: refused
};

// Each refused entry must yield an empty optional, and each accepted one the exact expected text,
// with only surrounding blanks removed and letter case kept, as the uppercase scheme and host
// show.
TEST (WebAddress, OnlyWebAndMailAddressesOfPlainCharactersPass)
{
    const AddressCase cases[] = {
        { "http://example.com", "http://example.com" },
        { "https://www.example.com/products/player?id=12&lang=en#top", "https://www.example.com/products/player?id=12&lang=en#top" },
        { "HTTPS://Example.COM:8443/a-b_c.~d/%7Euser", "HTTPS://Example.COM:8443/a-b_c.~d/%7Euser" },
        { "mailto:support@example.com?subject=Player", "mailto:support@example.com?subject=Player" },
        { "  https://example.com/\n", "https://example.com/" },   // surrounding blanks trimmed

        // Other schemes, or none.
        { "file:///etc/passwd", nullptr },
        { "javascript:alert(1)", nullptr },
        { "ftp://example.com", nullptr },
        { "example.com", nullptr },
        { "/usr/bin/xterm", nullptr },
        { "--help", nullptr },
        { "", nullptr },
        { "http://", nullptr },
        { "mailto:", nullptr },
        { "mailto:-oProxyCommand=x", nullptr },

        // Shell syntax, quotes, blanks and control characters inside.
        { "http://example.com/$(reboot)", nullptr },
        { "http://example.com/`id`", nullptr },
        { "http://example.com/;id", nullptr },
        { "http://example.com/|id", nullptr },
        { "http://example.com/a'b", nullptr },
        { "http://example.com/a\"b", nullptr },
        { "http://example.com/a b", nullptr },
        { "http://example.com/a\nb", nullptr },
        { "http://example.com/a\tb", nullptr },
        { "http://example.com/a\\b", nullptr },
        { "http://example.com/<b>", nullptr },
        { "http://example.com/${HOME}", nullptr },

        // Hosts: no user part, no odd characters, a sane port.
        { "http://example.com@evil.example/", nullptr },
        { "http://-x.example/", nullptr },
        { "http://exa_mple.com/", nullptr },
        { "http://example.com:/", nullptr },
        { "http://example.com:123456/", nullptr },
        { "http://example.com:80a/", nullptr },

        // Escapes must be complete.
        { "http://example.com/%", nullptr },
        { "http://example.com/%4", nullptr },
        { "http://example.com/%zz", nullptr },
    };

    for (const auto& c : cases)
    {
        const auto result = WebAddress::check (juce::String::fromUTF8 (c.text));
        // value_or turns an unexpected refusal into the text "(refused)", so the failure message
        // shows it instead of the accessor throwing on an empty optional.
        if (c.opened == nullptr)
            EXPECT_FALSE (result.has_value()) << "'" << c.text << "' passed";
        else
            EXPECT_EQ (result.value_or ("(refused)"), juce::String (c.opened)) << "'" << c.text << "'";
    }
}

TEST (WebAddress, NonAsciiAndOverlongTextIsRefused)
{
    // Three texts that are each refused although the rest is a valid address: a non-ASCII letter
    // in the host, a character outside ASCII after the path, and a control character.
    EXPECT_FALSE (WebAddress::check (juce::String::fromUTF8 ("http://ex\xc3\xa4mple.com/")).has_value());
    EXPECT_FALSE (WebAddress::check (juce::String ("http://example.com/") + juce::String::charToString (0x202e)).has_value());
    EXPECT_FALSE (WebAddress::check (juce::String ("http://example.com/a") + juce::String::charToString (1)).has_value());

    const juce::String prefix ("http://example.com/");
    // Padded so that the whole text is exactly kMaxLength characters long; that length passes and
    // one more character fails, so the limit is inclusive.
    const auto longest = prefix + juce::String::repeatedString ("a", WebAddress::kMaxLength - prefix.length());
    EXPECT_TRUE (WebAddress::check (longest).has_value());
    EXPECT_FALSE (WebAddress::check (longest + "a").has_value());
}

#if ! defined (_WIN32)
TEST (WebLauncher, TheOpenerIsXdgOpenWithTheAddressAsItsOnlyArgument)
{
    const std::string address = "https://example.com/a?b=1&c=2#d";
    // The command is an argument list, not a command line: the address, with its '&' and '#',
    // stays one whole element after the opener's name.
    EXPECT_EQ (qtx::platform::webAddressLaunchCommand (address), (std::vector<std::string> { "xdg-open", address }));
}

TEST (WebLauncher, TheStartedOpenerReceivesTheAddressUnsplitAndUninterpreted)
{
    // A stand-in opener first on the search path writes out the arguments it
    // gets; a shell between would split the address at '&' and expand '$'.
    juce::TemporaryFile folderHolder;
    // The temporary file's unique name is used as a directory that holds the script and its
    // record; deleteRecursively at the end removes it.
    const auto folder = folderHolder.getFile();
    ASSERT_TRUE (folder.createDirectory());
    const auto record = folder.getChildFile ("arguments.txt");
    const auto opener = folder.getChildFile ("xdg-open");
    // The script writes its argument count and each argument in brackets into a .part file, then
    // renames it, so the record appears complete or not at all and the wait below never reads half
    // a file.
    ASSERT_TRUE (opener.replaceWithText ("#!/bin/sh\n"
                                         "printf '%s\\n' \"$#\" > \"" + record.getFullPathName() + ".part\"\n"
                                         "for a in \"$@\"; do printf '[%s]\\n' \"$a\" >> \""
                                         + record.getFullPathName() + ".part\"; done\n"
                                         "mv \"" + record.getFullPathName() + ".part\" \"" + record.getFullPathName() + "\"\n",
                                         false, false, "\n"));
    ASSERT_TRUE (opener.setExecutePermission (true));

    const char* oldPath = std::getenv ("PATH");
    const std::string savedPath = oldPath != nullptr ? oldPath : "";
    // Putting the folder first makes this script the xdg-open that is found first on the search
    // path.
    setenv ("PATH", (folder.getFullPathName().toStdString() + ":" + savedPath).c_str(), 1);
    const std::string address = "https://example.com/a?b=1&c=$HOME";
    const bool started = qtx::platform::openWebAddress (address);
    // PATH is restored straight after the call and before any assertion can end the test, so later
    // tests run with the original search path.
    setenv ("PATH", savedPath.c_str(), 1);
    ASSERT_TRUE (started);

    // The opener runs on its own, so the message loop is pumped until the record exists, up to the
    // 10000 limit.
    ASSERT_TRUE (qtx::test::pumpUntil ([&] { return record.existsAsFile(); }, 10000));
    // The expected record is "1" and then the whole address in one bracket; a shell would have
    // split it at '&' and replaced $HOME.
    EXPECT_EQ (record.loadFileAsString(), "1\n[" + juce::String (address) + "]\n");
    folder.deleteRecursively();
}

TEST (WebLauncher, AMissingOpenerIsReportedAsNotStarted)
{
    const char* oldPath = std::getenv ("PATH");
    const std::string savedPath = oldPath != nullptr ? oldPath : "";
    juce::TemporaryFile emptyFolder;
    ASSERT_TRUE (emptyFolder.getFile().createDirectory());
    // A search path that holds only an empty folder gives no xdg-open to find, so openWebAddress
    // must report that nothing started; PATH is restored before the check.
    setenv ("PATH", emptyFolder.getFile().getFullPathName().toRawUTF8(), 1);
    const bool started = qtx::platform::openWebAddress ("https://example.com/");
    setenv ("PATH", savedPath.c_str(), 1);
    emptyFolder.getFile().deleteRecursively();
    EXPECT_FALSE (started);
}
#endif

} // namespace
