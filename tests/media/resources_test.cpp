// Strings, icons, images and data of the stand-in "VorelloResource.dll".
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <thread>
#include <vector>

#include "childprocess.h"
#include "resourcemodule.h"
#include "scratchdir.h"

TEST(ResourceModule, LoadedOnceAsADataFile) {
    HINSTANCE module = vorello::GetResourceHandle();
    ASSERT_NE(module, nullptr);
    // Data-file handles carry a tag in their low bits; no code of the module
    // is mapped, so the loader does not know it by name.
    EXPECT_NE(reinterpret_cast<ULONG_PTR>(module) & 3, 0u);
    EXPECT_EQ(GetModuleHandleW(L"VorelloResource.dll"), nullptr);

    std::vector<HINSTANCE> seen(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&seen, i] { seen[i] = vorello::GetResourceHandle(); });
    for (auto& t : threads) t.join();
    for (HINSTANCE h : seen) EXPECT_EQ(h, module);
}

TEST(ResourceModule, StringsAndFormats) {
    CString text(L"before");
    EXPECT_GT(vorello::LoadStringW(1111, text), 0);
    EXPECT_EQ(text.Find(L".MP3 "), 0) << CStringA(text).GetString();
    CString same;
    EXPECT_GT(vorello::LoadAtlString(1111, same), 0);
    EXPECT_EQ(same, text);

    text = L"before";
    EXPECT_EQ(vorello::LoadStringW(4321, text), 0);
    EXPECT_EQ(text, L"before");

    CString out(L"kept");
    EXPECT_EQ(vorello::FormatString(out, 1112, L"歌单", 12), 1);
    EXPECT_EQ(out, L"歌单: 12 songs");
    EXPECT_EQ(vorello::FormatAtlString(out, 1112, L"list", 3), 1);
    EXPECT_EQ(out, L"list: 3 songs");
    out = L"kept";
    EXPECT_EQ(vorello::FormatString(out, 4321, L"x", 1), 0);
    EXPECT_EQ(out, L"kept");
}

TEST(ResourceModule, IconsCursorsImagesAndData) {
    HICON icon = nullptr;
    EXPECT_EQ(vorello::LoadIconW(101, icon), 1);
    EXPECT_NE(icon, nullptr);
    HCURSOR cursor = nullptr;
    EXPECT_EQ(vorello::LoadCursorW(102, cursor), 1);
    EXPECT_NE(cursor, nullptr);
    EXPECT_EQ(vorello::LoadIconW(4321, icon), 0);

    HANDLE image = reinterpret_cast<HANDLE>(1);
    ASSERT_EQ(vorello::LoadImageW(103, IMAGE_BITMAP, 0, 0, image), 1);
    BITMAP info = {};
    ASSERT_EQ(GetObjectW(image, sizeof(info), &info), (int)sizeof(info));
    EXPECT_EQ(info.bmWidth, 8);
    EXPECT_EQ(info.bmHeight, 6);
    DeleteObject(image);
    image = reinterpret_cast<HANDLE>(1);
    EXPECT_EQ(vorello::LoadImageW(4321, IMAGE_BITMAP, 0, 0, image), 0);
    EXPECT_EQ(image, nullptr);

    int size = -1;
    const char* data = static_cast<const char*>(vorello::DllGetResData(105, &size, RT_RCDATA));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::string(data, size), "raw-bytes");
    EXPECT_EQ(vorello::DllGetResData(105, nullptr, RT_RCDATA), data);
    const unsigned char* png = static_cast<const unsigned char*>(vorello::DllGetResData(104, &size, L"PNG"));
    ASSERT_NE(png, nullptr);
    EXPECT_EQ(png[1], 'P');
    size = -1;
    EXPECT_EQ(vorello::DllGetResData(4321, &size, RT_RCDATA), nullptr);
    EXPECT_EQ(size, -1);
}

// Run from a folder without the module, by a program that holds string 1111
// and raw data 105 itself: nothing of its own may come back.
TEST(ResourceModule, MissingModuleFailsEveryCallCleanly) {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(GetModuleHandleW(L"VorelloCommon.dll"), self, MAX_PATH);
    std::wstring bin(self);
    bin.resize(bin.rfind(L'\\') + 1);
    ScratchDir dir;
    ASSERT_TRUE(CopyFileW((bin + L"vc-media-probe.exe").c_str(), dir.Path(L"probe.exe").c_str(), FALSE));
    ASSERT_TRUE(CopyFileW((bin + L"VorelloCommon.dll").c_str(), dir.Path(L"VorelloCommon.dll").c_str(), FALSE));
    EXPECT_EQ(vctest::RunChildIn(L"\"" + dir.Path(L"probe.exe") + L"\" noresource", dir.Folder()), 0);
}
