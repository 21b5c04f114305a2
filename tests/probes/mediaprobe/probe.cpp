// A child program for the resource module's and the scanners' failure paths;
// its exit code is 0 when every check held, else the number of the first
// that failed.
//   probe noresource   run from a folder without "VorelloResource.dll"
#include <windows.h>

#include <cwchar>

#include "resourcemodule.h"

namespace {

int NoResource() {
    if (vorello::GetResourceHandle() != nullptr) return 1;
    CString text(L"kept");
    if (vorello::LoadStringW(1111, text) != 0 || text != L"kept") return 2;
    if (vorello::FormatString(text, 1111) != 0 || text != L"kept") return 3;
    HICON icon = nullptr;
    if (vorello::LoadIconW(101, icon) != 0) return 4;
    HCURSOR cursor = nullptr;
    if (vorello::LoadCursorW(102, cursor) != 0) return 5;
    HANDLE image = reinterpret_cast<HANDLE>(1);
    if (vorello::LoadImageW(103, IMAGE_BITMAP, 0, 0, image) != 0 || image != nullptr) return 6;
    int size = -1;
    if (vorello::DllGetResData(105, &size, RT_RCDATA) != nullptr || size != -1) return 7;
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return 100;
    if (wcscmp(argv[1], L"noresource") == 0) return NoResource();
    return 101;
}
