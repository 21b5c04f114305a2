// Part of the client area's demo step: the main-thread hand-over with the
// main module beside the host (when there is one), and one call to the
// external process.
#include <windows.h>

#include <cstdio>
#include <string>

#include "changetomainthread.h"
#include "misc.h"
#include "processchannel.h"
#include "vorellointerface_common.h"

namespace {

// The stand-in main module's control exports, when it is the one beside us.
template <class F>
F StandinExport(const char* name) {
    HMODULE module = GetModuleHandleW(L"Vorello.dll");
    return module ? reinterpret_cast<F>(GetProcAddress(module, name)) : nullptr;
}

LRESULT CALLBACK MainWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == CChangeToMainThread::kRunTaskMessage) {
        CChangeToMainThread::GetInstanceMisc().RunOtherThreadTask();
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

DWORD WINAPI WhoRuns(void* p) {
    *static_cast<DWORD*>(p) = GetCurrentThreadId();
    return 7;
}

struct WorkerResult {
    int posted = -1;
    DWORD taskThread = 0;
    unsigned long runResult = 0;
    DWORD runThread = 0;
};

DWORD WINAPI Worker(void* p) {
    WorkerResult* r = static_cast<WorkerResult*>(p);
    r->posted = CChangeToMainThread::GetInstanceMisc().PostMainThreadExe(
        [r] { r->taskThread = GetCurrentThreadId(); }, true);
    r->runResult = vorello::RunOnMainThread(WhoRuns, &r->runThread);
    return 0;
}

// Serves the hand-over as the client's message loop does, until the worker ends.
void PumpUntil(HANDLE thread) {
    for (;;) {
        DWORD woken = MsgWaitForMultipleObjects(1, &thread, FALSE, 10000, QS_ALLINPUT);
        if (woken != WAIT_OBJECT_0 + 1) return;
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            vorello::ProcessMsgOnMainThread(msg);
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
}

}  // namespace

int DemoClientChannel() {
    int failures = 0;
    const DWORD self = GetCurrentThreadId();

    // The main module names the client's main thread; the stand-in is told
    // which one that is.
    VARIANT in, out;
    VariantInit(&in);
    VariantInit(&out);
    in.vt = VT_I4;
    HRESULT hr = CommonMethod(L"GetMainThreadID", in, &out);  // loads the module when it is there
    VariantClear(&out);
    auto setMainThread = StandinExport<void(__cdecl*)(DWORD)>("StandinSetMainThreadId");
    if (setMainThread) {
        setMainThread(self);
        hr = CommonMethod(L"GetMainThreadID", in, &out);
    }
    if (SUCCEEDED(hr) && out.vt == VT_I4)
        std::printf("client: %-34s %lu (this thread: %lu)\n", "main module's main thread id",
                    static_cast<unsigned long>(out.lVal), self);
    else
        std::printf("client: %-34s none (hr 0x%08lx), the creating thread is taken\n", "main module's main thread id",
                    static_cast<unsigned long>(hr));
    VariantClear(&out);
    CChangeToMainThread& misc = CChangeToMainThread::GetInstanceMisc();
    std::printf("client: %-34s %lu\n", "hand-over main thread", misc.GetMainThreadId());
    if (misc.GetMainThreadId() != self) ++failures;

    // The client's "MainWnd", known to the stand-in main module.
    WNDCLASSW wc = {};
    wc.lpfnWndProc = MainWndProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"vorello-demo-main-wnd";
    RegisterClassW(&wc);
    HWND mainWnd = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    auto setWindow = StandinExport<void(__cdecl*)(const wchar_t*, HWND)>("StandinSetWindow");
    if (setWindow) setWindow(L"MainWnd", mainWnd);

    WorkerResult result;
    MSG queue;
    PeekMessageW(&queue, nullptr, 0, 0, PM_NOREMOVE);
    HANDLE worker = CreateThread(nullptr, 0, Worker, &result, 0, nullptr);
    if (worker) {
        PumpUntil(worker);
        CloseHandle(worker);
    }
    if (setWindow) setWindow(L"MainWnd", nullptr);
    DestroyWindow(mainWnd);
    std::printf("client: %-34s result %d, ran on thread %lu\n", "PostMainThreadExe from a worker", result.posted,
                result.taskThread);
    std::printf("client: %-34s result %lu, ran on thread %lu\n", "RunOnMainThread from a worker", result.runResult,
                result.runThread);
    if (setWindow && (result.posted != 1 || result.taskThread != self)) ++failures;
    if (result.runResult != 7 || result.runThread != self) ++failures;

    // One call to the external process.
    IProcessCaller* caller = static_cast<IProcessCaller*>(vorello::CreateInstance("ProcessCaller"));
    if (!caller) return failures + 1;
    int id = 0;
    caller->Init(L"demo", nullptr, &id);
    char* reply = nullptr;
    bool ok = caller->Call("echo:hello from the client", &reply);
    std::printf("client: %-34s id %d, %s, reply \"%s\"\n", "external process call", id, ok ? "ok" : "failed",
                reply ? reply : "");
    if (!ok || !reply || std::string(reply) != "hello from the client") ++failures;
    CoTaskMemFree(reply);
    caller->Release();
    return failures;
}
