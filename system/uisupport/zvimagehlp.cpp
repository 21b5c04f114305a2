#include "zvimagehlp.h"

#include <memory>
#include <vector>

#include "loger.h"
#include "system/uisupport/imagebytes.h"
#include "wholefile.h"

CZVImageHlp::~CZVImageHlp() { UninitGdiplus(); }

int CZVImageHlp::InitGdiplus() {
    if (m_token) return 1;
    return vorello::StartGdiplus(m_token) == Gdiplus::Ok ? 1 : 0;
}

void CZVImageHlp::UninitGdiplus() {
    if (m_token) Gdiplus::GdiplusShutdown(m_token);
    m_token = 0;
}

int CZVImageHlp::IsValidFileElseDel(CString path) {
    // GDI+ statuses do not tell a broken file from one that cannot be read
    // now, so only bytes read here whole and rejected count as broken.
    if (!InitGdiplus()) {
        vorello::WriteLog(1, 4, L"IsValidFileElseDel: GDI+ did not start; %s kept", path.GetString());
        return 0;
    }
    std::vector<unsigned char> bytes;
    if (!ZV::ReadFileToRawBuf(path, bytes)) {
        vorello::WriteLog(1, 2, L"IsValidFileElseDel: %s not readable now (error %lu), kept", path.GetString(),
                          GetLastError());
        return 0;
    }
    if (!bytes.empty()) {
        std::unique_ptr<Gdiplus::Bitmap> bitmap(vorello::BitmapFromBytes(bytes.data(), bytes.size()));
        if (!bitmap) return 0;  // no memory: nothing learnt about the file
        if (bitmap->GetLastStatus() == Gdiplus::Ok) return 1;
    }
    vorello::WriteLog(1, 2, L"IsValidFileElseDel: %s does not decode, deleted", path.GetString());
    DeleteFileW(path);
    return 0;
}
