#include "tests/support/OpenFileCount.h"

#ifdef _WIN32
 #include <cstdint>
 #include <cstdio>
 #include <cstdlib>
 #include <io.h>
#else
 #include <dirent.h>
#endif

namespace qtx::test
{

int countOpenFiles()
{
    int n = 0;
#ifdef _WIN32
    // Asking about a free descriptor is refused through the invalid-parameter
    // handler, which must not end the test.
    const auto previous = _set_invalid_parameter_handler (
        [] (const wchar_t*, const wchar_t*, const wchar_t*, unsigned, uintptr_t) {});
    for (int fd = 0; fd < _getmaxstdio(); ++fd)
        if (_get_osfhandle (fd) != -1)
            ++n;
    _set_invalid_parameter_handler (previous);
#else
    if (DIR* d = opendir ("/proc/self/fd"))
    {
        while (readdir (d) != nullptr)
            ++n;
        closedir (d);
    }
#endif
    return n;
}

} // namespace qtx::test
