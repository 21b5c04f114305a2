/*
 * Exercises CRegKey against the real registry under HKEY_CURRENT_USER, from writing values to
 * deleting whole subtrees. Each test creates the same scratch key, works below it and compares the
 * returned error codes and sizes. The fixture removes that key after each test, so the tests share
 * one path but no contents.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <atlbase.h>

namespace {
const wchar_t kRoot[] = L"Software\\VorelloTests\\Platform";

class RegKeyTest : public ::testing::Test {
protected:
    // Runs after a failed ASSERT too, so a broken test leaves no values for the next. Only the
    // Platform subkey goes; its parent stays. If the parent was never created there is nothing to
    // remove.
    void TearDown() override {
        CRegKey parent;
        if (parent.Open(HKEY_CURRENT_USER, L"Software\\VorelloTests") == ERROR_SUCCESS)
            parent.RecurseDeleteKey(L"Platform");
    }
};
}  // namespace

TEST_F(RegKeyTest, StringAndDwordValuesRoundTrip) {
    CRegKey key;
    DWORD disposition = 0;
    ASSERT_EQ(key.Create(HKEY_CURRENT_USER, kRoot, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE, nullptr,
                         &disposition),
              ERROR_SUCCESS);
    // Holds only if the key was absent before, so it relies on the cleanup of earlier runs.
    EXPECT_EQ(disposition, (DWORD)REG_CREATED_NEW_KEY);
    EXPECT_EQ(key.SetStringValue(L"CACHEPATH", L"D:\\VorelloCache\\"), ERROR_SUCCESS);
    EXPECT_EQ(key.SetDWORDValue(L"Count", 0xDEADBEEF), ERROR_SUCCESS);
    key.Close();

    CRegKey reader;
    ASSERT_EQ(reader.Open(HKEY_CURRENT_USER, kRoot, KEY_READ), ERROR_SUCCESS);
    wchar_t text[64];
    ULONG chars = 64;
    EXPECT_EQ(reader.QueryStringValue(L"CACHEPATH", text, &chars), ERROR_SUCCESS);
    EXPECT_STREQ(text, L"D:\\VorelloCache\\");
    EXPECT_EQ(chars, 17u);  // with the terminator, which the value holds

    DWORD raw = 0, type = 0, bytes = 0;
    EXPECT_EQ(RegQueryValueExW(reader, L"CACHEPATH", nullptr, &type, nullptr, &bytes), ERROR_SUCCESS);
    // 16 characters and the terminator make 17, or 34 bytes, which shows that the write stored the
    // terminator.
    EXPECT_EQ(bytes, 17u * sizeof(wchar_t));

    // The count is both input and output: a buffer of 4 fails and the needed size comes back in
    // it.
    ULONG small = 4;
    EXPECT_EQ(reader.QueryStringValue(L"CACHEPATH", text, &small), ERROR_MORE_DATA);
    EXPECT_GE(small, 17u);
    ULONG sizeOnly = 0;
    EXPECT_EQ(reader.QueryStringValue(L"CACHEPATH", nullptr, &sizeOnly), ERROR_SUCCESS);
    EXPECT_GE(sizeOnly, 17u);

    EXPECT_EQ(reader.QueryDWORDValue(L"Count", raw), ERROR_SUCCESS);
    EXPECT_EQ(raw, 0xDEADBEEF);
    EXPECT_EQ(reader.QueryDWORDValue(L"CACHEPATH", raw), ERROR_INVALID_DATA);
    // Set again because the earlier query overwrote it with 17.
    chars = 64;
    EXPECT_EQ(reader.QueryStringValue(L"Count", text, &chars), ERROR_INVALID_DATA);
    EXPECT_EQ(reader.QueryDWORDValue(L"Missing", raw), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegKeyTest, TextStoredWithoutTerminatorReadsTerminated) {
    CRegKey key;
    ASSERT_EQ(key.Create(HKEY_CURRENT_USER, kRoot), ERROR_SUCCESS);
    const wchar_t value[] = L"C:\\abc";
    // Stores 12 bytes, the six characters alone, so the reader has to add the terminator itself.
    ASSERT_EQ(RegSetValueExW(key, L"Bare", 0, REG_SZ, reinterpret_cast<const BYTE*>(value), 6 * sizeof(wchar_t)),
              ERROR_SUCCESS);
    wchar_t text[16];
    // A nonzero filler makes a missing terminator show up in the comparison.
    for (size_t i = 0; i < 16; ++i) text[i] = L'#';
    ULONG chars = 16;
    EXPECT_EQ(key.QueryStringValue(L"Bare", text, &chars), ERROR_SUCCESS);
    EXPECT_STREQ(text, L"C:\\abc");
    EXPECT_EQ(chars, 7u);
    ULONG exact = 6;  // room for the characters but not a terminator
    EXPECT_EQ(key.QueryStringValue(L"Bare", text, &exact), ERROR_MORE_DATA);
    EXPECT_GE(exact, 7u);
}

TEST_F(RegKeyTest, DeleteValueAndRecurseDeleteKey) {
    CRegKey key;
    ASSERT_EQ(key.Create(HKEY_CURRENT_USER, kRoot), ERROR_SUCCESS);
    CRegKey deep;
    // One call creates the levels a and b on the way to c.
    ASSERT_EQ(deep.Create(key, L"a\\b\\c"), ERROR_SUCCESS);
    EXPECT_EQ(deep.SetDWORDValue(L"x", 1), ERROR_SUCCESS);
    deep.Close();
    EXPECT_EQ(key.SetDWORDValue(L"gone", 1), ERROR_SUCCESS);
    EXPECT_EQ(key.DeleteValue(L"gone"), ERROR_SUCCESS);
    EXPECT_EQ(key.DeleteValue(L"gone"), ERROR_FILE_NOT_FOUND);

    EXPECT_EQ(key.RecurseDeleteKey(L""), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(key.RecurseDeleteKey(L"a"), ERROR_SUCCESS);
    CRegKey check;
    EXPECT_EQ(check.Open(key, L"a", KEY_READ), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(check.Open(HKEY_CURRENT_USER, kRoot, KEY_READ), ERROR_SUCCESS);  // the key itself stays
    EXPECT_EQ(key.RecurseDeleteKey(L"nothing-here"), ERROR_FILE_NOT_FOUND);

    CRegKey empty;
    EXPECT_EQ(empty.Open(nullptr, L"x"), ERROR_INVALID_HANDLE);
    EXPECT_EQ(empty.Close(), ERROR_SUCCESS);
}
