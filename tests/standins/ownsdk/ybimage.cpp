// Stand-in of "ybImage.dll", built under another name; a test copies it in
// as "ybImage.dll" when it needs the DLL present.
#include "record.h"

// __stdcall as the real DLL; the cdecl build stands for a mismatched release.
#ifndef YB_CALL
#define YB_CALL __stdcall
#endif

STANDIN_EXPORT unsigned long YB_CALL ybCreateDecoder(unsigned long a) {
    Record("ybCreateDecoder", 1, a);
    return a + 0x1000;
}
STANDIN_EXPORT unsigned long YB_CALL ybReadImageInfo(unsigned long a) {
    Record("ybReadImageInfo", 1, a);
    return a + 1;
}
STANDIN_EXPORT unsigned long YB_CALL ybReadImageFrame(unsigned long a, unsigned long b) {
    Record("ybReadImageFrame", 2, a, b);
    return a - b;
}
STANDIN_EXPORT unsigned long YB_CALL ybDestroyDecoder(unsigned long a) {
    Record("ybDestroyDecoder", 1, a);
    return 1;
}
STANDIN_EXPORT unsigned long YB_CALL ybCreateEncoder(unsigned long a) {
    Record("ybCreateEncoder", 1, a);
    return a + 0x2000;
}
STANDIN_EXPORT unsigned long YB_CALL ybWriteImageFrame(unsigned long a) {
    Record("ybWriteImageFrame", 1, a);
    return 1;
}
STANDIN_EXPORT void YB_CALL ybDestroyEncoder(unsigned long a) { Record("ybDestroyEncoder", 1, a); }
