#include "editor/WebAddress.h"

#include <cstring>

namespace
{
bool isAlphaNumeric (juce::juce_wchar c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool isHexDigit (juce::juce_wchar c) noexcept
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Letters, digits, the unreserved marks and the delimiters a web or mail
// address needs. Left out: blanks, quotes, and every character a shell or a
// launcher script could take as syntax ($ ` \ ; | < > ( ) * ! ' { } ^ ").
bool isAddressCharacter (juce::juce_wchar c) noexcept
{
    if (isAlphaNumeric (c))
        return true;
    switch (c)
    {
        case '-': case '.': case '_': case '~':
        case ':': case '/': case '?': case '#': case '[': case ']': case '@':
        case '&': case '=': case '+': case ',': case '%':
            return true;
        default:
            return false;
    }
}

// Every character allowed, and every '%' followed by two hex digits.
bool isAddressText (const juce::String& text)
{
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (! isAddressCharacter (c))
            return false;
        if (c == '%')
        {
            const auto high = p.getAndAdvance();
            if (! isHexDigit (high))
                return false;
            const auto low = p.getAndAdvance();
            if (! isHexDigit (low))
                return false;
        }
    }
    return true;
}

// host[:port], the host a non-empty run of letters, digits, '-' and '.',
// the port 1 to 5 digits. No user part: "a.com@b.com" names b.com.
bool isAuthority (const juce::String& authority)
{
    const int colon = authority.indexOfChar (':');
    const auto host = colon >= 0 ? authority.substring (0, colon) : authority;
    if (host.isEmpty() || host.startsWithChar ('-') || host.startsWithChar ('.'))
        return false;
    for (auto p = host.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (! isAlphaNumeric (c) && c != '-' && c != '.')
            return false;
    }
    if (colon < 0)
        return true;
    const auto port = authority.substring (colon + 1);
    return port.isNotEmpty() && port.length() <= 5 && port.containsOnly ("0123456789");
}
} // namespace

namespace WebAddress
{
std::optional<juce::String> check (const juce::String& text)
{
    const auto address = text.trim();
    if (address.isEmpty() || address.length() > kMaxLength || ! isAddressText (address))
        return std::nullopt;

    for (const char* scheme : { "http://", "https://" })
    {
        if (! address.startsWithIgnoreCase (scheme))
            continue;
        const auto rest = address.substring ((int) std::strlen (scheme));
        const int end = rest.indexOfAnyOf ("/?#");
        if (! isAuthority (end >= 0 ? rest.substring (0, end) : rest))
            return std::nullopt;
        return address;
    }

    if (address.startsWithIgnoreCase ("mailto:"))
    {
        const auto recipient = address.substring (7);
        // Something to write to, and nothing a mail program reads as an option.
        if (recipient.isEmpty() || recipient.startsWithChar ('-') || recipient.startsWith ("//"))
            return std::nullopt;
        return address;
    }

    return std::nullopt;
}
} // namespace WebAddress
