// Tells whether an image file decodes, and removes a broken one. Starts GDI+
// on demand and shuts it down when it goes; not copied (both copies would
// shut the same start-up down). Never keep one in a static object: it would
// shut GDI+ down while the library unloads.
#pragma once
#include "vcexport.h"

#include <atlstr.h>
#include <windows.h>

class VC_API CZVImageHlp {
public:
    CZVImageHlp() : m_token(0) {}
    ~CZVImageHlp();
    CZVImageHlp(const CZVImageHlp&) = delete;
    CZVImageHlp& operator=(const CZVImageHlp&) = delete;

    // 1 when already started by this object or when GDI+ starts now.
    int InitGdiplus();
    void UninitGdiplus();

    // 1 when the file decodes as an image. 0 otherwise; the file is deleted
    // only when it was read whole and GDI+ rejected its bytes. A file that
    // cannot be opened or read now (held by another program, say), or a check
    // while GDI+ cannot start, answers 0 and keeps the file.
    int IsValidFileElseDel(CString path);

private:
    ULONG_PTR m_token;
};
