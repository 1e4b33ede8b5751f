#include "tests/support/TempFolder.h"

#include <cstdlib>
#include <filesystem>

namespace qtx::test
{

TempFolder::TempFolder()
{
    const char* base = std::getenv ("TMPDIR");
    std::string pattern = std::string (base != nullptr ? base : "/tmp") + "/qtx-test-XXXXXX";
    if (char* made = mkdtemp (pattern.data()))
        root = made;
}

TempFolder::~TempFolder()
{
    std::error_code ignored;
    if (! root.empty())
        std::filesystem::remove_all (root, ignored);
}

} // namespace qtx::test
