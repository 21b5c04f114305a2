// The logger's undecorated C exports.
#include "loger.h"

#include "foundation/loglinebuffer.h"
#include "foundation/upcalls.h"

// Gives C callers undecorated entry points to the logger. Text passes through a fixed "%s" format,
// so percent signs in it stay literal. After DoStopLog clears m_bValid, both text calls return at
// once.
void __cdecl DoCommonLog(const char* text, int bFile) {
    if (!Loger::m_bValid) return;
    if (!text) {
        vorello::ReportAssert(vorello::logline::kAssertFile, __LINE__, L"text != nullptr");
        return;
    }
    try {
        CString wide = vorello::upcall::WidenAnsi(text);
        vorello::WriteLog(bFile ? 1 : 0, 2, L"%s", wide.GetString());
    } catch (...) {
    }
}

void __cdecl DoCommonLogW(const wchar_t* text, int bFile) {
    if (!Loger::m_bValid) return;
    if (!text) {
        vorello::ReportAssert(vorello::logline::kAssertFile, __LINE__, L"text != nullptr");
        return;
    }
    vorello::WriteLog(bFile ? 1 : 0, 2, L"%s", text);
}

void __cdecl SetLogCallback(VorelloLogCallback callback) { vorello::InitLog(callback); }

void __cdecl DoStopLog() {
    // Must come before m_bValid is cleared, because StopLog does nothing once it is false.
    vorello::StopLog();
    Loger::m_bValid = false;
}
