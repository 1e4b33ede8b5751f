#include "tests/support/TempFolder.h"

#include <cstdlib>
#include <filesystem>

#ifdef _WIN32
 #include <random>
#endif

namespace qtx::test
{

TempFolder::TempFolder()
{
   #ifdef _WIN32
    // No mkdtemp here: try random names until one is new. The path is kept
    // in UTF-8 with the system's backslashes, as instrument files hold them.
    std::error_code error;
    const auto base = std::filesystem::temp_directory_path (error);
    if (error)
        return;
    std::random_device seed;
    std::mt19937 random (seed());
    for (int attempt = 0; attempt < 100 && root.empty(); ++attempt)
    {
        const auto candidate = base / ("qtx-test-" + std::to_string (random()));
        if (std::filesystem::create_directory (candidate, error))
            root = candidate.u8string();
    }
   #else
    const char* base = std::getenv ("TMPDIR");
    std::string pattern = std::string (base != nullptr ? base : "/tmp") + "/qtx-test-XXXXXX";
    if (char* made = mkdtemp (pattern.data()))
        root = made;
   #endif
}

TempFolder::~TempFolder()
{
    std::error_code ignored;
    if (! root.empty())
        std::filesystem::remove_all (std::filesystem::u8path (root), ignored);
}

} // namespace qtx::test
