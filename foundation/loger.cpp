// Logging front end.
// Until the logger lands this writes lines to the debugger output only.
#include "loger.h"

#include <windows.h>
#include <cstdarg>
#include <cstdio>

namespace vorello {

void WriteLog(int, unsigned long, const wchar_t* format, ...) {
    if (!format) return;
    wchar_t buf[1024];
    va_list args;
    va_start(args, format);
    _vsnwprintf(buf, 1023, format, args);
    va_end(args);
    buf[1023] = 0;
    OutputDebugStringW(buf);
}

void ReportAssert(const char* file, int line, const wchar_t* expression) {
    wchar_t name[MAX_PATH] = {};
    const char* base = file ? file : "";
    for (const char* p = base; *p; ++p)
        if (*p == '/' || *p == '\\') base = p + 1;
    MultiByteToWideChar(CP_ACP, 0, base, -1, name, MAX_PATH - 1);
    WriteLog(1, 4, L"Assert failed!! File:%s, line:%d, operation:%s", name, line, expression ? expression : L"");
}

}  // namespace vorello
