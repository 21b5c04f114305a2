/*
 * Moves, centres and queries windows in raw screen pixels. The placement functions build a
 * PlacementOps that turns off unit conversion and logging and names a mover, then hand it to the
 * shared rules in uisupport, which call the mover when they decide to move. PlaceTagged leads to
 * MusicSetWindowPos, which logs each request, while PlaceQuietly goes straight to the system. The
 * query functions ask the same rules, or the system itself, for monitor bounds and move nothing.
 */
#include "monitorhelper.h"

#include "loger.h"
#include "system/uisupport/placement.h"

namespace {

const UINT kMoveOnly = SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE;  // 21

int PlaceTagged(HWND hwnd, int x, int y, int cx, int cy, UINT flags, const wchar_t* tag) {
    return vorello::MusicSetWindowPos(hwnd, nullptr, x, y, cx, cy, flags, tag);
}

// Skips the log line and drops the tag, which is null for its one user, MoveWindowCloseToWindow.
int PlaceQuietly(HWND hwnd, int x, int y, int cx, int cy, UINT flags, const wchar_t*) {
    return SetWindowPos(hwnd, nullptr, x, y, cx, cy, flags);
}

}  // namespace

namespace vorello {

int MusicSetWindowPos(HWND hwnd, HWND after, int x, int y, int cx, int cy, UINT flags, const wchar_t* tag) {
    unsigned h = static_cast<unsigned>(reinterpret_cast<UINT_PTR>(hwnd));
    unsigned a = static_cast<unsigned>(reinterpret_cast<UINT_PTR>(after));
    // A null tag must not reach the %s, so it gets a format without one. Negative coordinates
    // print as large numbers under %u: -8 shows as 4294967288.
    if (tag)
        WriteLog(1, 2,
                 L"vorello::MusicSetWindowPos, hwnd is:%u, hwnd after is:%u, x,y,cx,cy is:%u,%u,%u,%u, flag is:%u,str "
                 L"is:%s",
                 h, a, x, y, cx, cy, flags, tag);
    else
        WriteLog(1, 2, L"vorello::MusicSetWindowPos, hwnd is:%u, hwnd after is:%u, x,y,cx,cy is:%u,%u,%u,%u, flag is:%u",
                 h, a, x, y, cx, cy, flags);
    // Tested after the logging, so a request for a null window still leaves a trace; it counts as
    // done and returns 1.
    if (!hwnd) return 1;
    return ::SetWindowPos(hwnd, after, x, y, cx, cy, flags);
}

int SetSafeWindowPos(UINT placement, HWND hwnd, const RECT& wanted, const RECT& fallback, UINT swpFlags,
                     int* offScreen) {
    const uisupport::PlacementOps ops = {false, false, &PlaceTagged, L"BOOL SetSafeWindowPos uFlags"};
    return uisupport::SafeWindowPos(ops, placement, hwnd, wanted, fallback, swpFlags, offScreen);
}

int SetSafeWindowPos(UINT placement, HWND hwnd, const RECT& wanted, const RECT& fallback, HWND nearWindow,
                     UINT swpFlags) {
    const uisupport::PlacementOps ops = {false, false, &PlaceTagged, L"BOOL SetSafeWindowPos-2 uFlags"};
    return uisupport::SafeWindowPosNear(ops, placement, hwnd, wanted, fallback, nearWindow, swpFlags);
}

int CenterMonitorWindow(HWND hwnd, HWND player) {
    const uisupport::PlacementOps ops = {false, false, &PlaceTagged,
                                         L"CenterMonitorWindow SWP_NOZORDER | SWP_NOACTIVATE| SWP_NOSIZE"};
    return uisupport::CenterOnMonitor(ops, hwnd, player);
}

int GetMonitorInfoByHwnd(HWND hwnd, MONITORINFO& info) {
    HMONITOR monitor = MonitorFromWindow(hwnd, MONITOR_DEFAULTTONULL);
    if (!monitor) return 0;
    // GetMonitorInfoW fails unless cbSize is set first. When the window is on no monitor, info is
    // left untouched.
    info.cbSize = sizeof(MONITORINFO);
    return GetMonitorInfoW(monitor, &info) ? 1 : 0;
}

void MoveWindowCloseToWindow(HWND hwnd, HWND reference, UINT flags) {
    const uisupport::PlacementOps ops = {false, false, &PlaceQuietly, nullptr};
    uisupport::MoveCloseToWindow(ops, hwnd, reference, flags, "monitorhelper");
}

void GetMonitorFromWindowLeftTopPoint(HWND hwnd, int& x, int& y) { uisupport::MonitorLeftTop(false, hwnd, x, y); }

void GetMonitorFromWindowLeftTopPointWhenCenter(HWND monitorWindow, HWND window, int& x, int& y) {
    uisupport::MonitorLeftTopWhenCenter(false, monitorWindow, window, x, y);
}

void GetMonitorFromWindowLeftTopPoints(HWND hwnd, int& left, int& right, int& top, int& bottom) {
    uisupport::MonitorEdges(false, hwnd, left, right, top, bottom);
}

}  // namespace vorello
