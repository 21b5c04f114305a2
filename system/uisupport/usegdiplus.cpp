/*
 * Starts and stops GDI+, loads bitmaps and converts colours. InitGdiplus must succeed before
 * bitmaps are loaded or text is measured, and bitmaps must be deleted before UninitGdiplus. Both
 * loaders fetch raw bytes and pass them to BitmapFromBytes, except for RT_BITMAP resources, which
 * GDI+ reads from the module itself. Each start-up attempt is logged and traced through one shared
 * provider, made on first use and guarded by g_providerState.
 */
#include "usegdiplus.h"

#include <atlcomcli.h>

#include <cstring>
#include <new>
#include <vector>

#include "dllmain.h"
#include "etwprovider.h"
#include "loger.h"
#include "system/uisupport/imagebytes.h"
#include "wholefile.h"

namespace vorello {

// token is written only on success, so after a failed start InitGdiplus still finds it zero and
// can try again.
Gdiplus::Status StartGdiplus(ULONG_PTR& token) {
    Gdiplus::GdiplusStartupInput input;  // version 1, no debug callback, background thread, codecs
    ULONG_PTR started = 0;
    Gdiplus::Status status = Gdiplus::GdiplusStartup(&started, &input, nullptr);
    if (status == Gdiplus::Ok) token = started;
    return status;
}

Gdiplus::Bitmap* BitmapFromBytes(const void* data, size_t size) {
    if (!data || size == 0) return nullptr;
    // CreateStreamOnHGlobal needs a movable block, and the private copy lets the caller free data
    // as soon as this returns.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
    if (!block) return nullptr;
    void* target = GlobalLock(block);
    if (!target) {
        GlobalFree(block);
        return nullptr;
    }
    memcpy(target, data, size);
    GlobalUnlock(block);
    CComPtr<IStream> stream;
    // The stream frees the block when its last reference goes.
    if (FAILED(CreateStreamOnHGlobal(block, TRUE, &stream)) || !stream) {
        vorello::ReportAssert(__FILE__, __LINE__, L"0");
        GlobalFree(block);
        return nullptr;
    }
    // The bitmap keeps its own reference to the stream while it lives.
    return Gdiplus::Bitmap::FromStream(stream, FALSE);
}

}  // namespace vorello

namespace {

// {A79A908C-4696-48C3-98EA-A8A639FBC3C1}
const GUID kGdiplusStartupGuid = {0xA79A908C, 0x4696, 0x48C3, {0x98, 0xEA, 0xA8, 0xA6, 0x39, 0xFB, 0xC3, 0xC1}};

// Changed only by interlocked calls; g_provider may be used only once this reads 2.
volatile LONG g_providerState = 0;  // 0 none, 1 making, 2 made, 3 gone
EtwProvider* volatile g_provider = nullptr;

// Destroys the provider at unload, as the logger's is.
struct StartupProviderOwner {
    ~StartupProviderOwner() {
        // Setting 3 first turns later callers away. Only state 2 has a provider to delete.
        if (InterlockedExchange(&g_providerState, 3) != 2) return;
        EtwProvider* provider = g_provider;
        g_provider = nullptr;
        delete provider;
    }
} g_providerOwner;

}  // namespace

namespace vorello {

EtwProvider* GetGdiplusStartupProvider() {
    LONG state = g_providerState;
    if (state == 2) return g_provider;
    if (state == 3 || IsLibraryDetaching()) return nullptr;
    // One thread wins the change from 0 to 1 and builds; the others sleep until it is done. The
    // pointer is stored before 2 is published, so whoever sees 2 sees the pointer. A failed
    // allocation also ends in 2, with null, and is not tried again.
    if (InterlockedCompareExchange(&g_providerState, 1, 0) == 0) {
        g_provider = new (std::nothrow) EtwProvider(kGdiplusStartupGuid, kGdiplusStartupGuid);
        InterlockedExchange(&g_providerState, 2);
    }
    while ((state = g_providerState) == 1) Sleep(10);
    return state == 2 ? g_provider : nullptr;
}

int TraceGdiplusStartup(EtwProvider* provider, int status) {
    if (!provider || !provider->IsEnabled()) return 0;
    etwlog::TEtwLog event(provider->EventGuid());
    event.AppendU32(2);
    event.AppendU32(static_cast<unsigned long>(status));
    return provider->TraceToSessions(event);
}

}  // namespace vorello

int CUseGDIPlus::InitGdiplus() {
    // A second start-up would leak the first one's token.
    if (m_token) return 1;
    Gdiplus::Status status = vorello::StartGdiplus(m_token);
    vorello::WriteLog(1, 2, L"CUseGDIPlus::InitGdiplus() status[%d]", static_cast<int>(status));
    vorello::TraceGdiplusStartup(vorello::GetGdiplusStartupProvider(), static_cast<int>(status));
    return status == Gdiplus::Ok ? 1 : 0;
}

// Clearing the token makes a second call do nothing and lets InitGdiplus start again.
void CUseGDIPlus::UninitGdiplus() {
    if (m_token) Gdiplus::GdiplusShutdown(m_token);
    m_token = 0;
}

int CUseGDIPlus::LoadFromFile(const wchar_t* path, Gdiplus::Bitmap** out) {
    if (!ZVP_CHECK(path != nullptr && out != nullptr)) return 0;
    *out = nullptr;
    std::vector<unsigned char> bytes;
    if (!ZV::ReadFileToRawBuf(CStringW(path), bytes) || bytes.empty()) return 0;
    *out = vorello::BitmapFromBytes(bytes.data(), bytes.size());
    return *out ? 1 : 0;
}

int CUseGDIPlus::LoadFromResource(HINSTANCE module, UINT id, const wchar_t* type, Gdiplus::Bitmap** out) {
    if (!ZVP_CHECK(module != nullptr && out != nullptr)) return 0;
    *out = nullptr;
    HRSRC info = FindResourceW(module, MAKEINTRESOURCEW(id), type);
    if (!info) return 0;
    // An RT_BITMAP resource lacks the BITMAPFILEHEADER of a .bmp file, so its raw bytes cannot go
    // through BitmapFromBytes.
    if (type == RT_BITMAP) {
        *out = Gdiplus::Bitmap::FromResource(module, MAKEINTRESOURCEW(id));
        return *out ? 1 : 0;
    }
    DWORD size = SizeofResource(module, info);
    if (size == 0) return 0;
    HGLOBAL loaded = LoadResource(module, info);
    const void* data = loaded ? LockResource(loaded) : nullptr;
    if (!data) return 0;
    *out = vorello::BitmapFromBytes(data, size);
    return *out ? 1 : 0;
}

COLORREF CUseGDIPlus::Color2COLORREF(const Gdiplus::Color& color) {
    return RGB(color.GetR(), color.GetG(), color.GetB());
}

Gdiplus::Color CUseGDIPlus::COLORREF2Color(COLORREF color) {
    // COLORREF has no alpha, so the colour is made opaque with 255; Color2COLORREF drops alpha the
    // other way.
    return Gdiplus::Color(255, GetRValue(color), GetGValue(color), GetBValue(color));
}

Gdiplus::Size CUseGDIPlus::MeasureStringSize(CString text, Gdiplus::Font* font) {
    Gdiplus::Bitmap canvas(10, 10, PixelFormat32bppARGB);
    Gdiplus::Graphics graphics(&canvas);
    // A zero-sized layout sets no limit, so the text is not wrapped. Fractions are cut off at the
    // end: 12.7 by 15.2 becomes 12 by 15.
    Gdiplus::RectF layout(0, 0, 0, 0);
    Gdiplus::RectF bound;
    graphics.MeasureString(text.GetString(), text.GetLength(), font, layout, nullptr, &bound);
    return Gdiplus::Size(static_cast<INT>(bound.Width), static_cast<INT>(bound.Height));
}
