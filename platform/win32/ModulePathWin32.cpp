#include "platform/ModulePath.h"

#include <windows.h>

namespace qtx::platform
{

std::string modulePathOf (const void* addressInModule)
{
    HMODULE module = nullptr;
    if (addressInModule == nullptr
        || ! GetModuleHandleExA (GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                 static_cast<LPCSTR> (addressInModule), &module))
        return {};

    // The wide name, turned into UTF-8 like every other path here: the ANSI
    // form would mangle folder names outside the system code page. The
    // buffer grows until the name fits, since long paths pass MAX_PATH.
    std::wstring wide (MAX_PATH, L'\0');
    for (;;)
    {
        const DWORD length = GetModuleFileNameW (module, wide.data(), static_cast<DWORD> (wide.size()));
        if (length == 0)
            return {};
        if (length < wide.size())
        {
            wide.resize (length);
            break;
        }
        if (wide.size() >= 32768)
            return {};
        wide.resize (wide.size() * 2);
    }

    const int wideLength = static_cast<int> (wide.size());
    const int utf8Length = WideCharToMultiByte (CP_UTF8, 0, wide.data(), wideLength, nullptr, 0, nullptr, nullptr);
    if (utf8Length <= 0)
        return {};
    std::string utf8 (static_cast<size_t> (utf8Length), '\0');
    WideCharToMultiByte (CP_UTF8, 0, wide.data(), wideLength, utf8.data(), utf8Length, nullptr, nullptr);
    return utf8;
}

} // namespace qtx::platform
