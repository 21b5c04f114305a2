// Placement rules shared by the logical-unit window operations of CUtil and
// their pixel twins in namespace vorello: one body each, told how to convert,
// whether to log and how to move the window.
#pragma once
#include <windows.h>

namespace vorello {
namespace uisupport {

// LOGPIXELSX or LOGPIXELSY of the screen; 96 when the screen gives none.
int ScreenLogPixels(int index);

struct PlacementOps {
    bool logical;  // rectangles in 96-DPI units: convert in, and out
    bool log;      // write the placement lines
    // Moves the window with no insert-after window.
    int (*place)(HWND hwnd, int x, int y, int cx, int cy, UINT flags, const wchar_t* tag);
    const wchar_t* tag;
};

int SafeWindowPos(const PlacementOps& ops, UINT placement, HWND hwnd, const RECT& wanted, const RECT& fallback,
                  UINT swpFlags, int* offScreen);
int SafeWindowPosNear(const PlacementOps& ops, UINT placement, HWND hwnd, const RECT& wanted, const RECT& fallback,
                      HWND nearWindow, UINT swpFlags);
int CenterOnMonitor(const PlacementOps& ops, HWND hwnd, HWND player);
void MoveCloseToWindow(const PlacementOps& ops, HWND hwnd, HWND reference, UINT flags, const char* source);
void MonitorLeftTop(bool logical, HWND hwnd, int& x, int& y);
void MonitorLeftTopWhenCenter(bool logical, HWND monitorWindow, HWND window, int& x, int& y);
void MonitorEdges(bool logical, HWND hwnd, int& left, int& right, int& top, int& bottom);

}  // namespace uisupport
}  // namespace vorello
