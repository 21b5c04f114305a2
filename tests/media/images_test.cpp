// GDI+ start-up, bitmaps from files and resources, and the image check that
// removes broken files but never one it could not read.
#include <gtest/gtest.h>

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gdiplusimages.h"
#include "importpatch.h"
#include "loglines.h"
#include "resourcemodule.h"
#include "scratchdir.h"
#include "usegdiplus.h"
#include "zvimagehlp.h"

namespace {

using vctest::EncoderOf;

// GDI+ kept started for the whole test program, to encode the fixtures.
void EnsureGdiplus() { static vctest::GdiplusScope started; }

// A 16 x 16 image of one colour in the format of mime.
bool WriteImage(const std::wstring& path, const wchar_t* mime) {
    EnsureGdiplus();
    CLSID clsid;
    if (!EncoderOf(mime, clsid)) return false;
    Gdiplus::Bitmap bitmap(16, 16, PixelFormat32bppARGB);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) bitmap.SetPixel(x, y, Gdiplus::Color(255, 0x40, 0x80, 0xC0));
    return bitmap.Save(path.c_str(), &clsid, nullptr) == Gdiplus::Ok;
}

// One white pixel, written by hand: a GIF from the GIF encoder of Wine's
// GDI+ did not decode again here.
const char kGif[] =
    "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00!\xf9\x04\x01\x00\x00\x00\x00"
    ",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02" "D\x01\x00;";
const char kCutGif[] = "cut";

volatile LONG g_startups = 0;
Gdiplus::Status WINAPI CountingStartup(ULONG_PTR* token, const Gdiplus::GdiplusStartupInput* input,
                                       Gdiplus::GdiplusStartupOutput* output) {
    InterlockedIncrement(&g_startups);
    return Gdiplus::GdiplusStartup(token, input, output);
}
Gdiplus::Status WINAPI FailingStartup(ULONG_PTR*, const Gdiplus::GdiplusStartupInput*, Gdiplus::GdiplusStartupOutput*) {
    return Gdiplus::GenericError;
}
volatile LONG g_streamBitmaps = 0;
Gdiplus::GpStatus WINAPI CountingFromStream(IStream* stream, Gdiplus::GpBitmap** bitmap) {
    InterlockedIncrement(&g_streamBitmaps);
    return Gdiplus::DllExports::GdipCreateBitmapFromStream(stream, bitmap);
}

HGLOBAL g_refusedBlock = nullptr;
volatile LONG g_refusedBlockFreed = 0;
HRESULT WINAPI RefusingStreamOnHGlobal(HGLOBAL block, BOOL, LPSTREAM* stream) {
    g_refusedBlock = block;
    if (stream) *stream = nullptr;
    return E_OUTOFMEMORY;
}
HGLOBAL WINAPI WatchingGlobalFree(HGLOBAL block) {
    if (block && block == g_refusedBlock) InterlockedIncrement(&g_refusedBlockFreed);
    return GlobalFree(block);
}

}  // namespace

TEST(ImageCheck, KeepsImagesThatDecodeAndDeletesBrokenOnes) {
    ScratchDir dir;
    struct Case {
        const wchar_t* name;
        const wchar_t* mime;     // written by GDI+, or
        const char* bytes;       // these bytes (up to their first NUL), or
        int truncateTo;          // >= 0: the written image cut to this many bytes
        int valid;
    } cases[] = {
        {L"good.png", L"image/png", nullptr, -1, 1},
        {L"good.jpg", L"image/jpeg", nullptr, -1, 1},
        {L"good.bmp", L"image/bmp", nullptr, -1, 1},
        {L"good.gif", nullptr, kGif, -1, 1},
        {L"cut.gif", nullptr, kCutGif, -1, 0},
        {L"cut.png", L"image/png", nullptr, 40, 0},
        {L"cut.bmp", L"image/bmp", nullptr, 30, 0},
        {L"text.png", nullptr, "this is not an image\r\n", -1, 0},
        {L"empty.jpg", nullptr, "", -1, 0},
    };
    CZVImageHlp helper;
    for (const Case& c : cases) {
        std::wstring path = dir.Path(c.name);
        if (c.mime) {
            ASSERT_TRUE(WriteImage(path, c.mime)) << CStringA(c.name).GetString();
            if (c.truncateTo >= 0) {
                ASSERT_TRUE(ScratchDir::WriteAll(path, ScratchDir::ReadAll(path).substr(0, c.truncateTo)));
            }
        } else {
            std::string bytes = c.bytes == kGif ? std::string(kGif, sizeof(kGif) - 1)
                                : c.bytes == kCutGif ? std::string(kGif, 20) : std::string(c.bytes);
            ASSERT_TRUE(ScratchDir::WriteAll(path, bytes));
        }
        EXPECT_EQ(helper.IsValidFileElseDel(CString(path.c_str())), c.valid) << CStringA(c.name).GetString();
        EXPECT_EQ(ScratchDir::Exists(path), c.valid == 1) << CStringA(c.name).GetString();
    }
}

// Held open by another program without read sharing: good or broken, the
// check cannot tell, so the file stays.
TEST(ImageCheck, FileThatCannotBeReadNowIsKept) {
    ScratchDir dir;
    std::wstring good = dir.Path(L"held.png"), cut = dir.Path(L"held-cut.png");
    ASSERT_TRUE(WriteImage(good, L"image/png"));
    ASSERT_TRUE(ScratchDir::WriteAll(cut, ScratchDir::ReadAll(good).substr(0, 40)));
    CZVImageHlp helper;
    {
        vorello::unique_handle holdGood(CreateFileW(good.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        vorello::unique_handle holdCut(CreateFileW(cut.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(holdGood && holdCut);
        EXPECT_EQ(helper.IsValidFileElseDel(CString(good.c_str())), 0);
        EXPECT_EQ(helper.IsValidFileElseDel(CString(cut.c_str())), 0);
        EXPECT_TRUE(ScratchDir::Exists(good));
        EXPECT_TRUE(ScratchDir::Exists(cut));
    }
    EXPECT_EQ(helper.IsValidFileElseDel(CString(good.c_str())), 1);
    EXPECT_EQ(helper.IsValidFileElseDel(CString(cut.c_str())), 0);
    EXPECT_FALSE(ScratchDir::Exists(cut));
}

TEST(ImageCheck, GdiplusThatDoesNotStartDeletesNothing) {
    ScratchDir dir;
    std::wstring cut = dir.Path(L"cut.png");
    ASSERT_TRUE(ScratchDir::WriteAll(cut, "\x89PNG\r\n\x1a\n"));
    ImportPatch patch("GdiplusStartup", reinterpret_cast<void*>(&FailingStartup), L"gdiplus.dll");
    ASSERT_TRUE(patch.patched());
    CZVImageHlp helper;
    EXPECT_EQ(helper.InitGdiplus(), 0);
    EXPECT_EQ(helper.IsValidFileElseDel(CString(cut.c_str())), 0);
    EXPECT_TRUE(ScratchDir::Exists(cut));
}

TEST(ImageCheck, StartsGdiplusOncePerObject) {
    ScratchDir dir;
    std::wstring good = dir.Path(L"good.png");
    ASSERT_TRUE(WriteImage(good, L"image/png"));
    ImportPatch patch("GdiplusStartup", reinterpret_cast<void*>(&CountingStartup), L"gdiplus.dll");
    ASSERT_TRUE(patch.patched());
    g_startups = 0;
    {
        CZVImageHlp helper;
        EXPECT_EQ(helper.IsValidFileElseDel(CString(good.c_str())), 1);
        EXPECT_EQ(helper.IsValidFileElseDel(CString(good.c_str())), 1);
        EXPECT_EQ(helper.InitGdiplus(), 1);
        EXPECT_EQ(g_startups, 1);
    }
    // A held start-up is kept, not overwritten by a second one.
    LogLines lines;
    CUseGDIPlus gdiplus;
    EXPECT_EQ(gdiplus.InitGdiplus(), 1);
    EXPECT_EQ(gdiplus.InitGdiplus(), 1);
    EXPECT_EQ(g_startups, 2);
    EXPECT_TRUE(lines.Has(L"CUseGDIPlus::InitGdiplus() status[0]")) << lines.All();
    gdiplus.UninitGdiplus();
    EXPECT_EQ(gdiplus.InitGdiplus(), 1);
    EXPECT_EQ(g_startups, 3);
    gdiplus.UninitGdiplus();
}

TEST(UseGdiplus, BitmapFromFileOutlivesTheFile) {
    ScratchDir dir;
    std::wstring path = dir.Path(L"image.png");
    ASSERT_TRUE(WriteImage(path, L"image/png"));
    CUseGDIPlus gdiplus;
    ASSERT_EQ(gdiplus.InitGdiplus(), 1);
    Gdiplus::Bitmap* raw = nullptr;
    ASSERT_EQ(gdiplus.LoadFromFile(path.c_str(), &raw), 1);
    std::unique_ptr<Gdiplus::Bitmap> bitmap(raw);
    ASSERT_EQ(bitmap->GetLastStatus(), Gdiplus::Ok);
    EXPECT_TRUE(DeleteFileW(path.c_str()));
    EXPECT_EQ(bitmap->GetWidth(), 16u);
    Gdiplus::Color pixel;
    ASSERT_EQ(bitmap->GetPixel(3, 3, &pixel), Gdiplus::Ok);
    EXPECT_EQ(pixel.GetValue(), 0xFF4080C0u);
    bitmap.reset();

    raw = reinterpret_cast<Gdiplus::Bitmap*>(1);
    EXPECT_EQ(gdiplus.LoadFromFile(dir.Path(L"missing.png").c_str(), &raw), 0);
    EXPECT_EQ(raw, nullptr);
    gdiplus.UninitGdiplus();
}

TEST(UseGdiplus, EmptyFileIsRefusedBeforeGdiplus) {
    ScratchDir dir;
    std::wstring path = dir.Path(L"empty.png");
    ASSERT_TRUE(ScratchDir::WriteAll(path, ""));
    ImportPatch patch("GdipCreateBitmapFromStream", reinterpret_cast<void*>(&CountingFromStream), L"gdiplus.dll");
    ASSERT_TRUE(patch.patched());
    g_streamBitmaps = 0;
    CUseGDIPlus gdiplus;
    ASSERT_EQ(gdiplus.InitGdiplus(), 1);
    Gdiplus::Bitmap* raw = nullptr;
    EXPECT_EQ(gdiplus.LoadFromFile(path.c_str(), &raw), 0);
    EXPECT_EQ(g_streamBitmaps, 0);
    // The counter sees the calls it should.
    ASSERT_TRUE(WriteImage(dir.Path(L"good.png"), L"image/png"));
    EXPECT_EQ(gdiplus.LoadFromFile(dir.Path(L"good.png").c_str(), &raw), 1);
    delete raw;
    EXPECT_EQ(g_streamBitmaps, 1);
    gdiplus.UninitGdiplus();
}

TEST(UseGdiplus, BitmapsFromTheResourceModule) {
    CUseGDIPlus gdiplus;
    ASSERT_EQ(gdiplus.InitGdiplus(), 1);
    HINSTANCE module = vorello::GetResourceHandle();
    ASSERT_NE(module, nullptr);
    struct Case {
        UINT id;
        const wchar_t* type;
        UINT width, height;
        Gdiplus::ARGB pixel;
    } cases[] = {
        {103, RT_BITMAP, 8, 6, 0xFF112233u},
        {104, L"PNG", 4, 3, 0xFF445566u},
    };
    for (const Case& c : cases) {
        Gdiplus::Bitmap* raw = nullptr;
        ASSERT_EQ(gdiplus.LoadFromResource(module, c.id, c.type, &raw), 1) << c.id;
        std::unique_ptr<Gdiplus::Bitmap> bitmap(raw);
        ASSERT_EQ(bitmap->GetLastStatus(), Gdiplus::Ok) << c.id;
        EXPECT_EQ(bitmap->GetWidth(), c.width);
        EXPECT_EQ(bitmap->GetHeight(), c.height);
        Gdiplus::Color pixel;
        ASSERT_EQ(bitmap->GetPixel(1, 1, &pixel), Gdiplus::Ok);
        EXPECT_EQ(pixel.GetValue(), c.pixel) << c.id;
    }
    Gdiplus::Bitmap* raw = nullptr;
    EXPECT_EQ(gdiplus.LoadFromResource(module, 4321, L"PNG", &raw), 0);
    EXPECT_EQ(gdiplus.LoadFromResource(module, 105, RT_RCDATA, &raw), 1);  // an object, with a failed status
    std::unique_ptr<Gdiplus::Bitmap> notImage(raw);
    EXPECT_NE(notImage->GetLastStatus(), Gdiplus::Ok);
    gdiplus.UninitGdiplus();
}

TEST(UseGdiplus, ColoursAndTextSizes) {
    Gdiplus::Color colour = CUseGDIPlus::COLORREF2Color(RGB(0x11, 0x22, 0x33));
    EXPECT_EQ(colour.GetValue(), 0xFF112233u);
    EXPECT_EQ(CUseGDIPlus::Color2COLORREF(colour), RGB(0x11, 0x22, 0x33));
    EXPECT_EQ(CUseGDIPlus::Color2COLORREF(Gdiplus::Color(0x80, 0x11, 0x22, 0x33)), RGB(0x11, 0x22, 0x33));

    CUseGDIPlus gdiplus;
    ASSERT_EQ(gdiplus.InitGdiplus(), 1);
    {
        // Any installed family will do.
        Gdiplus::InstalledFontCollection installed;
        Gdiplus::FontFamily family;
        INT found = 0;
        ASSERT_EQ(installed.GetFamilies(1, &family, &found), Gdiplus::Ok);
        ASSERT_EQ(found, 1);
        Gdiplus::Font font(&family, 12);
        ASSERT_EQ(font.GetLastStatus(), Gdiplus::Ok);
        Gdiplus::Size one = CUseGDIPlus::MeasureStringSize(CString(L"Hello"), &font);
        Gdiplus::Size two = CUseGDIPlus::MeasureStringSize(CString(L"HelloHello"), &font);
        EXPECT_GT(one.Width, 0);
        EXPECT_GT(one.Height, 0);
        EXPECT_GT(two.Width, one.Width);
        EXPECT_EQ(two.Height, one.Height);
    }
    gdiplus.UninitGdiplus();
}

// No stream over the copied bytes: the block is freed, not leaked, and the
// failure is an assertion line.
TEST(UseGdiplus, BlockIsFreedWhenNoStreamCanBeMade) {
    CUseGDIPlus gdiplus;
    ASSERT_EQ(gdiplus.InitGdiplus(), 1);
    ScratchDir dir;
    ASSERT_TRUE(WriteImage(dir.Path(L"good.png"), L"image/png"));
    ImportPatch stream("CreateStreamOnHGlobal", reinterpret_cast<void*>(&RefusingStreamOnHGlobal), L"ole32.dll");
    ImportPatch free("GlobalFree", reinterpret_cast<void*>(&WatchingGlobalFree));
    ASSERT_TRUE(stream.patched() && free.patched());
    LogLines lines;
    struct Case {
        const char* name;
        std::function<int(Gdiplus::Bitmap**)> load;
    } cases[] = {
        {"resource", [&](Gdiplus::Bitmap** out) { return gdiplus.LoadFromResource(vorello::GetResourceHandle(), 104, L"PNG", out); }},
        {"file", [&](Gdiplus::Bitmap** out) { return gdiplus.LoadFromFile(dir.Path(L"good.png").c_str(), out); }},
    };
    for (const Case& c : cases) {
        g_refusedBlock = nullptr;
        g_refusedBlockFreed = 0;
        Gdiplus::Bitmap* raw = reinterpret_cast<Gdiplus::Bitmap*>(1);
        EXPECT_EQ(c.load(&raw), 0) << c.name;
        EXPECT_EQ(raw, nullptr) << c.name;
        ASSERT_NE(g_refusedBlock, nullptr) << c.name;
        EXPECT_EQ(g_refusedBlockFreed, 1) << c.name;
    }
    EXPECT_TRUE(lines.Has(L"File:usegdiplus, ")) << lines.All();
    EXPECT_TRUE(lines.Has(L"operation:0")) << lines.All();
    gdiplus.UninitGdiplus();
}
