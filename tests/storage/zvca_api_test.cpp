// Download-name keys and the version test of the ZV interface.
#include <gtest/gtest.h>
#include <windows.h>

#include "zvca_api.h"

TEST(DownloadKeys, EveryKeyOfANameDecodesToIt) {
    const wchar_t* names[] = {L"a", L"z", L"Z", L"0", L"9", L"abcXYZ0123456789", L"SongId42", L""};
    for (const wchar_t* n : names) {
        CString name(n);
        for (int round = 0; round < 20; ++round) {
            CString key = ZV::ConvertToMultiDldKey(name);
            ASSERT_EQ(2 * name.GetLength(), key.GetLength());
            for (int i = 0; i < key.GetLength(); i += 2) {
                EXPECT_TRUE(key[i] >= L'0' && key[i] <= L'9');
                // The second character stays in the range of the original one.
                wchar_t c = name[i / 2], x = key[i + 1];
                if (c >= L'a') EXPECT_TRUE(x >= L'a' && x <= c);
                else if (c >= L'A') EXPECT_TRUE(x >= L'A' && x <= c);
                else EXPECT_TRUE(x >= L'0' && x <= c);
            }
            EXPECT_STREQ(name, ZV::ConvertToMultiDldFileName(key));
        }
    }
    CString a(L"a");
    EXPECT_STREQ(L"0a", ZV::ConvertToMultiDldKey(a));
}

TEST(DownloadKeys, NamesOutsideLettersAndDigitsHaveNoKey) {
    for (const wchar_t* n : {L"a b", L"x.mp3", L"歌", L"a/b"}) {
        CString name(n);
        EXPECT_STREQ(L"", ZV::ConvertToMultiDldKey(name));
    }
}

TEST(DownloadKeys, CraftedKeysDoNotDecodeToSeparators) {
    struct {
        const wchar_t* key;
        const wchar_t* expected;
    } cases[] = {
        {L"0a1a9a", L"abj"},
        {L"5U", L"Z"},
        {L"9q", L"z"},
        {L"odd", L""},
        {L"9R", L""},  // 'R' + 9 leaves the capitals
        {L"1Z", L""},
        {L"1z", L""},
        {L"19", L""},  // '9' + 1 would be ':'
        {L"5*", L""},  // '*' + 5 would be '/'
        {L"2Z0a", L""},
        {L"x9", L""},  // the count must be a digit
        {L"0.", L""},
        {L"0\\", L""},
        {L"", L""},
    };
    for (const auto& c : cases) {
        CString key(c.key);
        EXPECT_STREQ(c.expected, ZV::ConvertToMultiDldFileName(key)) << CStringA(c.key).GetString();
    }
}

TEST(WindowsVersion, VistaOrLaterUnderThisPrefix) {
    OSVERSIONINFOW info = {sizeof(info)};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    ASSERT_TRUE(GetVersionExW(&info));
#pragma GCC diagnostic pop
    EXPECT_EQ(info.dwMajorVersion > 5 ? 1 : 0, ZV::IsWindowsVista());
    EXPECT_EQ(ZV::IsWindowsVista(), ZV::IsWindowsVista());
}
