// Pixel twins of CUtil's logical-unit window operations: the same placement
// rules, coordinates in pixels, moves without the skin manager's z-order gate.
#pragma once
#include "vcexport.h"

#include <windows.h>

#include "util.h"

namespace vorello {

// Logs its arguments (with the caller's tag when there is one), then the
// system's SetWindowPos; a null window gives 1.
VC_API int MusicSetWindowPos(HWND hwnd, HWND after, int x, int y, int cx, int cy, UINT flags,
                             const wchar_t* tag = nullptr);
// The safe-position rules of CUtil::MusicSetSafeWindowPos in pixels, unlogged.
VC_API int SetSafeWindowPos(UINT placement, HWND hwnd, const RECT& wanted, const RECT& fallback, UINT swpFlags,
                            int* offScreen);
VC_API int SetSafeWindowPos(UINT placement, HWND hwnd, const RECT& wanted, const RECT& fallback, HWND nearWindow,
                            UINT swpFlags);
// Centres the window on the player window's monitor; 0 on the primary one
// or when the monitor cannot be had.
VC_API int CenterMonitorWindow(HWND hwnd, HWND player);
// 0 when the window is on no monitor; else whether the monitor answered
// (size set to that of MONITORINFO; rectangles in pixels).
VC_API int GetMonitorInfoByHwnd(HWND hwnd, MONITORINFO& info);
VC_API void MoveWindowCloseToWindow(HWND hwnd, HWND reference, UINT flags);
VC_API void GetMonitorFromWindowLeftTopPoint(HWND hwnd, int& x, int& y);
VC_API void GetMonitorFromWindowLeftTopPointWhenCenter(HWND monitorWindow, HWND window, int& x, int& y);
VC_API void GetMonitorFromWindowLeftTopPoints(HWND hwnd, int& left, int& right, int& top, int& bottom);

}  // namespace vorello
