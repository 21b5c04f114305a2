// Window operations of CUtil in logical 96-DPI units, the safe-position
// rules they share with the pixel forms, and the z-order gate of the
// client's skin manager.
#include "util.h"

#include <atlcomcli.h>

#include "client/comslot.h"
#include "commoninterface.h"
#include "loger.h"
#include "system/uisupport/placement.h"

// The do/while makes the macro one statement. Its arguments are evaluated only when ops.log is
// set, so they must not carry side effects.
#define PLACEMENT_LOG(ops, level, ...)                                  \
    do {                                                                \
        if ((ops).log) vorello::WriteLog(1, (level), __VA_ARGS__);      \
    } while (0)

namespace {

const int kSkinMgrRefusesZOrder = 395;
const UINT kMoveOnly = SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE;  // 21

unsigned Hex(const void* handle) { return static_cast<unsigned>(reinterpret_cast<UINT_PTR>(handle)); }

// The strip along the caption, which must stay reachable with the mouse.
RECT TitleStrip(const RECT& r) { return RECT{r.left + 15, r.top, r.right - 15, r.top + 15}; }

// Edges that just meet count as touching. A window at 100,50,500,400 has the strip 115,50,485,65,
// which touches a work area of 0,0,1920,1040; with its top at 1041 it would not.
bool Touches(const RECT& strip, const RECT& work) {
    return !(strip.left > work.right || strip.right < work.left || strip.top > work.bottom ||
             strip.bottom < work.top);
}

// Also false for a null monitor, so callers can pass a MonitorFromWindow result straight in. On
// false, info holds no usable rectangles.
bool MonitorInfoOf(HMONITOR monitor, MONITORINFO& info) {
    info = MONITORINFO{};
    info.cbSize = sizeof(MONITORINFO);
    return monitor && GetMonitorInfoW(monitor, &info);
}

int Place(const vorello::uisupport::PlacementOps& ops, HWND hwnd, const RECT& r, UINT flags) {
    return ops.place(hwnd, r.left, r.top, r.right - r.left, r.bottom - r.top, flags, ops.tag);
}

// True when the client's skin manager refuses a change of the z-order now.
bool SkinManagerRefusesZOrder() {
    CComPtr<ISkinMgr> skin;
    // Without a skin manager nothing is refused. refuse starts at 0 too, so a call that writes
    // nothing lets the change through.
    if (FAILED(GetISkinMgr(&skin)) || !skin) return false;
    int refuse = 0;
    vorello::CallComSlot(skin.p, kSkinMgrRefusesZOrder, &refuse);
    return refuse != 0;
}

// A null after means HWND_TOP, so the skin manager is asked only about a raise to the top. Moves
// with SWP_NOZORDER, such as kMoveOnly, pass without that call.
bool ZOrderGateRefuses(HWND after, UINT flags) {
    return !after && !(flags & SWP_NOZORDER) && SkinManagerRefusesZOrder();
}

// Takes pixels, not logical units: the shared rules have converted by now, and CUtil::SetWindowPos
// does not scale. That call does add the z-order gate, which may refuse with 0.
int PlaceLogical(HWND hwnd, int x, int y, int cx, int cy, UINT flags, const wchar_t*) {
    return CUtil::SetWindowPos(hwnd, nullptr, x, y, cx, cy, flags);
}

const vorello::uisupport::PlacementOps kLogicalOps = {true, true, &PlaceLogical, nullptr};

struct MonitorSearch {
    int x, y;
    bool found;
};

// Returning FALSE ends the enumeration at the first match. The point must keep clear of the right
// and bottom edges: in a work area of 0,0,1920,1040 the last accepted point is 1910,1030.
BOOL CALLBACK FindWorkAreaHolding(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
    MonitorSearch* search = reinterpret_cast<MonitorSearch*>(data);
    MONITORINFO info;
    if (!MonitorInfoOf(monitor, info)) return TRUE;
    const RECT& w = info.rcWork;
    LONG right = w.right - 10 > 0 ? w.right - 10 : 0;
    LONG bottom = w.bottom - 10 > 0 ? w.bottom - 10 : 0;
    if (search->x >= w.left && search->x <= right && search->y >= w.top && search->y <= bottom) {
        search->found = true;
        return FALSE;
    }
    return TRUE;
}

}  // namespace

namespace vorello {
namespace uisupport {

// The wanted and default rectangles in pixels, and the monitors of the
// wanted one and of its caption strip.
struct Wanted {
    // All in pixels once constructed. A monitor is null when its rectangle meets no monitor at
    // all.
    RECT r, def, title;
    HMONITOR monitor, titleMonitor;

    Wanted(const PlacementOps& ops, const RECT& wanted, const RECT& fallback) : r(wanted), def(fallback) {
        if (ops.logical) {
            CUtil::ScaleRECT(&r);
            CUtil::ScaleRECT(&def);
        }
        // Cut after scaling, so the 15-pixel margins are device pixels at any DPI.
        title = TitleStrip(r);
        monitor = MonitorFromRect(&r, MONITOR_DEFAULTTONULL);
        titleMonitor = MonitorFromRect(&title, MONITOR_DEFAULTTONULL);
    }
};

// Moves the window to wanted, or to fallback when the caption strip would be out of reach there.
// Without SSWP_ALWAYS, a position that needs no correction causes no move and returns 0; otherwise
// the result is that of ops.place. So 0 can mean either no move or a failed one.
int SafeWindowPos(const PlacementOps& ops, UINT placement, HWND hwnd, const RECT& wanted, const RECT& fallback,
                  UINT swpFlags, int* offScreen) {
    Wanted asked(ops, wanted, fallback);
    RECT r = asked.r;
    const RECT& def = asked.def;
    const RECT& title = asked.title;
    HMONITOR monitor = asked.monitor, titleMonitor = asked.titleMonitor;
    // Set only when the whole rectangle misses every monitor and never cleared here, so the caller
    // must start it at 0.
    if (!monitor && offScreen) *offScreen = 1;
    if (!monitor || !titleMonitor) {
        PLACEMENT_LOG(ops, 1, L"[%x]CUtil::MusicSetSafeWindowPos::MonitorFromRect+ hMonitor:%x hMonitorTitle:%x",
                      Hex(hwnd), Hex(monitor), Hex(titleMonitor));
        return Place(ops, hwnd, def, swpFlags);
    }
    PLACEMENT_LOG(ops, 2, L"[%x]CUtil::MusicSetSafeWindowPos::MonitorFromRect hMonitor:%x hMonitorTitle:%x",
                  Hex(hwnd), Hex(monitor), Hex(titleMonitor));
    int changed = placement & SSWP_ALWAYS;
    MONITORINFO info;
    if (MonitorInfoOf(titleMonitor, info)) {
        const RECT& w = info.rcWork;
        PLACEMENT_LOG(ops, 2, L"[%x]CUtil::MusicSetSafeWindowPos::rcWork l:%d t:%d r:%d b:%d", Hex(hwnd), w.left,
                      w.top, w.right, w.bottom);
        // A monitor includes its taskbar, the work area does not. With a monitor 1080 high and a
        // work area ending at 1040, a window with its top at 1050 passes MonitorFromRect but fails
        // here and goes to fallback.
        if (!Touches(title, w)) {
            PLACEMENT_LOG(ops, 2, L"[%x]CUtil::MusicSetSafeWindowPos::GetMonitorInfo+", Hex(hwnd));
            r = def;
            changed = 1;
        }
    }
    // A position taken from fallback or forced by SSWP_ALWAYS is used as it stands, without the
    // fitting below.
    if (!changed) {
        if (!(placement & SSWP_ALLWORKAREA)) return 0;
        if (!MonitorInfoOf(monitor, info)) return 0;
        const RECT& w = info.rcWork;
        PLACEMENT_LOG(ops, 2, L"[%x]CUtil::MusicSetSafeWindowPos::SSWP_ALLWORKAREA l:%d t:%d r:%d b:%d", Hex(hwnd),
                      w.left, w.top, w.right, w.bottom);
        // In this order, so a window larger than the work area ends with its
        // right and bottom edges on the work area's.
        if (r.left < w.left) {
            OffsetRect(&r, w.left - r.left, 0);
            PLACEMENT_LOG(ops, 2, L"[%x]CUtil::MusicSetSafeWindowPos::SSWP_ALLWORKAREA+left", Hex(hwnd));
            changed = 1;
        }
        if (r.top < w.top) {
            OffsetRect(&r, 0, w.top - r.top);
            PLACEMENT_LOG(ops, 2, L"[%x]CUtil::MusicSetSafeWindowPos::SSWP_ALLWORKAREA+top", Hex(hwnd));
            changed = 1;
        }
        // With a work area of 0,0,1920,1040, a window at 1700,900,2100,1200 moves 180 left here
        // and 160 up below, ending at 1520,740,1920,1040 with its size unchanged.
        if (r.right > w.right) {
            OffsetRect(&r, w.right - r.right, 0);
            PLACEMENT_LOG(ops, 2, L"[%x]CUtil::MusicSetSafeWindowPos::SSWP_ALLWORKAREA+right", Hex(hwnd));
            changed = 1;
        }
        if (r.bottom > w.bottom) {
            OffsetRect(&r, 0, w.bottom - r.bottom);
            PLACEMENT_LOG(ops, 2, L"[%x]CUtil::MusicSetSafeWindowPos::SSWP_ALLWORKAREA+bottom", Hex(hwnd));
            changed = 1;
        }
        if (!changed) return 0;
    }
    return Place(ops, hwnd, r, swpFlags);
}

// Applies the same caption test as SafeWindowPos, but a bad position first tries the sides of
// nearWindow that placement allows, and only then fallback. Nothing is fitted into the work area
// here, and a good position without SSWP_ALWAYS returns 0 with no move.
int SafeWindowPosNear(const PlacementOps& ops, UINT placement, HWND hwnd, const RECT& wanted, const RECT& fallback,
                      HWND nearWindow, UINT swpFlags) {
    Wanted asked(ops, wanted, fallback);
    RECT r = asked.r;
    const RECT& def = asked.def;
    const RECT& title = asked.title;
    HMONITOR monitor = asked.monitor, titleMonitor = asked.titleMonitor;
    int changed = placement & SSWP_ALWAYS;
    bool bad = false;
    if (!monitor || !titleMonitor) {
        PLACEMENT_LOG(ops, 1, L"[%x]CUtil::MusicSetSafeWindowPos::MonitorFromRect+ hMonitor:%x hMonitorTitle:%x",
                      Hex(hwnd), Hex(monitor), Hex(titleMonitor));
        bad = true;
    } else {
        PLACEMENT_LOG(ops, 2, L"[%x]CUtil::MusicSetSafeWindowPos::MonitorFromRect hMonitor:%x hMonitorTitle:%x",
                      Hex(hwnd), Hex(monitor), Hex(titleMonitor));
        MONITORINFO info;
        // A failed monitor query does not make the position bad.
        if (MonitorInfoOf(titleMonitor, info)) {
            const RECT& w = info.rcWork;
            PLACEMENT_LOG(ops, 2, L"[%x]CUtil::MusicSetSafeWindowPos::rcWork l:%d t:%d r:%d b:%d", Hex(hwnd),
                          w.left, w.top, w.right, w.bottom);
            if (!Touches(title, w)) {
                PLACEMENT_LOG(ops, 2, L"[%x]CUtil::MusicSetSafeWindowPos::GetMonitorInfo+", Hex(hwnd));
                bad = true;
            }
        }
    }
    if (bad) {
        changed = 1;
        bool taken = false;
        RECT n;
        const UINT nearFlags = SSWP_BOTTOM | SSWP_RIGHT | SSWP_LEFT | SSWP_TOP;
        // n is filled only by the last test. A null or closed nearWindow, or no side flag, leads
        // on to fallback.
        if (nearWindow && (placement & nearFlags) && GetWindowRect(nearWindow, &n)) {
            PLACEMENT_LOG(ops, 2, L"[%x]CUtil::MusicSetSafeWindowPos::rcNear l:%d t:%d r:%d b:%d", Hex(hwnd), n.left,
                          n.top, n.right, n.bottom);
            LONG w = r.right - r.left, h = r.bottom - r.top;
            // The array order is the preference. For n = 100,100,300,200 and a window of 400 by
            // 300, the candidates start at 100,200 (bottom), 300,100 (right), -300,100 (left) and
            // 100,-200 (top).
            const struct {
                UINT flag;
                const wchar_t* name;
                RECT rc;
            } tries[] = {
                {SSWP_BOTTOM, L"SSWP_BOTTOM", {n.left, n.bottom, n.left + w, n.bottom + h}},
                {SSWP_RIGHT, L"SSWP_RIGHT", {n.right, n.top, n.right + w, n.top + h}},
                {SSWP_LEFT, L"SSWP_LEFT", {n.left - w, n.top, n.left, n.top + h}},
                {SSWP_TOP, L"SSWP_TOP", {n.left, n.top - h, n.left + w, n.top}},
            };
            for (const auto& t : tries) {
                if (!(placement & t.flag)) continue;
                PLACEMENT_LOG(ops, 2, L"[%x]CUtil::MusicSetSafeWindowPos::%s l:%d t:%d r:%d b:%d", Hex(hwnd), t.name,
                              t.rc.left, t.rc.top, t.rc.right, t.rc.bottom);
                // Meeting a monitor anywhere is enough; the caption test is not repeated for a
                // candidate.
                if (MonitorFromRect(&t.rc, MONITOR_DEFAULTTONULL)) {
                    r = t.rc;
                    taken = true;
                    break;
                }
            }
        }
        if (!taken) r = def;
    }
    PLACEMENT_LOG(ops, 2, L"[%x]CUtil::MusicSetSafeWindowPos[%d] l:%d t:%d r:%d b:%d", Hex(hwnd), changed, r.left,
                  r.top, r.right, r.bottom);
    if (!changed) return 0;
    return Place(ops, hwnd, r, swpFlags);
}

// Centres hwnd in the work area of player's monitor, but only on a secondary monitor. On the
// primary one, or when a query fails, nothing moves and the result is 0, so any centring there is
// left to the caller.
int CenterOnMonitor(const PlacementOps& ops, HWND hwnd, HWND player) {
    PLACEMENT_LOG(ops, 2, L"[%x]CUtil::MusicCenterMonitorWindow hPlayerWnd:%x", Hex(hwnd), Hex(player));
    HMONITOR monitor = MonitorFromWindow(player, MONITOR_DEFAULTTONULL);
    MONITORINFO info;
    RECT wr;
    if (monitor) {
        PLACEMENT_LOG(ops, 2, L"[%x]CUtil::MusicCenterMonitorWindow hMonitor:%x", Hex(hwnd), Hex(monitor));
        if (MonitorInfoOf(monitor, info)) {
            PLACEMENT_LOG(ops, 2, L"[%x]CUtil::MusicCenterMonitorWindow::GetMonitorInfo l:%d", Hex(hwnd),
                          static_cast<int>(info.dwFlags));
            if (info.dwFlags & MONITORINFOF_PRIMARY) {
                PLACEMENT_LOG(ops, 2, L"[%x]CUtil::MusicCenterMonitorWindow::MONITORINFOF_PRIMARY", Hex(hwnd));
                return 0;
            }
            if (GetWindowRect(hwnd, &wr)) {
                const RECT& w = info.rcWork;
                int width = wr.right - wr.left, height = wr.bottom - wr.top;
                // In a work area of 1920,0,3840,1040, a window of 800 by 600 gets x = 1920 + 560 =
                // 2480 and y = 220.
                int x = w.left + (w.right - w.left - width) / 2;
                int y = w.top + (w.bottom - w.top - height) / 2;
                PLACEMENT_LOG(ops, 2, L"[%x]CUtil::MusicCenterMonitorWindow::SetWindowPos l:%d t:%d w:%d h:%d",
                              Hex(hwnd), x, y, width, height);
                return ops.place(hwnd, x, y, width, height, kMoveOnly, ops.tag);
            }
        }
    }
    PLACEMENT_LOG(ops, 2, L"[%x]CUtil::MusicCenterMonitorWindow::CenterWindow", Hex(hwnd));
    return 0;
}

// The value 2 in flags asks for a place directly below reference. Without it the assert is
// reported and place gets the window's present position. The left edge is kept in both cases.
void MoveCloseToWindow(const PlacementOps& ops, HWND hwnd, HWND reference, UINT flags, const char* source) {
    RECT wr = {}, rr = {};
    GetWindowRect(hwnd, &wr);
    GetWindowRect(reference, &rr);
    MONITORINFO info;
    // If the monitor query fails, work ends at the reference's own bottom, so a window of any
    // height goes above it.
    RECT work = rr;
    if (MonitorInfoOf(MonitorFromWindow(reference, MONITOR_DEFAULTTONEAREST), info)) work = info.rcWork;
    int height = wr.bottom - wr.top;
    int top = wr.top;
    if (flags & 2) {
        // For a reference from 900 to 980, a window 200 high and a work area ending at 1040, 980 +
        // 200 = 1180 is too low, so top becomes 900 - 200 = 700.
        top = rr.bottom;
        // Below the reference would leave its work area: go above it.
        if (top + height > work.bottom) top = rr.top - height;
    } else {
        vorello::ReportAssert(source, __LINE__, L"0");
    }
    ops.place(hwnd, wr.left, top, 0, 0, kMoveOnly, ops.tag);
}

// Gives 0,0 for a single monitor and also on failure, so the caller cannot tell these from a
// monitor at the origin.
void MonitorLeftTop(bool logical, HWND hwnd, int& x, int& y) {
    x = y = 0;
    if (GetSystemMetrics(SM_CMONITORS) < 2) return;
    MONITORINFO info;
    if (!MonitorInfoOf(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONULL), info)) return;
    RECT rc = info.rcMonitor;
    if (logical) CUtil::UnscaleRECT(&rc);
    x = rc.left;
    y = rc.top;
}

void MonitorLeftTopWhenCenter(bool logical, HWND monitorWindow, HWND window, int& x, int& y) {
    x = y = 0;
    if (GetSystemMetrics(SM_CMONITORS) < 2) return;
    MONITORINFO info;
    if (!MonitorInfoOf(MonitorFromWindow(monitorWindow, MONITOR_DEFAULTTONULL), info)) return;
    RECT wr = {};
    GetWindowRect(window, &wr);
    const RECT& m = info.rcMonitor;
    // Uses the full monitor, taskbar included, unlike CenterOnMonitor. On 1920,0,3840,1080 a
    // window of 800 by 600 gives 1920 + 960 - 400 = 2480 and 540 - 300 = 240, before any
    // unscaling.
    int px = m.left + (m.right - m.left) / 2 - (wr.right - wr.left) / 2;
    int py = m.top + (m.bottom - m.top) / 2 - (wr.bottom - wr.top) / 2;
    x = logical ? CUtil::UnscaleX(px) : px;
    y = logical ? CUtil::UnscaleX(py) : py;
}

// The parameters run left, right, top, bottom, which is not RECT's order. A single monitor takes
// no shortcut, as its right and bottom edges are not zero.
void MonitorEdges(bool logical, HWND hwnd, int& left, int& right, int& top, int& bottom) {
    left = right = top = bottom = 0;
    MONITORINFO info;
    if (!MonitorInfoOf(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONULL), info)) return;
    RECT rc = info.rcMonitor;
    if (logical) CUtil::UnscaleRECT(&rc);
    left = rc.left;
    right = rc.right;
    top = rc.top;
    bottom = rc.bottom;
}

}  // namespace uisupport
}  // namespace vorello

// Takes pixels, unlike MusicSetWindowPosEx. A null window counts as done and returns 1; a refusal
// by the skin manager returns 0 without a move.
int CUtil::SetWindowPos(HWND hwnd, HWND after, int x, int y, int cx, int cy, UINT flags, wchar_t*) {
    if (!hwnd) return 1;
    if (ZOrderGateRefuses(after, flags)) return 0;
    return ::SetWindowPos(hwnd, after, x, y, cx, cy, flags);
}

int CUtil::MusicSetWindowPosEx(HWND hwnd, HWND after, int x, int y, int cx, int cy, UINT flags, wchar_t*,
                               bool keepOnMonitor) {
    if (!hwnd) return 1;
    if (ZOrderGateRefuses(after, flags)) return 0;
    x = ScaleX(x);
    y = ScaleX(y);
    cx = ScaleX(cx);
    cy = ScaleX(cy);
    if (keepOnMonitor) {
        MonitorSearch search = {x, y, false};
        EnumDisplayMonitors(nullptr, nullptr, &FindWorkAreaHolding, reinterpret_cast<LPARAM>(&search));
        MONITORINFO info;
        // When no work area holds the point, the window is centred on the primary monitor: 800 by
        // 600 in 1920 by 1040 goes to 560,220. cx and cy are used here even under SWP_NOSIZE, so
        // they must hold the real size.
        if (!search.found && MonitorInfoOf(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), info)) {
            // Measured from the screen origin, as the primary monitor starts there.
            x = (info.rcWork.right - info.rcWork.left - cx) / 2;
            y = (info.rcWork.bottom - info.rcWork.top - cy) / 2;
        }
    }
    return ::SetWindowPos(hwnd, after, x, y, cx, cy, flags);
}

// Gives rc a fixed size on larger screens and keeps the caller's size below 1440 by 900. The size
// survives the shifts: on a 1920 by 1080 screen, left 900 first gives right 2100, and the overhang
// of 180 then moves the rectangle to 720 through 1920.
void CUtil::SetPlayerRc(RECT& rc) {
    int w = MusicGetScreenWidth(), h = MusicGetScreenHeight();
    if (w >= 1920 && h >= 1080) {
        rc.right = rc.left + 1200;
        rc.bottom = rc.top + 800;
    } else if (w >= 1440 && h >= 900) {
        rc.right = rc.left + 1100;
        rc.bottom = rc.top + 740;
    }
    if (rc.bottom > h) {
        rc.top += h - rc.bottom;
        rc.bottom = h;
    }
    if (rc.right > w) {
        rc.left += w - rc.right;
        rc.right = w;
    }
}

// The result is ShowWindow's own: whether the window was visible before, not whether the call
// worked.
int CUtil::MusicShowWindow(HWND hwnd, UINT show, wchar_t*) { return hwnd ? ShowWindow(hwnd, show) : 0; }

int CUtil::MusicGetWindowRect(HWND hwnd, RECT* rc, wchar_t*) {
    if (!rc) return 0;
    BOOL ok = GetWindowRect(hwnd, rc);
    UnscaleRECT(rc);
    return ok;
}

int CUtil::MusicMoveWindow(HWND hwnd, int x, int y, int width, int height, int repaint, wchar_t*) {
    return MoveWindow(hwnd, ScaleX(x), ScaleX(y), ScaleX(width), ScaleX(height), repaint);
}

int CUtil::MusicGetCursorPos(POINT* pt) {
    if (!pt) return 0;
    BOOL ok = GetCursorPos(pt);
    pt->x = UnscaleX(pt->x);
    pt->y = UnscaleX(pt->y);
    return ok;
}

int CUtil::MusicGetMonitorInfoByHwnd(HWND hwnd, MONITORINFO& info) {
    HMONITOR monitor = MonitorFromWindow(hwnd, MONITOR_DEFAULTTONULL);
    if (!monitor) return 0;
    // A caller's MONITORINFOEX keeps its size; anything else reads as MONITORINFO.
    if (info.cbSize != sizeof(MONITORINFOEXW)) info.cbSize = sizeof(MONITORINFO);
    if (!GetMonitorInfoW(monitor, &info)) return 0;
    // Only the rectangles are converted; dwFlags and a device name stay as the system gave them.
    UnscaleRECT(&info.rcMonitor);
    UnscaleRECT(&info.rcWork);
    return 1;
}

void CUtil::MusicGetMonitorFromWindowLeftTopPoint(HWND hwnd, int& x, int& y) {
    vorello::uisupport::MonitorLeftTop(true, hwnd, x, y);
}

void CUtil::MusicGetMonitorFromWindowLeftTopPointWhenCenter(HWND monitorWindow, HWND window, int& x, int& y) {
    vorello::uisupport::MonitorLeftTopWhenCenter(true, monitorWindow, window, x, y);
}

void CUtil::MusicGetMonitorFromWindowLeftTopPoints(HWND hwnd, int& left, int& right, int& top, int& bottom) {
    vorello::uisupport::MonitorEdges(true, hwnd, left, right, top, bottom);
}

int CUtil::MusicCenterMonitorWindow(HWND hwnd, HWND player) {
    return vorello::uisupport::CenterOnMonitor(kLogicalOps, hwnd, player);
}

void CUtil::MusicMoveWindowCloseToWindow(HWND hwnd, HWND reference, UINT flags) {
    vorello::uisupport::MoveCloseToWindow(kLogicalOps, hwnd, reference, flags, "util");
}

// wanted and fallback are in 96-DPI units. Unless swpFlags has SWP_NOZORDER, the skin manager can
// refuse the move, which also returns 0.
int CUtil::MusicSetSafeWindowPos(UINT placement, HWND hwnd, const RECT& wanted, const RECT& fallback, UINT swpFlags,
                                 int* offScreen) {
    return vorello::uisupport::SafeWindowPos(kLogicalOps, placement, hwnd, wanted, fallback, swpFlags, offScreen);
}

int CUtil::MusicSetSafeWindowPos(UINT placement, HWND hwnd, const RECT& wanted, const RECT& fallback,
                                 HWND nearWindow, UINT swpFlags) {
    return vorello::uisupport::SafeWindowPosNear(kLogicalOps, placement, hwnd, wanted, fallback, nearWindow,
                                                 swpFlags);
}
