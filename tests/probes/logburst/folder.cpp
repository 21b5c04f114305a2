// A module of the burst host that speaks to the logger through its C++
// interface: the log root, and a wait until the lines logged so far are
// written. The host loads it after VorelloCommon.dll and frees it first.
#include <windows.h>

#include "loger.h"

extern "C" __declspec(dllexport) void __cdecl BurstSetLogFolder(const wchar_t* folder) {
    vorello::InitLog(0, 0, CString(folder));
}

extern "C" __declspec(dllexport) void __cdecl BurstFlushLog() {
    CZVPSharePtr<Loger, 0, 1> loger = Loger::Instance(0, 0, CString());
    if (loger.IsValid()) loger->Flush();
}
