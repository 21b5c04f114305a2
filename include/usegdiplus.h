// GDI+ start-up and bitmaps that do not keep their image file open.
//
//   CUseGDIPlus gdiplus;
//   if (gdiplus.InitGdiplus()) {
//       Gdiplus::Bitmap* bitmap = nullptr;
//       if (gdiplus.LoadFromFile(path, &bitmap) && bitmap->GetLastStatus() == Gdiplus::Ok) ...;
//       delete bitmap;
//       gdiplus.UninitGdiplus();  // the destructor does not shut GDI+ down
//   }
#pragma once
#include "vcexport.h"

#include <atlstr.h>
#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

class VC_API CUseGDIPlus {
public:
    CUseGDIPlus() : m_token(0) {}

    // 1 when GDI+ is started: by this call, or already by this object. A
    // start-up is logged and traced to the start-up provider's sessions.
    int InitGdiplus();
    // Shuts down the start-up this object holds, if any.
    void UninitGdiplus();

    // The whole file is read into memory first, so it can be deleted or
    // replaced while the bitmap lives. 1 when a bitmap object was made (its
    // status is the caller's to test; the caller deletes it); 0 for a file
    // that cannot be opened, is empty or is not read whole.
    int LoadFromFile(const wchar_t* path, Gdiplus::Bitmap** out);
    // RT_BITMAP resources through GDI+ directly, other types (a PNG, say)
    // through a copy of their bytes. 1 when a bitmap object was made.
    int LoadFromResource(HINSTANCE module, UINT id, const wchar_t* type, Gdiplus::Bitmap** out);

    // Red, green and blue; alpha dropped / opaque.
    static COLORREF Color2COLORREF(const Gdiplus::Color& color);
    static Gdiplus::Color COLORREF2Color(COLORREF color);
    // The text's bounding size (truncated to whole pixels); needs GDI+ started.
    static Gdiplus::Size MeasureStringSize(CString text, Gdiplus::Font* font);

private:
    ULONG_PTR m_token;  // 0 while this object holds no start-up
};

class EtwProvider;

namespace vorello {
// The trace provider of the GDI+ start-up, control and event GUID
// {A79A908C-4696-48C3-98EA-A8A639FBC3C1}, made on first use; null once the
// library is unloading.
VC_API EtwProvider* GetGdiplusStartupProvider();
// Writes the start-up event (u32 2, then u32 the GdiplusStartup status) when
// a session has the provider enabled; 1 when it went out.
VC_API int TraceGdiplusStartup(EtwProvider* provider, int status);
}  // namespace vorello
