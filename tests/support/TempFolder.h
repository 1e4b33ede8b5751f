#pragma once
// A temporary folder that lives as long as the object.

#include <string>

namespace qtx::test
{

class TempFolder
{
public:
    TempFolder();
    ~TempFolder();
    TempFolder (const TempFolder&) = delete;
    TempFolder& operator= (const TempFolder&) = delete;

    const std::string& path() const { return root; }
    /** Path of a file below the folder, joined with the system's separator. */
    std::string file (const std::string& name) const { return root + kSeparator + name; }

#ifdef _WIN32
    static constexpr char kSeparator = '\\';
#else
    static constexpr char kSeparator = '/';
#endif

private:
    std::string root;
};

} // namespace qtx::test
