// Demo step of window placement and the product's version: the display's DPI,
// its monitors and work areas, a window kept on screen, the version numbers
// and the library's own file version, and the process counters.
#include <windows.h>

#include <cstdio>
#include <vector>

#include "machinequeries.h"
#include "memdc.h"
#include "monitorhelper.h"
#include "util.h"
#include "vorelloversion.h"
#include "windowicon.h"

namespace {

// Runs three parts in turn: the display with its monitors and a test window, the product and file
// versions, and the counters of the current process. Each part prints its figures and returns a
// failure count, and the sum is the result. Most figures differ from machine to machine and are
// only shown. What can fail is a window moved without need, or a library file version that cannot
// be read or does not match the product's.
void Show(const char* what, const CString& value) {
    char text[512] = {};
    WideCharToMultiByte(CP_UTF8, 0, value, -1, text, sizeof(text) - 1, nullptr, nullptr);
    std::printf("ui: %-34s %s\n", what, text);
}

CString Rect(const RECT& r) {
    CString text;
    text.Format(L"(%ld, %ld, %ld, %ld)", r.left, r.top, r.right, r.bottom);
    return text;
}

// Called by EnumDisplayMonitors once for each monitor, with data pointing at the caller's counter.
// A monitor that cannot be queried is skipped without using up a number, and TRUE is returned so
// that the enumeration goes on.
BOOL CALLBACK ShowMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
    int* index = reinterpret_cast<int*>(data);
    // The structure's size has to be filled in before GetMonitorInfoW will accept it.
    MONITORINFO info = {sizeof(info)};
    if (!GetMonitorInfoW(monitor, &info)) return TRUE;
    CString text;
    text.Format(L"%ls, work area %ls%ls", Rect(info.rcMonitor).GetString(), Rect(info.rcWork).GetString(),
                (info.dwFlags & MONITORINFOF_PRIMARY) ? L", primary" : L"");
    char label[32];
    std::snprintf(label, sizeof(label), "monitor %d (pixels)", ++*index);
    Show(label, text);
    return TRUE;
}

const wchar_t* kClass = L"VorelloDemoWindow";

HWND MakeWindow(const RECT& r) {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kClass;
    // The result is not looked at: if the class cannot be used, CreateWindowExW returns null and
    // the caller handles that.
    RegisterClassW(&wc);
    // A bare popup has no caption or frame, so the rectangle is the whole window: {10, 10, 110,
    // 110} gives 100 x 100.
    return CreateWindowExW(WS_EX_TOOLWINDOW, kClass, L"demo", WS_POPUP, r.left, r.top, r.right - r.left,
                           r.bottom - r.top, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
}

int DemoDisplay() {
    CUtil::SetCommonDPIFlag(1);
    CString text;
    text.Format(L"%.2f (100 logical units are %d pixels)", CUtil::GetDPIScale(), CUtil::ScaleX(100));
    Show("DPI scale", text);
    text.Format(L"%d x %d logical, class %d", CUtil::MusicGetScreenWidth(), CUtil::MusicGetScreenHeight(),
                vorello::ZVGetSystemMetrics());
    Show("screen", text);
    int index = 0;
    EnumDisplayMonitors(nullptr, nullptr, &ShowMonitor, reinterpret_cast<LPARAM>(&index));

    int failures = 0;
    HWND window = MakeWindow(RECT{10, 10, 110, 110});
    // No window means no usable display. That is not counted as a failure, and the placement and
    // surface steps are skipped.
    if (!window) {
        Show("window", CString(L"(no display)"));
        return 0;
    }
    RECT fallback = {60, 60, 460, 360};
    const struct {
        const char* what;
        RECT wanted;
    } cases[] = {
        {"window asked off screen", {5000, 5000, 5400, 5300}},
        {"window asked caption above", {100, -40, 500, 260}},
        {"window asked on screen", {120, 100, 520, 400}},
    };
    for (const auto& c : cases) {
        int off = 0;
        // Each case starts from the same place, so a window left alone shows up at (10, 10) and
        // not where the case before it ended.
        SetWindowPos(window, nullptr, 10, 10, 100, 100, SWP_NOZORDER | SWP_NOACTIVATE);
        int moved = CUtil::MusicSetSafeWindowPos(0, window, c.wanted, fallback, SWP_NOZORDER | SWP_NOACTIVATE, &off);
        RECT now;
        CUtil::MusicGetWindowRect(window, &now);
        text.Format(L"%ls -> %ls (%ls, off screen %d)", Rect(c.wanted).GetString(), Rect(now).GetString(),
                    moved ? L"moved" : L"left alone", off);
        Show(c.what, text);
    }
    RECT now;
    // This looks at the last case, whose wanted place is on screen. The window had just been put
    // at (10, 10), so finding it at (120, 100) would mean it was moved without need. GetWindowRect
    // reports in the units SetWindowPos was given.
    GetWindowRect(window, &now);
    if (now.left != 10 || now.top != 10) ++failures;  // the visible one stays where it was

    // A surface drawn off screen and copied to the window.
    ShowWindow(window, SW_SHOWNA);
    RECT rc = {0, 0, 100, 100};
    // rc goes in by address, and the lines below take the bitmap's pixel size from it instead of
    // assuming it is still 100 x 100.
    CMemDC surface(nullptr, &rc, nullptr, 1);
    RECT all = {0, 0, rc.right, rc.bottom};
    surface.FillSolidRect(&all, RGB(0, 128, 255));
    HDC dc = GetDC(window);
    surface.BitBlt(dc, 0, 0, 100, 100, 0, 0, SRCCOPY);
    // A DC from GetDC has to be given back, here before its window is destroyed.
    ReleaseDC(window, dc);
    text.Format(L"%d x %d logical on a %ld x %ld pixel bitmap", surface.Width(), surface.Height(), rc.right,
                rc.bottom);
    Show("off-screen surface", text);
    text.Format(L"%d", vorello::IsFullScreenProgramRunning(window));
    Show("full-screen program hides taskbar", text);
    DestroyWindow(window);
    return failures;
}

int DemoVersion() {
    int failures = 0;
    unsigned int version = 0;
    Vorello_InitVersionInfo(nullptr, &version);
    CString text;
    text.Format(L"%u; %ls, shown as %ls", version, vorello::GetAppVersionStr().GetString(),
                vorello::GetShowVersionStr().GetString());
    Show("product version", text);
    Show("copyright", vorello::GetCopyright());
    wchar_t path[MAX_PATH] = {};
    // If the DLL is not loaded, the module handle is null and the path is that of the host
    // executable, so the figures below would be the host's.
    GetModuleFileNameW(GetModuleHandleW(L"VorelloCommon.dll"), path, MAX_PATH);
    unsigned a = 0, b = 0, c = 0, d = 0;
    int read = GetWholeFileVersion(CString(path), &a, &b, &c, &d);
    text.Format(L"%ls (read %d), product %ls", vorello::GetFileVerString(path).GetString(), read,
                vorello::GetFileProductName(path).GetString());
    Show("VorelloCommon.dll file version", text);
    // The file's version text must equal the product's, so the two have to be changed together.
    if (!read || vorello::GetFileVerString(path) != vorello::GetAppVersionStr()) ++failures;
    Show("screen resolution", vorello::GetScreenResolution());
    Show("locale figures", vorello::GetLocale());
    return failures;
}

int DemoCounters() {
    DWORD self = GetCurrentProcessId();
    // A share of processor time needs two samples. This first result is dropped, and the call
    // after the loop covers the time spent spinning.
    vorello::CountCpuUsage(self);
    // volatile keeps the compiler from removing a loop whose count is not used.
    volatile unsigned long spin = 0;
    // The unsigned subtraction keeps the 200 ms limit right even if the tick counter wraps.
    for (DWORD t0 = GetTickCount(); GetTickCount() - t0 < 200;) ++spin;
    CString text;
    text.Format(L"%.1f%% of the machine over a 200 ms spin", vorello::CountCpuUsage(self));
    Show("processor share", text);
    unsigned __int64 readBytes = 0, writtenBytes = 0;
    vorello::CountIOByte(self, readBytes, writtenBytes);
    text.Format(L"%I64u read, %I64u written", readBytes, writtenBytes);
    Show("I/O bytes", text);
    text.Format(L"%d", vorello::GetHandleNum(self));
    Show("handles", text);
    text.Format(L"%I64d", vorello::GetUID());
    Show("user id", text);
    Show("host name", vorello::GetHostName());
    Show("local address", CString(vorello::GetLocalIP().c_str()));
    return 0;
}

}  // namespace

extern "C" __declspec(dllexport) int __cdecl vorello_demo_uisupport(int, wchar_t**) {
    int failures = DemoDisplay();
    failures += DemoVersion();
    failures += DemoCounters();
    return failures;
}
