/*
 * Checks that modulePathOf names the executable holding a given address, as a drive-letter path on
 * Windows, and gives an empty string for null.
 */
#include "platform/ModulePath.h"

#include <gtest/gtest.h>

#include <cctype>

namespace
{
// Its address lies in the test executable, which gives modulePathOf a known module to find.
int functionInThisModule() { return 1; }

bool endsWith (const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare (text.size() - tail.size(), tail.size(), tail) == 0;
}
} // namespace

TEST (PlatformModulePath, NamesTheFileHoldingTheAddress)
{
    const auto path = qtx::platform::modulePathOf (reinterpret_cast<const void*> (&functionInThisModule));
#ifdef _WIN32
    ASSERT_GE (path.size(), 3u);
    EXPECT_TRUE (std::isalpha (static_cast<unsigned char> (path[0])) && path[1] == ':' && path[2] == '\\') << path;
    EXPECT_TRUE (endsWith (path, "\\platform_tests.exe")) << path;
#else
    EXPECT_TRUE (endsWith (path, "/platform_tests")) << path;
#endif
}

TEST (PlatformModulePath, NullAddressGivesEmptyPath)
{
    EXPECT_EQ (qtx::platform::modulePathOf (nullptr), "");
}
