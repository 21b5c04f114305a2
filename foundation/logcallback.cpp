// The callback path: with a host's callback installed, every line is made
// on the calling thread and handed to it; the library then writes no log.
#include "foundation/logcallback.h"

#include "foundation/loglinebuffer.h"
#include "foundation/logtimetext.h"

#include <windows.h>

#include <cwchar>

namespace vorello {
namespace logline {

namespace {

volatile VorelloLogCallback g_callback = nullptr;

// Base name (with extension) of the module that holds the address, at most
// 519 characters; "" when there is none.
void ModuleNameOf(const void* address, wchar_t* name, unsigned size) {
    name[0] = 0;
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(address), &module))
        return;
    wchar_t path[MAX_PATH * 2];
    DWORD n = GetModuleFileNameW(module, path, MAX_PATH * 2);
    if (n == 0 || n >= MAX_PATH * 2) return;
    path[n] = 0;
    const wchar_t* base = wcsrchr(path, L'\\');
    base = base ? base + 1 : path;
    wcsncpy(name, base, size - 1);
    name[size - 1] = 0;
}

}  // namespace

VorelloLogCallback CurrentCallback() { return g_callback; }

void WriteCallbackLine(VorelloLogCallback callback, unsigned long level, const wchar_t* format, va_list args) {
    wchar_t module[520];
    ModuleNameOf(format, module, 520);
    size_t moduleLen = wcslen(module);

    // Most lines fit here; the prefix always does (at most 559 units).
    wchar_t small[2048];
    wchar_t* p = small;
    p[0] = L'[';
    p[1] = LevelLetter(level);
    p[2] = L']';
    p[3] = L'\t';
    unsigned long at = 4;
    wmemcpy(p + at, module, moduleLen);
    at += static_cast<unsigned long>(moduleLen);
    p[at++] = L'\t';
    at += PutUnsigned(p + at, GetCurrentThreadId());
    p[at++] = L'\t';
    PutTimeText(p + at);
    at += kTimeUnits;
    p[at++] = L'\t';

    unsigned long room = 2048 - at - 2;
    va_list copy;
    va_copy(copy, args);
    int n = _vsnwprintf(p + at, room, format, copy);
    va_end(copy);
    if (n >= 0 && static_cast<unsigned long>(n) < room) {
        at += n;
        p[at++] = L'\n';
        p[at] = 0;
        callback(level, p);
        return;
    }
    LogLineBuffer line;
    if (!line.Reserve(at + 64 + 2)) return;
    wmemcpy(line.text, p, at);
    if (!FormatMessageInto(&line, at, Loger::kMaxCallbackMessage, 2, format, args)) return;
    line.text[line.length++] = L'\n';
    line.text[line.length] = 0;
    callback(level, line.text);
}

}  // namespace logline

void InitLog(VorelloLogCallback callback) { logline::g_callback = callback; }

}  // namespace vorello
