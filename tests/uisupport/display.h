// The display a uisupport test run was started on (VC_DISPLAY, set by
// display-session.sh) and small window fixtures.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

namespace uitest {

struct Display {
    int monitors = 1;
    int dpi = 96;
    bool declared = false;
};

inline Display Declared() {
    Display d;
    wchar_t text[32] = {};
    if (GetEnvironmentVariableW(L"VC_DISPLAY", text, 32) && swscanf(text, L"%dx%d", &d.monitors, &d.dpi) == 2)
        d.declared = true;
    return d;
}

inline BOOL CALLBACK CollectMonitor(HMONITOR m, HDC, LPRECT, LPARAM data) {
    MONITORINFO mi = {sizeof(mi)};
    if (GetMonitorInfoW(m, &mi)) reinterpret_cast<std::vector<RECT>*>(data)->push_back(mi.rcMonitor);
    return TRUE;
}

inline std::vector<RECT> MonitorRects() {
    std::vector<RECT> rects;
    EnumDisplayMonitors(nullptr, nullptr, &CollectMonitor, reinterpret_cast<LPARAM>(&rects));
    return rects;
}

// The second monitor's rectangle; empty when there is one monitor.
inline RECT SecondMonitor() {
    for (const RECT& r : MonitorRects())
        if (r.left != 0 || r.top != 0) return r;
    return RECT{};
}

inline RECT Primary() { return RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)}; }

inline bool TwoMonitors() { return GetSystemMetrics(SM_CMONITORS) >= 2; }

inline int Dpi() { return Declared().dpi; }

inline RECT WindowRect(HWND hwnd) {
    RECT r = {};
    GetWindowRect(hwnd, &r);
    return r;
}

// A top-level popup window (no frame, so its window rectangle is exactly what
// it is given), destroyed with the object.
class TestWindow {
public:
    explicit TestWindow(const RECT& r, bool visible = false, DWORD exStyle = 0, const wchar_t* cls = nullptr) {
        RegisterTestClass();
        m_hwnd = CreateWindowExW(exStyle | WS_EX_TOOLWINDOW, cls ? cls : L"VcUiTestWindow", L"vc-ui-test",
                                 WS_POPUP | (visible ? WS_VISIBLE : 0), r.left, r.top, r.right - r.left,
                                 r.bottom - r.top, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    }
    ~TestWindow() {
        if (m_hwnd) DestroyWindow(m_hwnd);
    }
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;
    HWND get() const { return m_hwnd; }
    RECT rect() const { return WindowRect(m_hwnd); }

    // Registers a window class of the given name (once per name).
    static void RegisterTestClass(const wchar_t* name = L"VcUiTestWindow") {
        WNDCLASSW wc = {};
        if (GetClassInfoW(GetModuleHandleW(nullptr), name, &wc)) return;
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = name;
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
        RegisterClassW(&wc);
    }

private:
    HWND m_hwnd = nullptr;
};

inline bool SameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

inline std::string Show(const RECT& r) {
    char text[96];
    snprintf(text, sizeof(text), "(%ld,%ld,%ld,%ld)", r.left, r.top, r.right, r.bottom);
    return text;
}

// Lets the window manager of the test display catch up with a change.
inline void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

}  // namespace uitest
