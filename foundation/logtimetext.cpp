// Time texts of the logger: the stamp of every line and the one of file names.
#include "foundation/logtimetext.h"

#include "loger.h"

#include <windows.h>

#include <ctime>
#include <cwchar>

namespace vorello {
namespace logline {

namespace {

// Turns times into fixed-width text for log lines and into a compact stamp. PutTimeText places the
// local time field by field through PutDigits, which fills from the right, pads with zeros and
// drops higher digits, so 7 in width 3 gives 007; neither adds a NUL.
void PutDigits(wchar_t* p, unsigned value, unsigned width) {
    for (unsigned i = width; i-- > 0;) {
        p[i] = static_cast<wchar_t>(L'0' + value % 10);
        value /= 10;
    }
}

}  // namespace

void PutTimeText(wchar_t* p) {
    SYSTEMTIME st;
    GetLocalTime(&st);
    PutDigits(p, st.wYear, 4);
    p[4] = L'-';
    PutDigits(p + 5, st.wMonth, 2);
    p[7] = L'-';
    PutDigits(p + 8, st.wDay, 2);
    p[10] = L' ';
    PutDigits(p + 11, st.wHour, 2);
    p[13] = L':';
    PutDigits(p + 14, st.wMinute, 2);
    p[16] = L':';
    PutDigits(p + 17, st.wSecond, 2);
    p[19] = L':';
    PutDigits(p + 20, st.wMilliseconds, 3);
}

}  // namespace logline

CString FormatLogTimeStamp(__int64 value) {
    CString text;
    __time64_t t = static_cast<__time64_t>(value);
    // The conversion gives null for a time it cannot represent, such as a negative one; the caller
    // then gets an empty text.
    struct tm* local = _localtime64(&t);
    if (!local) return text;
    wchar_t buf[32];
    size_t n = wcsftime(buf, 32, L"%Y%m%d%H%M%S", local);
    text.SetString(buf, static_cast<int>(n));
    return text;
}

}  // namespace vorello
