// CUtil members that act on processes.
#include "util.h"

#include <atomic>

int CUtil::CurrentProcessIsVorello() {
    // -1 until worked out; every thread computes the same answer.
    static std::atomic<int> answer{-1};
    int known = answer.load(std::memory_order_acquire);
    if (known >= 0) return known;
    wchar_t path[MAX_PATH + 1] = {};
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    path[n < MAX_PATH ? n : MAX_PATH] = 0;
    const wchar_t* name = wcsrchr(path, L'\\');
    name = name ? name + 1 : path;
    int result = _wcsicmp(name, L"vorello.exe") == 0 ? 1 : 0;
    answer.store(result, std::memory_order_release);
    return result;
}
