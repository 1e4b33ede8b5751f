// The Windows plug-in module's version resource, read the way Windows (and
// a host's plug-in list or Explorer's properties page) reads it.

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Converts a UTF-8 string for the wide-character version APIs: the first call returns the length
// including the terminator, since -1 marks null-terminated input, and the resize drops that
// terminator. A failed conversion gives 0, so the one-character buffer shrinks to an empty string.
std::wstring widen (const char* text)
{
    const int length = MultiByteToWideChar (CP_UTF8, 0, text, -1, nullptr, 0);
    std::wstring wide (static_cast<size_t> (length > 0 ? length : 1), L'\0');
    MultiByteToWideChar (CP_UTF8, 0, text, -1, wide.data(), length);
    wide.resize (wide.size() - 1);
    return wide;
}

class ModuleVersion : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::wstring path = widen (QTX_VST3_MODULE);
        DWORD ignored = 0;
        // A size of 0 means no version resource or an unreadable file; a fatal assertion in SetUp
        // stops the test before its body runs.
        const DWORD size = GetFileVersionInfoSizeW (path.c_str(), &ignored);
        ASSERT_GT (size, 0u) << "no version resource in " << QTX_VST3_MODULE;
        info.resize (size);
        ASSERT_TRUE (GetFileVersionInfoW (path.c_str(), 0, size, info.data()));
    }

    /** A string of the block that the module's first translation names, as
        a reader that follows the translation table finds it. */
    std::wstring text (const wchar_t* name)
    {
        // Each entry of the translation table is a language word followed by a code-page word;
        // only the first entry is used.
        struct Translation
        {
            WORD language;
            WORD codePage;
        };
        Translation* translation = nullptr;
        UINT length = 0;
        if (! VerQueryValueW (info.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**> (&translation),
                              &length)
            || length < sizeof (Translation))
            return L"<no translation>";
        wchar_t key[128];
        // Language 0x0409 with code page 0x04b0 gives the key "\StringFileInfo\040904b0\" followed
        // by the name, in lowercase hex.
        swprintf (key, 128, L"\\StringFileInfo\\%04x%04x\\%ls", translation->language, translation->codePage, name);
        wchar_t* value = nullptr;
        if (! VerQueryValueW (info.data(), key, reinterpret_cast<void**> (&value), &length) || value == nullptr)
            return L"<missing>";
        // The value points into info, so the copy into the returned string must happen while info
        // is alive.
        return value;
    }

    // Holds the whole version block; every VerQueryValueW result points into it.
    std::vector<unsigned char> info;
};
} // namespace

TEST_F (ModuleVersion, NamesTheCompanyAndTheProduct)
{
    EXPECT_EQ (text (L"CompanyName"), L"Quillfern");
    EXPECT_EQ (text (L"FileDescription"), L"Tarrow Sampler Player");
    EXPECT_EQ (text (L"ProductName"), L"Tarrow Sampler Player");
}

TEST_F (ModuleVersion, CarriesTheFileAndProductVersions)
{
    EXPECT_EQ (text (L"FileVersion"), L"2.9.3");
    EXPECT_EQ (text (L"ProductVersion"), L"2.9.3");

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE (VerQueryValueW (info.data(), L"\\", reinterpret_cast<void**> (&fixed), &length));
    ASSERT_GE (length, sizeof (VS_FIXEDFILEINFO));
    EXPECT_EQ (fixed->dwSignature, 0xFEEF04BDu);
    // 2.9.3.0 as file version, 0.0.0.0 as product version.
    EXPECT_EQ (fixed->dwFileVersionMS, 0x00020009u);
    EXPECT_EQ (fixed->dwFileVersionLS, 0x00030000u);
    EXPECT_EQ (fixed->dwProductVersionMS, 0u);
    EXPECT_EQ (fixed->dwProductVersionLS, 0u);
    EXPECT_EQ (fixed->dwFileType, static_cast<DWORD> (VFT_DLL));
}
