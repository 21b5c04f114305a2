// vc-logexit-probe FOLDER [PAD]: logs "exit line <n> <PAD dots>" for
// n = 0..999 from four threads under the log root FOLDER, and calls
// ExitProcess the moment the threads end. The log must still hold every
// line. Long lines keep the log worker busy to the end.
#include <windows.h>

#include "loger.h"

#include <string>

namespace {

HANDLE g_go = nullptr;
std::wstring g_pad;

DWORD WINAPI LogQuarter(void* p) {
    const int first = static_cast<int>(reinterpret_cast<INT_PTR>(p));
    WaitForSingleObject(g_go, 10000);
    for (int n = first; n < first + 250; ++n) vorello::WriteLog(1, 2, L"exit line %d %s", n, g_pad.c_str());
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return 90;
    if (argc > 2) g_pad.assign(static_cast<size_t>(_wtoi(argv[2])), L'.');
    vorello::InitLog(0, 0, CString(argv[1]));
    g_go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE threads[4];
    for (int i = 0; i < 4; ++i)
        threads[i] = CreateThread(nullptr, 0, LogQuarter, reinterpret_cast<void*>(static_cast<INT_PTR>(i * 250)), 0, nullptr);
    SetEvent(g_go);
    WaitForMultipleObjects(4, threads, TRUE, INFINITE);
    ExitProcess(0);
}
