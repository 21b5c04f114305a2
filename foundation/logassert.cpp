// The library's assertion line, written by ZVP_CHECK and the callers that
// report a failed precondition themselves.
#include "loger.h"

#include <windows.h>

#include <cstring>

namespace vorello {

void ReportAssertWithLead(const wchar_t* lead, const char* file, int line, const wchar_t* expression) {
    wchar_t name[MAX_PATH] = {};
    const char* base = file ? file : "";
    for (const char* p = base; *p; ++p)
        if (*p == '/' || *p == '\\') base = p + 1;
    // Sources are named without their extension ("zvstrcvt", "misc").
    const char* dot = strrchr(base, '.');
    int length = dot ? static_cast<int>(dot - base) : -1;
    MultiByteToWideChar(CP_ACP, 0, base, length, name, MAX_PATH - 1);
    WriteLog(1, 4, L"%sAssert failed!! File:%s, line:%d, operation:%s", lead ? lead : L"", name, line,
             expression ? expression : L"");
}

void ReportAssert(const char* file, int line, const wchar_t* expression) {
    ReportAssertWithLead(L"", file, line, expression);
}

}  // namespace vorello
