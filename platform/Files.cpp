/*
 * Wraps stdio for binary reading on POSIX. Paths get forward slashes only when opened, seeks and
 * tells go through fseeko and ftello, and each call answers a null file with false or -1. The
 * open-file limit is raised through setrlimit.
 */
#include "platform/Files.h"

#include <sys/resource.h>

namespace qtx::platform
{

std::string toNativePath (const std::string& utf8Path)
{
    std::string native (utf8Path);
    for (auto& c : native)
        if (c == '\\')
            c = '/';
    return native;
}

std::FILE* openForReading (const std::string& utf8Path)
{
    if (utf8Path.empty())
        return nullptr;
    return std::fopen (toNativePath (utf8Path).c_str(), "rb");
}

bool seekTo (std::FILE* file, int64_t position)
{
    // Negative positions are refused; seekBy passes negative offsets through as backward moves.
    return file != nullptr && position >= 0 && fseeko (file, static_cast<off_t> (position), SEEK_SET) == 0;
}

bool seekBy (std::FILE* file, int64_t offset)
{
    return file != nullptr && fseeko (file, static_cast<off_t> (offset), SEEK_CUR) == 0;
}

int64_t tellPosition (std::FILE* file)
{
    return file != nullptr ? static_cast<int64_t> (ftello (file)) : -1;
}

int64_t fileSize (std::FILE* file)
{
    if (file == nullptr)
        return -1;
    const auto here = ftello (file);
    if (here < 0 || fseeko (file, 0, SEEK_END) != 0)
        return -1;
    const auto size = ftello (file);
    // Puts the position back, so a reader partway through the file keeps its place.
    fseeko (file, here, SEEK_SET);
    return static_cast<int64_t> (size);
}

int raiseOpenFileLimit (int wanted)
{
    rlimit limit {};
    if (getrlimit (RLIMIT_NOFILE, &limit) != 0)
        return -1;
    if (limit.rlim_cur < static_cast<rlim_t> (wanted))
    {
        rlimit raised = limit;
        raised.rlim_cur = static_cast<rlim_t> (wanted);
        // The soft limit cannot pass the hard one: wanting 4096 under a hard limit of 2048 asks
        // for 2048, and if setrlimit fails the old soft limit is returned.
        if (raised.rlim_max != RLIM_INFINITY && raised.rlim_max < raised.rlim_cur)
            raised.rlim_cur = raised.rlim_max;
        if (setrlimit (RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    // An unlimited soft limit reports the count that was asked for.
    return limit.rlim_cur == RLIM_INFINITY ? wanted : static_cast<int> (limit.rlim_cur);
}

} // namespace qtx::platform
