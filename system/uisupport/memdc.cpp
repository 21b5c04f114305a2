/*
 * Draws off screen: a memory DC is paired with a bitmap selected into it, either created here or
 * lent by the caller, and BitBlt copies the result out. CreateDCW fills an empty object and
 * ReleaseDC empties it, so a filled one must be released before it is filled again; Resize and
 * MakeTaskDCSameSize do that themselves. With the scale flag set, sizes go in and out in logical
 * units while the bitmap is held in pixels. Clear and SetAlpha write straight to pixel memory
 * through Pixels, and do nothing for bitmaps without it.
 */
#include "memdc.h"

#include <string.h>

#include "loger.h"
#include "util.h"

namespace {

void MemDcAssert(int line, const wchar_t* operation) { vorello::ReportAssert("memdc", line, operation); }

// Direct access to a bitmap's pixels; bits is null for bitmaps without pixel
// memory (compatible bitmaps) and for fewer than 8 bits per pixel.
struct Pixels {
    BYTE* bits = nullptr;
    int width = 0, height = 0, stride = 0, bytesPerPixel = 0;
    bool topDown = false;

    explicit Pixels(HBITMAP bitmap) {
        DIBSECTION dib = {};
        // GetObjectW fills a whole DIBSECTION only for DIB sections; for other bitmaps it returns
        // a smaller size, which is the test here.
        if (!bitmap || GetObjectW(bitmap, sizeof(dib), &dib) != sizeof(dib) || !dib.dsBm.bmBits) return;
        if (dib.dsBm.bmBitsPixel < 8) return;
        GdiFlush();  // GDI may still hold drawing for this memory
        bits = static_cast<BYTE*>(dib.dsBm.bmBits);
        width = dib.dsBm.bmWidth;
        height = dib.dsBm.bmHeight;
        stride = dib.dsBm.bmWidthBytes;
        bytesPerPixel = dib.dsBm.bmBitsPixel / 8;
        topDown = dib.dsBmih.biHeight < 0;
    }
    // The pixel at (x, y) counted from the top left, or null outside.
    BYTE* At(int x, int y) const {
        if (!bits || x < 0 || y < 0 || x >= width || y >= height) return nullptr;
        // Bottom-up bitmaps store the last row first: with height 10, y = 0 is row 9 in memory.
        int row = topDown ? y : height - y - 1;
        return bits + static_cast<size_t>(row) * stride + static_cast<size_t>(x) * bytesPerPixel;
    }
};

}  // namespace

CMemDC::CMemDC()
    : m_hMemDC(nullptr), m_hMemBitmap(nullptr), m_hOldBitmap(nullptr), m_hOldFont(nullptr), m_bAttached(0),
      m_bScale(0) {}

// The delegated constructor nulls the handles first, because CreateDCW tests them before it
// creates anything.
CMemDC::CMemDC(HDC dc, RECT* rc, HFONT font, int scale) : CMemDC() { CreateDCW(dc, rc, font, scale); }

CMemDC::CMemDC(HDC dc, RECT* rc, HFONT font) : CMemDC() { CreateDCW(dc, rc, font, 0); }

CMemDC::CMemDC(HDC dc, HBITMAP bitmap, HFONT font) : CMemDC() { CreateDCW(dc, bitmap, font); }

CMemDC::~CMemDC() { ReleaseDC(); }

void CMemDC::CreateDCW(HDC dc, RECT* rc, HFONT font, int scale) {
    // A filled object is left as it was, its scale flag included.
    if (m_hMemDC) {
        MemDcAssert(__LINE__, L"!m_hMemDC");
        return;
    }
    if (m_hMemBitmap) {
        MemDcAssert(__LINE__, L"!m_hMemBitmap");
        return;
    }
    if (!rc) {
        MemDcAssert(__LINE__, L"lpRect");
        return;
    }
    m_bScale = scale;
    // This changes the caller's rectangle in place, so it holds pixels afterwards.
    if (scale) CUtil::ScaleRECT(rc);
    int width = rc->right - rc->left, height = rc->bottom - rc->top;
    HDC memory = CreateCompatibleDC(dc);
    if (!memory) return;
    HBITMAP bitmap = nullptr;
    // Without a source DC the bitmap is a 32-bit DIB section, whose pixels Clear and SetAlpha can
    // reach. The compatible bitmap of the other branch offers no such access.
    if (!dc) {
        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = height;  // positive: rows bottom-up
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    } else {
        bitmap = CreateCompatibleBitmap(dc, width, height);
    }
    // The handles are stored only once both exist, so a failure here leaves the object empty and
    // ready for another try.
    if (!bitmap) {
        DeleteDC(memory);
        return;
    }
    m_hMemDC = memory;
    m_hMemBitmap = bitmap;
    m_bAttached = 0;
    m_hOldBitmap = SelectObject(m_hMemDC, m_hMemBitmap);
    if (font) m_hOldFont = SelectObject(m_hMemDC, font);
}

// Reuses the scale flag of the last creation, which ReleaseDC does not reset.
void CMemDC::CreateDCW(HDC dc, RECT* rc, HFONT font) { CreateDCW(dc, rc, font, m_bScale); }

// The bitmap stays the caller's: m_bAttached keeps ReleaseDC from deleting it, and it must outlive
// its use here.
void CMemDC::CreateDCW(HDC dc, HBITMAP bitmap, HFONT font) {
    if (m_hMemDC) {
        MemDcAssert(__LINE__, L"!m_hMemDC");
        return;
    }
    HDC memory = CreateCompatibleDC(dc);
    if (!memory) return;
    m_hMemDC = memory;
    m_hMemBitmap = bitmap;
    m_bAttached = 1;
    m_hOldBitmap = SelectObject(m_hMemDC, m_hMemBitmap);
    if (font) m_hOldFont = SelectObject(m_hMemDC, font);
}

// The old font and bitmap go back in first, because GDI does not delete a bitmap that is still
// selected into a DC. A second call finds no DC and does nothing.
void CMemDC::ReleaseDC() {
    if (!m_hMemDC) return;
    if (m_hOldFont) SelectObject(m_hMemDC, m_hOldFont);
    m_hOldFont = nullptr;
    if (m_hOldBitmap) SelectObject(m_hMemDC, m_hOldBitmap);
    m_hOldBitmap = nullptr;
    if (m_hMemBitmap && !m_bAttached) DeleteObject(m_hMemBitmap);
    m_hMemBitmap = nullptr;
    m_bAttached = 0;
    DeleteDC(m_hMemDC);
    m_hMemDC = nullptr;
}

int CMemDC::IsValid() const { return m_hMemDC ? 1 : 0; }

int CMemDC::IsEnableDPIScale() const { return m_bScale; }

CMemDC::operator HDC() const { return m_hMemDC; }

CMemDC::operator HBITMAP() const { return m_hMemBitmap; }

// Logical units when the flag is set: at 144 DPI a bitmap 300 pixels wide answers 200. Without a
// bitmap the answer is 0.
int CMemDC::Width() const {
    BITMAP bm = {};
    if (!m_hMemBitmap || !GetObjectW(m_hMemBitmap, sizeof(bm), &bm)) return 0;
    return m_bScale ? CUtil::UnscaleX(bm.bmWidth) : bm.bmWidth;
}

int CMemDC::Height() const {
    BITMAP bm = {};
    if (!m_hMemBitmap || !GetObjectW(m_hMemBitmap, sizeof(bm), &bm)) return 0;
    // The horizontal DPI is right for the height too, since ScaleRECT used it for both sides at
    // creation.
    return m_bScale ? CUtil::UnscaleX(bm.bmHeight) : bm.bmHeight;
}

// The flag scales the destination position as well as the size and source, so callers pass logical
// units throughout.
int CMemDC::BitBlt(HDC dest, int x, int y, int cx, int cy, int srcX, int srcY, DWORD rop) {
    if (m_bScale) {
        x = CUtil::ScaleX(x);
        y = CUtil::ScaleX(y);
        cx = CUtil::ScaleX(cx);
        cy = CUtil::ScaleX(cy);
        srcX = CUtil::ScaleX(srcX);
        srcY = CUtil::ScaleX(srcY);
    }
    return ::BitBlt(dest, x, y, cx, cy, m_hMemDC, srcX, srcY, rop);
}

int CMemDC::FillSolidRect(const RECT* rc, COLORREF color) {
    if (!m_hMemDC) {
        MemDcAssert(__LINE__, L"m_hMemDC");
        return 0;
    }
    // ETO_OPAQUE with no text fills the rectangle with the background colour, which stays set on
    // the DC. The rectangle is in pixels whatever the scale flag.
    SetBkColor(m_hMemDC, color);
    ExtTextOutW(m_hMemDC, 0, 0, ETO_OPAQUE, rc, nullptr, 0, nullptr);
    return 1;
}

void CMemDC::MakeTaskDCSameSize(CMemDC& other) {
    if (!m_hMemDC) return;
    int width = Width(), height = Height();
    if (other.Width() == width && other.Height() == height) return;
    other.ReleaseDC();
    RECT rc = {0, 0, width, height};
    // The size is logical and is scaled again by the flag passed along. The null DC gives the
    // other object a 32-bit DIB section.
    other.CreateDCW(nullptr, &rc, nullptr, m_bScale);
}

void CMemDC::Resize(long width, long height, int scale) {
    // An equal size keeps the bitmap, its contents and its scale flag; otherwise the old contents
    // are lost.
    if (Height() == height && Width() == width) return;
    ReleaseDC();
    RECT rc = {0, 0, width, height};
    CreateDCW(nullptr, &rc, nullptr, scale);
}

void CMemDC::CloneMemDC(CMemDC& other) {
    if (!m_hMemDC) return;
    MakeTaskDCSameSize(other);
    // The global BitBlt takes pixels, so the raw bitmap size is used instead of Width and Height,
    // which may be unscaled.
    BITMAP bm = {};
    GetObjectW(m_hMemBitmap, sizeof(bm), &bm);
    ::BitBlt(other.m_hMemDC, 0, 0, bm.bmWidth, bm.bmHeight, m_hMemDC, 0, 0, SRCCOPY);
}

int CMemDC::Clear() {
    Pixels p(m_hMemBitmap);
    // The stride includes row padding, so this covers the whole pixel memory, alpha bytes
    // included.
    if (p.bits) memset(p.bits, 0, static_cast<size_t>(p.stride) * p.height);
    return 1;
}

// Takes pixels counted from the top left, without scaling; At skips those outside the bitmap, so a
// rectangle that overhangs is fine.
int CMemDC::Clear(RECT* rc) {
    if (!rc) return 1;
    Pixels p(m_hMemBitmap);
    if (!p.bits) return 1;
    for (int y = rc->top; y < rc->bottom; ++y)
        for (int x = rc->left; x < rc->right; ++x)
            if (BYTE* pixel = p.At(x, y)) memset(pixel, 0, p.bytesPerPixel);
    return 1;
}

int CMemDC::SetAlpha(RECT* rc, BYTE alpha) {
    if (!rc) return 1;
    Pixels p(m_hMemBitmap);
    // Only 32-bit pixels have a fourth byte for alpha. The colour bytes are left as they are, not
    // multiplied by the new alpha.
    if (!p.bits || p.bytesPerPixel != 4) return 1;
    for (int y = rc->top; y < rc->bottom; ++y)
        for (int x = rc->left; x < rc->right; ++x)
            if (BYTE* pixel = p.At(x, y)) pixel[3] = alpha;
    return 1;
}
