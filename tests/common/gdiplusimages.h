// GDI+ for the images the tests write themselves: started while a
// GdiplusScope lives, and the encoder of a MIME type.
#pragma once
#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <cwchar>
#include <vector>

namespace vctest {

class GdiplusScope {
public:
    GdiplusScope() {
        Gdiplus::GdiplusStartupInput input;
        Gdiplus::GdiplusStartup(&m_token, &input, nullptr);
    }
    ~GdiplusScope() { Gdiplus::GdiplusShutdown(m_token); }
    GdiplusScope(const GdiplusScope&) = delete;
    GdiplusScope& operator=(const GdiplusScope&) = delete;

private:
    ULONG_PTR m_token = 0;
};

// False when GDI+ has no encoder for mime.
inline bool EncoderOf(const wchar_t* mime, CLSID& clsid) {
    UINT count = 0, size = 0;
    Gdiplus::GetImageEncodersSize(&count, &size);
    std::vector<BYTE> buffer(size);
    auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
    if (size == 0 || Gdiplus::GetImageEncoders(count, size, codecs) != Gdiplus::Ok) return false;
    for (UINT i = 0; i < count; ++i)
        if (wcscmp(codecs[i].MimeType, mime) == 0) return clsid = codecs[i].Clsid, true;
    return false;
}

}  // namespace vctest
