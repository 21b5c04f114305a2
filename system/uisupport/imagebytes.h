// What CUseGDIPlus and CZVImageHlp share: one way to start GDI+ and to make a
// bitmap from bytes in memory.
#pragma once
#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <cstddef>

namespace vorello {

// GdiplusStartup with input version 1 and its default callbacks; the token is
// set only on Ok.
Gdiplus::Status StartGdiplus(ULONG_PTR& token);

// A bitmap over a copy of the bytes (the copy lives as long as the bitmap),
// or null when no memory or stream could be made or GDI+ made no object.
// The bitmap's status is the caller's to test.
Gdiplus::Bitmap* BitmapFromBytes(const void* data, size_t size);

}  // namespace vorello
