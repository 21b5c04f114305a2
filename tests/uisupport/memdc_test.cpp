// The off-screen surface: sizes at the run's DPI, pixel access, and what it
// puts on the screen as a person would see it (read back from the screen DC).
#include <gtest/gtest.h>
#include <windows.h>

#include <vector>

#include "display.h"
#include "loglines.h"
#include "memdc.h"
#include "util.h"

using uitest::TestWindow;

namespace {

// A 32-bit DIB section of the caller's, top-down or bottom-up, 24 or 32 bits.
HBITMAP MakeDib(int width, int height, int bits, void** pixels) {
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    // A positive height stores the bottom row first, a negative one the top row first.
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = static_cast<WORD>(bits);
    info.bmiHeader.biCompression = BI_RGB;
    // The pixel memory belongs to the bitmap, so the pointer handed back is good only until the
    // bitmap is deleted.
    return CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, pixels, nullptr, 0);
}

// Reads one pixel as 0xAARRGGBB, with y counted from the top. It expects a 32-bit bottom-up DIB
// section and a point inside it: with 3 rows, y = 0 is the last row in memory, 3 - 0 - 1 = 2.
DWORD PixelAt(HBITMAP bitmap, int x, int y) {
    DIBSECTION dib = {};
    GetObjectW(bitmap, sizeof(dib), &dib);
    // GDI may batch its drawing; the flush makes sure it has reached the memory before that is
    // read directly.
    GdiFlush();
    const BYTE* row = static_cast<const BYTE*>(dib.dsBm.bmBits) +
                      static_cast<size_t>(dib.dsBm.bmHeight - y - 1) * dib.dsBm.bmWidthBytes;
    return *reinterpret_cast<const DWORD*>(row + x * 4);
}

// Reads a screen rectangle back through the screen DC into 0x00RRGGBB values.
std::vector<DWORD> ScreenPixels(const RECT& r) {
    int w = r.right - r.left, h = r.bottom - r.top;
    void* bits = nullptr;
    // The negative height puts the top row first, so the pixel at (x, y) is element y * w + x of
    // the result.
    HBITMAP dib = MakeDib(w, -h, 32, &bits);
    HDC memory = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(memory, dib);
    HDC screen = GetDC(nullptr);
    BitBlt(memory, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
    ReleaseDC(nullptr, screen);
    GdiFlush();
    // Copied out before the bitmap is deleted, which frees the memory behind bits.
    std::vector<DWORD> out(static_cast<const DWORD*>(bits), static_cast<const DWORD*>(bits) + w * h);
    // The top byte of a screen copy has no defined meaning, so it is masked out before colours are
    // compared.
    for (DWORD& p : out) p &= 0x00FFFFFF;
    // A bitmap should not be deleted while it is selected into a DC, so the old one goes back
    // first.
    SelectObject(memory, old);
    DeleteDC(memory);
    DeleteObject(dib);
    return out;
}

class MemDc : public ::testing::Test {
protected:
    void SetUp() override { CUtil::SetCommonDPIFlag(1); }
    int dpi = uitest::Dpi();
};

}  // namespace

TEST_F(MemDc, ScaledSurfaceHasPixelSizeAndAnswersLogicalSize) {
    RECT rc = {0, 0, 100, 50};
    // The rectangle is input and output: with scaling on, the logical 100x50 comes back as the
    // pixel size, 150x75 at 144 DPI. Width and Height still answer in logical units.
    CMemDC dc(nullptr, &rc, nullptr, 1);
    ASSERT_TRUE(dc.IsValid());
    EXPECT_EQ(dc.IsEnableDPIScale(), 1);
    BITMAP bm = {};
    ASSERT_TRUE(GetObjectW(static_cast<HBITMAP>(dc), sizeof(bm), &bm));
    int w = 100 * dpi / 96, h = 50 * dpi / 96;
    EXPECT_EQ(bm.bmWidth, w);
    EXPECT_EQ(bm.bmHeight, h);
    EXPECT_EQ(bm.bmBitsPixel, 32);
    EXPECT_TRUE(uitest::SameRect(rc, RECT{0, 0, w, h})) << uitest::Show(rc);
    EXPECT_EQ(dc.Width(), 100);
    EXPECT_EQ(dc.Height(), 50);
    // Its pixels start zeroed.
    EXPECT_EQ(PixelAt(dc, 0, 0), 0u);
    EXPECT_EQ(PixelAt(dc, w - 1, h - 1), 0u);

    RECT plain = {0, 0, 100, 50};
    // Leaving out the last argument means no scaling, so the rectangle comes back unchanged.
    CMemDC unscaled(nullptr, &plain, nullptr);
    EXPECT_EQ(unscaled.Width(), 100);
    EXPECT_TRUE(uitest::SameRect(plain, RECT{0, 0, 100, 50}));
    CMemDC empty;
    EXPECT_FALSE(empty.IsValid());
    EXPECT_EQ(empty.Width(), 0);
    EXPECT_EQ(empty.Height(), 0);
}

TEST_F(MemDc, ASecondCreateLeavesTheObjectAsItWas) {
    RECT rc = {0, 0, 40, 30};
    CMemDC dc(nullptr, &rc, nullptr, 0);
    HDC before = dc;
    HBITMAP bitmap = dc;
    LogLines log;
    RECT other = {0, 0, 80, 80};
    // The object already has a DC, so this call must only log its assertion. Size, scaling flag
    // and both handles stay those of the first creation.
    dc.CreateDCW(nullptr, &other, nullptr, 1);
    EXPECT_EQ(static_cast<HDC>(dc), before);
    EXPECT_EQ(static_cast<HBITMAP>(dc), bitmap);
    EXPECT_EQ(dc.Width(), 40);
    EXPECT_EQ(dc.IsEnableDPIScale(), 0);
    EXPECT_TRUE(log.Has(L"File:memdc, line:")) << log.All();
    EXPECT_TRUE(log.Has(L"operation:!m_hMemDC")) << log.All();
    // Filling without a DC asserts and fails.
    CMemDC none;
    EXPECT_EQ(none.FillSolidRect(&rc, RGB(1, 2, 3)), 0);
    EXPECT_TRUE(log.Has(L"operation:m_hMemDC\n")) << log.All();
}

TEST_F(MemDc, ResizeToTheSameSizeKeepsThePixels) {
    RECT rc = {0, 0, 20, 10};
    CMemDC dc(nullptr, &rc, nullptr, 0);
    RECT all = {0, 0, 20, 10};
    ASSERT_EQ(dc.FillSolidRect(&all, RGB(10, 20, 30)), 1);
    HBITMAP bitmap = dc;
    dc.Resize(20, 10, 0);
    EXPECT_EQ(static_cast<HBITMAP>(dc), bitmap);
    // The DIB holds red in the higher byte, so RGB(10, 20, 30) reads as 0x0A141E, the reverse of
    // the COLORREF order.
    EXPECT_EQ(PixelAt(dc, 5, 5) & 0xFFFFFF, 0x0A141Eu);
    // A different size gives a new zeroed surface; the old fill is not copied over.
    dc.Resize(30, 12, 0);
    EXPECT_EQ(dc.Width(), 30);
    EXPECT_EQ(dc.Height(), 12);
    EXPECT_EQ(PixelAt(dc, 5, 5), 0u);
}

TEST_F(MemDc, ClearAndAlphaAddressRowsFromTheTopAndSkipOutsidePixels) {
    RECT rc = {0, 0, 4, 3};
    CMemDC dc(nullptr, &rc, nullptr, 0);
    RECT all = {0, 0, 4, 3};
    dc.FillSolidRect(&all, RGB(0x11, 0x22, 0x33));
    // Covers x and y from -2 to 0.
    RECT corner = {-2, -2, 1, 1};  // only (0, 0) is inside
    EXPECT_EQ(dc.Clear(&corner), 1);
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(dc, 1, 0), RGB(0x11, 0x22, 0x33));
    // Would be black if Clear counted its rows from the bottom.
    EXPECT_EQ(GetPixel(dc, 0, 2), RGB(0x11, 0x22, 0x33));
    // Cut to the 4x3 surface, this leaves column 3 in rows 0 to 2.
    RECT right = {3, 0, 9, 9};
    EXPECT_EQ(dc.SetAlpha(&right, 0x80), 1);
    EXPECT_EQ(PixelAt(dc, 3, 0) >> 24, 0x80u);
    EXPECT_EQ(PixelAt(dc, 3, 2) >> 24, 0x80u);
    EXPECT_EQ(PixelAt(dc, 2, 0) >> 24, 0u);
    EXPECT_EQ(PixelAt(dc, 3, 1) & 0xFFFFFF, 0x112233u) << "alpha only";
    EXPECT_EQ(dc.SetAlpha(nullptr, 1), 1);
    EXPECT_EQ(dc.Clear(nullptr), 1);
    EXPECT_EQ(dc.Clear(), 1);
    // Compares the whole DWORD, so Clear must have zeroed the alpha byte as well as the colour.
    EXPECT_EQ(PixelAt(dc, 3, 2), 0u);
}

TEST_F(MemDc, ACallersBitmapStaysAliveAndA24BitOneGetsNoAlpha) {
    void* bits = nullptr;
    HBITMAP dib = MakeDib(4, 4, 24, &bits);
    ASSERT_NE(dib, nullptr);
    // Four pixels of 3 bytes make 12 bytes, already a multiple of 4, so the rows have no padding.
    memset(bits, 0x5A, 12 * 4);
    {
        CMemDC dc(nullptr, dib, nullptr);
        EXPECT_EQ(static_cast<HBITMAP>(dc), dib);
        RECT all = {0, 0, 4, 4};
        // The call reports success yet must write nothing, since 24-bit pixels have no alpha byte.
        // A stray 0 would stand out against the 0x5A fill.
        EXPECT_EQ(dc.SetAlpha(&all, 0), 1);
        GdiFlush();
        for (int i = 0; i < 12 * 4; ++i) ASSERT_EQ(static_cast<BYTE*>(bits)[i], 0x5A) << i;
    }
    BITMAP bm = {};
    EXPECT_EQ(GetObjectW(dib, sizeof(bm), &bm), static_cast<int>(sizeof(bm))) << "the bitmap outlives the object";
    EXPECT_EQ(bm.bmWidth, 4);
    DeleteObject(dib);

    // A surface that made its own bitmap deletes it.
    RECT rc = {0, 0, 4, 4};
    HBITMAP own = nullptr;
    {
        CMemDC dc(nullptr, &rc, nullptr, 0);
        own = dc;
    }
    // GetObjectW returns 0 for a handle that no longer exists, which shows that the destructor
    // deleted the bitmap.
    EXPECT_EQ(GetObjectW(own, sizeof(bm), &bm), 0);
}

TEST_F(MemDc, CloneAndSameSizeCopyTheSurface) {
    RECT rc = {0, 0, 60, 40};
    CMemDC source(nullptr, &rc, nullptr, 1);
    // FillSolidRect works in pixels, so the logical 60x40 is scaled first, to 90x60 at 144 DPI.
    RECT px = {0, 0, CUtil::ScaleX(60), CUtil::ScaleX(40)};
    source.FillSolidRect(&px, RGB(200, 100, 50));
    CMemDC copy;
    source.CloneMemDC(copy);
    EXPECT_EQ(copy.Width(), 60);
    EXPECT_EQ(copy.Height(), 40);
    EXPECT_EQ(copy.IsEnableDPIScale(), 1);
    EXPECT_EQ(GetPixel(copy, px.right - 1, px.bottom - 1), RGB(200, 100, 50));
    HBITMAP kept = copy;
    source.MakeTaskDCSameSize(copy);
    EXPECT_EQ(static_cast<HBITMAP>(copy), kept) << "already the same size";
}

// What the surface puts in a window is what the screen shows.
TEST_F(MemDc, BlitToAWindowShowsOnTheScreen) {
    // Topmost, so that no other window covers the area read back from the screen. At 144 DPI the
    // surface takes 96x48 pixels and still fits the 96x64 window.
    TestWindow w(RECT{200, 150, 200 + 96, 150 + 64}, true, WS_EX_TOPMOST);
    uitest::Pump();
    RECT rc = {0, 0, 64, 32};  // logical: the window's size at 144 DPI is 96 x 48 of it
    CMemDC dc(nullptr, &rc, nullptr, 1);
    // The constructor has already turned rc into pixels, so the halves are pixel rectangles: 48
    // columns each at 144 DPI.
    RECT left = {0, 0, rc.right / 2, rc.bottom}, right = {rc.right / 2, 0, rc.right, rc.bottom};
    dc.FillSolidRect(&left, RGB(255, 0, 0));
    dc.FillSolidRect(&right, RGB(0, 0, 255));
    HDC target = GetDC(w.get());
    // The blit takes logical sizes, 64x32, while the screen is checked over the scaled pw x ph
    // area.
    EXPECT_NE(dc.BitBlt(target, 0, 0, 64, 32, 0, 0, SRCCOPY), 0);
    ::ReleaseDC(w.get(), target);
    GdiFlush();
    int pw = CUtil::ScaleX(64), ph = CUtil::ScaleX(32);
    std::vector<DWORD> seen;
    // Starting at -1 makes the loop run at least once, so seen is filled before its first and last
    // pixels are printed.
    int wrong = -1;
    // The display gets a window's drawing when its thread next looks at its
    // messages; give it that chance a few times.
    for (DWORD t0 = GetTickCount(); wrong != 0 && GetTickCount() - t0 < 3000; Sleep(20)) {
        uitest::Pump();
        seen = ScreenPixels(RECT{200, 150, 200 + pw, 150 + ph});
        ASSERT_EQ(seen.size(), static_cast<size_t>(pw * ph));
        // Counted anew for each screen read, so only the latest picture decides.
        wrong = 0;
        for (int y = 0; y < ph; ++y)
            for (int x = 0; x < pw; ++x) {
                // ScreenPixels gives 0x00RRGGBB, so red is 0xFF0000 here, although RGB(255, 0, 0)
                // is 0x0000FF as a COLORREF.
                DWORD expected = x < pw / 2 ? 0xFF0000u : 0x0000FFu;
                if (seen[y * pw + x] != expected) ++wrong;
            }
    }
    EXPECT_EQ(wrong, 0) << "first pixel " << std::hex << seen[0] << ", last " << seen.back();
}
