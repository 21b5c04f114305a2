/*
 * Checks the values a store holds in memory: how typed setters turn them into text, how getters
 * read that text back, and which changes count as changes. Everything is kept as text, so a value
 * written by one setter can be read by another getter. The later tests drive the store's clock by
 * hand through SetNow to see when a change marks the store dirty or starts the background saver.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "configinfofixture.h"

namespace {

// The order of the members matters: the folder is constructed before the store that opens it, and
// destroyed after the store, whose release may still write there.
class ConfigValues : public ::testing::Test {
protected:
    ScratchDir dir;
    StorePtr store{new TestStore(dir.Folder())};
};

// A flag is reduced to 0 or 1 on the way in, so 2 is stored as 1, and the largest unsigned value
// keeps its unsigned form instead of becoming -1.
TEST_F(ConfigValues, TypedSettersStoreTheirTextForms) {
    store->SetInt(L"D", L"int", 5);
    store->SetInt(L"D", L"neg", -17);
    store->SetBool(L"D", L"two", 2);
    store->SetBool(L"D", L"zero", 0);
    store->SetInt64(L"D", L"big", -9000000000000000000LL);
    store->SetUInt(L"D", L"uint", 4294967295u);
    EXPECT_EQ(store->Get(L"D", L"int"), L"5");
    EXPECT_EQ(store->Get(L"D", L"neg"), L"-17");
    EXPECT_EQ(store->Get(L"D", L"two"), L"1");
    EXPECT_EQ(store->Get(L"D", L"zero"), L"0");
    EXPECT_EQ(store->Get(L"D", L"big"), L"-9000000000000000000");
    EXPECT_EQ(store->Get(L"D", L"uint"), L"4294967295");
}

// Parsing skips leading spaces, takes a sign and stops at the first other character, giving 0 when
// there are no digits. The narrower getters cut the 64-bit result: 4294967297 is 2^32 + 1 and
// reads as 1.
TEST_F(ConfigValues, TypedGettersReadTextLikeWtoi64AndKeepTheLow32Bits) {
    struct Case {
        const wchar_t* text;
        __int64 i64;
        int i32;
    } cases[] = {
        {L"123abc", 123, 123},      {L"abc", 0, 0},        {L"  -42", -42, -42},  {L"+7", 7, 7},
        {L"4294967296", 4294967296LL, 0}, {L"4294967297", 4294967297LL, 1}, {L"256", 256, 256},
        {L"", 0, 0},
    };
    for (const Case& c : cases) {
        store->SetString(L"N", L"k", c.text);
        __int64 v64 = -1;
        int v32 = -1;
        BOOL b = -1;
        unsigned int u = 7;
        EXPECT_TRUE(store->GetInt64(L"N", L"k", &v64)) << c.text;
        EXPECT_EQ(v64, c.i64) << c.text;
        EXPECT_TRUE(store->GetInt(L"N", L"k", &v32));
        EXPECT_EQ(v32, c.i32) << c.text;
        EXPECT_TRUE(store->GetBool(L"N", L"k", &b));
        // The flag getter returns the number itself and not just 0 or 1, so 256 stays 256.
        EXPECT_EQ(b, c.i32) << c.text;
        EXPECT_TRUE(store->GetUInt(L"N", L"k", &u));
        EXPECT_EQ(u, static_cast<unsigned int>(c.i32)) << c.text;
        // A null output is allowed and turns the call into a test for existence.
        EXPECT_TRUE(store->GetInt(L"N", L"k", nullptr));
    }
    int untouched = 99;
    EXPECT_FALSE(store->GetInt(L"N", L"absent", &untouched));
    EXPECT_FALSE(store->GetInt(L"absent", L"k", &untouched));
    // A failed read leaves the caller's variable alone, so a default set beforehand survives.
    EXPECT_EQ(untouched, 99);
}

// Each full line of 76 characters carries 57 bytes and is followed by a line break, even at the
// end. So 57 bytes give 76 + 2 = 78 characters, 58 give 78 + 4 = 82, and 114 give 2 * 78 = 156.
TEST_F(ConfigValues, BinaryValuesUseBase64InLinesOf76) {
    struct Case {
        unsigned length;
        size_t textLength;
        const wchar_t* tail;  // how the text ends
    } cases[] = {
        {0, 0, L""},        {1, 4, L"=="},        {2, 4, L"="},  {3, 4, nullptr},
        {57, 78, L"\r\n"},  {58, 82, nullptr},    {60, 82, nullptr}, {114, 156, L"\r\n"},
    };
    unsigned char data[200];
    // The factor 37 is odd, so the 200 bytes all differ and a shifted or repeated byte would show.
    for (int i = 0; i < 200; ++i) data[i] = static_cast<unsigned char>(i * 37 + 11);
    for (const Case& c : cases) {
        store->SetBinary(L"B", L"k", data, c.length);
        std::wstring text = store->Get(L"B", L"k");
        EXPECT_EQ(text.size(), c.textLength) << c.length;
        if (c.tail) {
            std::wstring tail(c.tail);
            EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << c.length;
        }
        if (c.length == 58 || c.length == 60) {
            EXPECT_EQ(text.substr(76, 2), L"\r\n");
            // The short last line gets no break of its own.
            EXPECT_EQ(text.find(L'\r', 78), std::wstring::npos);
        }
        char* out = nullptr;
        int length = -1;
        ASSERT_TRUE(store->GetBinary(L"B", L"k", &out, &length)) << c.length;
        ASSERT_EQ(length, static_cast<int>(c.length));
        EXPECT_EQ(memcmp(out, data, c.length), 0);
        // The buffer from GetBinary belongs to the caller, who gives it back through FreeBuffer.
        store->FreeBuffer(out);
        EXPECT_TRUE(store->GetBinary(L"B", L"k", nullptr, nullptr));
    }
    EXPECT_FALSE(store->GetBinary(L"B", L"absent", nullptr, nullptr));
    store->FreeBuffer(nullptr);
    store->FreeString(nullptr);
}

TEST_F(ConfigValues, DomainsAndKeysCompareByCodeUnitAndRemoveWithoutMarkingDirty) {
    store->SetString(L"Dom", L"ab", L"xyz");
    // The size is the characters of keys and values together: 2 for ab and 3 for xyz. An unknown
    // domain has size 0.
    EXPECT_EQ(store->GetDomainSize(L"Dom"), 5u);
    EXPECT_EQ(store->GetDomainSize(L"dom"), 0u);
    EXPECT_EQ(store->Get(L"Dom", L"AB"), L"<missing>");
    EXPECT_FALSE(store->GetString(L"Dom", L"missing", nullptr));
    EXPECT_TRUE(store->GetString(L"Dom", L"ab", nullptr));

    ASSERT_TRUE(store->Save());
    ASSERT_TRUE(store->WaitForWrite());
    EXPECT_FALSE(store->IsDirty());
    EXPECT_TRUE(store->DeleteKey(L"Dom", L"ab"));
    EXPECT_FALSE(store->DeleteKey(L"Dom", L"ab"));
    store->SetString(L"Dom", L"cd", L"1");
    EXPECT_TRUE(store->ClearDomain(L"Dom"));
    EXPECT_FALSE(store->ClearDomain(L"Nope"));
    EXPECT_EQ(store->GetDomainSize(L"Dom"), 0u);
    EXPECT_FALSE(store->DeleteKey(L"Nope", L"x"));
}

TEST_F(ConfigValues, SettingTheStoredTextAgainLeavesDirtyAndMarkAlone) {
    store->SetNow(1000);
    store->SetString(L"D", L"k", L"v");
    ASSERT_TRUE(store->Save());
    ASSERT_TRUE(store->WaitForWrite());
    ASSERT_FALSE(store->IsDirty());
    DWORD mark = store->SaveMark();
    // This is 89000 ticks later, outside the save window, so a real change would move the mark.
    store->SetNow(90000);
    store->SetString(L"D", L"k", L"v");
    EXPECT_FALSE(store->IsDirty());
    EXPECT_EQ(store->SaveMark(), mark);
    // A new key set to the empty text exists without marking the store dirty.
    store->SetString(L"D", L"new", L"");
    EXPECT_TRUE(store->GetString(L"D", L"new", nullptr));
    EXPECT_FALSE(store->IsDirty());
}

TEST_F(ConfigValues, NullTextsAreRefusedWithoutChangingAnything) {
    store->SetString(nullptr, L"k", L"v");
    store->SetString(L"D", nullptr, L"v");
    store->SetString(L"D", L"k", nullptr);
    EXPECT_EQ(store->GetDomainSize(L"D"), 0u);
    EXPECT_FALSE(store->GetString(nullptr, L"k", nullptr));
    EXPECT_FALSE(store->GetString(L"D", nullptr, nullptr));
    EXPECT_FALSE(store->DeleteKey(nullptr, nullptr));
    EXPECT_FALSE(store->ClearDomain(nullptr));
    EXPECT_EQ(store->GetDomainSize(nullptr), 0u);
    // Null data with a length must not create the key, not even with an empty text.
    store->SetBinary(L"D", L"k", nullptr, 4);
    EXPECT_FALSE(store->GetString(L"D", L"k", nullptr));
}

TEST_F(ConfigValues, ChangesStartTheSaverOnlyOutsideTheSaveWindow) {
    // The imports of the new store set the mark already.
    const DWORD base = store->SaveMark();
    ASSERT_NE(base, 0u);
    store->SetNow(base);
    store->SetString(L"W", L"a", L"1");
    store->SetNow(base + 59999);
    store->SetString(L"W", L"a", L"2");
    // The limit itself still belongs to the window: at 60000 ticks nothing starts, at 60001 the
    // saver does.
    store->SetNow(base + 60000);
    store->SetString(L"W", L"a", L"3");
    EXPECT_EQ(store->SaveMark(), base);
    EXPECT_FALSE(store->HasWorker());
    EXPECT_EQ(store->Writes(), 0);

    store->SetNow(base + 60001);
    store->SetString(L"W", L"a", L"4");
    EXPECT_EQ(store->SaveMark(), base + 60001u);
    EXPECT_TRUE(store->HasWorker());
    // No Save was called; the change alone started this write, and it carries the newest value, 4.
    ASSERT_TRUE(store->WaitForWrite());
    EXPECT_NE(configtest::ReadDocument(store->GetPath().GetString()).find(L"a=\"4\""), std::wstring::npos);

    // A tick count that wrapped below the mark counts as outside the window.
    store->SetNow(base - 1);
    // The clock is now 60002 ticks below the mark; as an unsigned difference that is 4294907294,
    // far more than 60000.
    store->SetString(L"W", L"a", L"5");
    EXPECT_EQ(store->SaveMark(), base - 1);
}

}  // namespace
