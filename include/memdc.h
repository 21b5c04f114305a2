// An off-screen drawing surface: a memory DC with a bitmap selected into it
// (a 32-bit bottom-up DIB section it makes, a bitmap compatible with a given
// DC, or a bitmap the caller keeps). With the scale flag, sizes and
// coordinates are logical 96-DPI units (CUtil::ScaleX).
#pragma once
#include "vcexport.h"

#include <windows.h>

class VC_API CMemDC {
public:
    CMemDC();
    CMemDC(HDC dc, RECT* rc, HFONT font, int scale);
    CMemDC(HDC dc, RECT* rc, HFONT font);
    // Around the caller's bitmap, which stays the caller's.
    CMemDC(HDC dc, HBITMAP bitmap, HFONT font);
    ~CMemDC();
    CMemDC(const CMemDC&) = delete;
    CMemDC& operator=(const CMemDC&) = delete;

    // A null DC means the screen; without a DC the bitmap is a DIB section.
    // With the scale flag the rectangle is converted to pixels in place.
    void CreateDCW(HDC dc, RECT* rc, HFONT font, int scale);
    void CreateDCW(HDC dc, RECT* rc, HFONT font);
    void CreateDCW(HDC dc, HBITMAP bitmap, HFONT font);
    void ReleaseDC();

    int IsValid() const;
    int IsEnableDPIScale() const;
    operator HDC() const;
    operator HBITMAP() const;
    int Width() const;
    int Height() const;

    int BitBlt(HDC dest, int x, int y, int cx, int cy, int srcX, int srcY, DWORD rop);
    // The rectangle is in pixels.
    int FillSolidRect(const RECT* rc, COLORREF color);
    // Makes other a surface of this one's size and scale flag.
    void MakeTaskDCSameSize(CMemDC& other);
    void Resize(long width, long height, int scale);
    // Copies this surface into other, made the same size first.
    void CloneMemDC(CMemDC& other);
    // Zeroes pixels of a bitmap with pixel memory (rectangles in pixels).
    int Clear();
    int Clear(RECT* rc);
    // Sets the alpha byte of a 32-bit bitmap's pixels in the rectangle.
    int SetAlpha(RECT* rc, BYTE alpha);

private:
    HDC m_hMemDC;
    HBITMAP m_hMemBitmap;
    HGDIOBJ m_hOldBitmap;
    HGDIOBJ m_hOldFont;
    int m_bAttached;
    int m_bScale;
};
