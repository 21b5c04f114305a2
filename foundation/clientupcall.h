// The two questions the main-thread hand-over and the path checks must ask
// the client's main module, which only the bridge above can reach. Declared
// here, defined by the bridge (client/clientupcall.cpp): the one way these
// lower layers call up into it.
#pragma once
#include <windows.h>

namespace vorello {
namespace upcall {

// The client's main thread as its main module answers "GetMainThreadID";
// 0 when it cannot tell (no module, a failed call, an answer that is no
// number or is 0, which names no thread).
DWORD ClientMainThreadId();

// The client's window "MainWnd", or null when there is none.
HWND ClientMainWindow();

}  // namespace upcall
}  // namespace vorello
