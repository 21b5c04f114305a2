#include <gtest/gtest.h>
#include <windows.h>

#include "handles.h"

#include <utility>

using vorello::unique_event;
using vorello::unique_find;
using vorello::unique_handle;
using vorello::unique_hkey;
using vorello::unique_hmodule;

namespace {
// A kernel handle is open while GetHandleInformation answers for it.
bool IsOpen(HANDLE h) {
    DWORD flags = 0;
    return GetHandleInformation(h, &flags) != FALSE;
}
}  // namespace

TEST(Handles, OwnerClosesMovesAndReleases) {
    HANDLE raw = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    {
        unique_handle a(raw);
        EXPECT_TRUE(a);
        unique_handle b(std::move(a));
        EXPECT_FALSE(a);
        EXPECT_EQ(b.get(), raw);
        EXPECT_TRUE(IsOpen(raw));
    }
    EXPECT_FALSE(IsOpen(raw));

    HANDLE kept = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    {
        unique_handle c(kept);
        EXPECT_EQ(c.release(), kept);
    }
    EXPECT_TRUE(IsOpen(kept));
    unique_handle d(kept);
    HANDLE other = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    d.reset(other);
    EXPECT_FALSE(IsOpen(kept));
    EXPECT_TRUE(IsOpen(other));
    d = unique_handle();
    EXPECT_FALSE(IsOpen(other));
}

TEST(Handles, NullAndInvalidValueAreBothEmpty) {
    unique_handle a(INVALID_HANDLE_VALUE);
    EXPECT_FALSE(a);
    unique_handle b(nullptr);
    EXPECT_FALSE(b);
    unique_handle file(CreateFileW(L"C:\\no\\such\\folder\\file.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_FALSE(file);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_PATH_NOT_FOUND);
}

TEST(Handles, FindKeyAndModuleOwners) {
    WIN32_FIND_DATAW fd;
    unique_find find(FindFirstFileW(L"C:\\windows\\*", &fd));
    EXPECT_TRUE(find);
    EXPECT_TRUE(FindNextFileW(find.get(), &fd));
    unique_find none(FindFirstFileW(L"C:\\no-such-dir-xyz\\*", &fd));
    EXPECT_FALSE(none);

    unique_hkey key;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software", 0, KEY_READ, key.put()), ERROR_SUCCESS);
    EXPECT_TRUE(key);
    unique_hkey root(HKEY_CURRENT_USER);  // a predefined root is never closed
    EXPECT_FALSE(root);
    root.reset();
    unique_hkey again;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software", 0, KEY_READ, again.put()), ERROR_SUCCESS);

    HMODULE before = GetModuleHandleW(L"version.dll");
    {
        unique_hmodule mod(LoadLibraryW(L"version.dll"));
        ASSERT_TRUE(mod);
        EXPECT_NE(GetProcAddress(mod.get(), "GetFileVersionInfoSizeW"), nullptr);
    }
    if (!before) {
        EXPECT_EQ(GetModuleHandleW(L"version.dll"), nullptr);
    }
}

TEST(Handles, EventHelper) {
    unique_event ev;
    EXPECT_FALSE(ev.wait(0));
    ASSERT_TRUE(ev.create(true, false));
    EXPECT_FALSE(ev.is_signaled());
    ev.SetEvent();
    EXPECT_TRUE(ev.wait(0));
    ev.ResetEvent();
    EXPECT_FALSE(ev.wait(0));
    vorello::unique_cotaskmem_string mem(static_cast<wchar_t*>(CoTaskMemAlloc(8)));
    EXPECT_TRUE(mem);
}
