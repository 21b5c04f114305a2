// Foreground and window lookups of the process.
#pragma once
#include "vcexport.h"

#include <windows.h>

namespace vorello {

// Brings the window to the foreground, also from a thread that does not own
// the foreground, and applies the show command; the last SetForegroundWindow
// result.
VC_API int ShowAndSetForeWnd(HWND hwnd, int show);
// The first visible, topmost top-level window of this process; null when none.
VC_API HWND GetProcessTopLevelHwnd();
// The id of the thread a handle refers to; 0 when no thread matches.
VC_API DWORD GetThreadID(HANDLE thread);

}  // namespace vorello
