#include "platform/WebLauncher.h"

#include <windows.h>
#include <shellapi.h>

namespace qtx::platform
{

std::vector<std::string> webAddressLaunchCommand (const std::string&)
{
    return {};
}

bool openWebAddress (const std::string& address)
{
    const int utf8Length = static_cast<int> (address.size());
    const int wideLength = MultiByteToWideChar (CP_UTF8, MB_ERR_INVALID_CHARS, address.data(), utf8Length, nullptr, 0);
    if (wideLength <= 0)
        return false;
    std::wstring wide (static_cast<size_t> (wideLength), L'\0');
    MultiByteToWideChar (CP_UTF8, MB_ERR_INVALID_CHARS, address.data(), utf8Length, wide.data(), wideLength);

    // The shell's association for the scheme opens it; no command line is
    // built from the text.
    const auto result = ShellExecuteW (nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    return reinterpret_cast<INT_PTR> (result) > 32;
}

} // namespace qtx::platform
