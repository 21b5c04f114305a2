// The external-process channel and the main-thread hand-over, each against a
// plain peer in the same run:
//  - CProcessCaller calls to the stand-in VorelloExternal.exe (echo of a
//    1 KiB and a 1 MiB request): round-trip latency and throughput, against
//    the same payload echoed over an anonymous pipe pair by a thread of this
//    process (the cost of the pipes alone);
//  - CChangeToMainThread::PostMainThreadExe post-to-run latency and
//    vorello::RunOnMainThread round trips, against a plain PostThreadMessage
//    post-to-run and round trip between the same two threads.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "changetomainthread.h"
#include "handles.h"
#include "misc.h"
#include "processchannel.h"
#include "benchutil.h"

namespace {

using bench::Micros;
using bench::Stats;
using bench::Summarise;
using bench::Ticks;

void Report(const char* what, const Stats& s, size_t bytes, size_t n) {
    double seconds = s.total / 1e6;
    std::printf("%-44s median %9.1f us  p99 %9.1f us  %8.0f calls/s  %8.1f MB/s\n", what, s.median, s.p99,
                n / seconds, bytes * n / seconds / 1e6);
}

// ---------------------------------------------------------------- external process

// One call of the library; its time in microseconds.
double CallerEcho(IProcessCaller* caller, const std::string& request, size_t expect) {
    char* reply = nullptr;
    LONGLONG t0 = Ticks();
    bool ok = caller->Call(request.c_str(), &reply);
    LONGLONG t1 = Ticks();
    if (!ok || !reply || strlen(reply) != expect) std::printf("call failed\n");
    CoTaskMemFree(reply);
    return Micros(t1 - t0);
}

struct PipeEcho {
    vorello::unique_handle toPeerRead, toPeerWrite, fromPeerRead, fromPeerWrite;
    vorello::unique_handle thread;
    static DWORD WINAPI Body(void* p) {
        PipeEcho* e = static_cast<PipeEcho*>(p);
        for (;;) {
            char* text = nullptr;
            if (!vorello::ReadPipeMessage(e->toPeerRead.get(), &text)) return 0;
            vorello::unique_cotaskmem owned(text);
            vorello::WritePipeMessage(e->fromPeerWrite.get(), text);
        }
    }
    PipeEcho() {
        CreatePipe(toPeerRead.put(), toPeerWrite.put(), nullptr, 4096);
        CreatePipe(fromPeerRead.put(), fromPeerWrite.put(), nullptr, 4096);
        thread.reset(CreateThread(nullptr, 0, Body, this, 0, nullptr));
    }
    ~PipeEcho() {
        toPeerWrite.reset();  // ends the echo thread's read
        WaitForSingleObject(thread.get(), 5000);
    }
    // One exchange; its time in microseconds.
    double Run(const std::string& payload) {
        LONGLONG t0 = Ticks();
        vorello::WritePipeMessage(toPeerWrite.get(), payload.c_str());
        char* text = nullptr;
        vorello::ReadPipeMessage(fromPeerRead.get(), &text);
        double us = Micros(Ticks() - t0);
        CoTaskMemFree(text);
        return us;
    }
};

// The stand-in external process serves each exchange on a thread it starts
// for it: that start is the peer's own cost in every call, shown beside the
// figures (a thread start of this process, in the same run).
DWORD WINAPI NoteStart(void* p) {
    *static_cast<LONGLONG*>(p) = Ticks();
    return 0;
}

double ThreadStart() {
    LONGLONG started = 0;
    LONGLONG t0 = Ticks();
    vorello::unique_handle thread(CreateThread(nullptr, 0, NoteStart, &started, 0, nullptr));
    WaitForSingleObject(thread.get(), INFINITE);
    return Micros(started - t0);
}

void BenchExternal() {
    IProcessCaller* caller = static_cast<IProcessCaller*>(vorello::CreateInstance("ProcessCaller"));
    caller->Init(L"bench", nullptr, nullptr);
    char* reply = nullptr;
    if (!caller->Call("echo:warm", &reply)) {
        std::printf("no external process (VorelloExternal.exe beside the benchmark?)\n");
        caller->Release();
        return;
    }
    CoTaskMemFree(reply);
    PipeEcho peer;
    struct Size {
        const char* name;
        size_t bytes;
        int n;
    } sizes[] = {{"1 KiB", 1024, 300}, {"1 MiB", 1024 * 1024, 60}};
    for (const Size& size : sizes) {
        std::string payload(size.bytes, 'p');
        std::string request = "echo:" + payload;
        // Runs of calls taken in turn, so that a busy machine weighs on both
        // alike while each run stays a run of back-to-back calls.
        std::vector<double> oursSamples, pipeSamples, startSamples;
        const int kRounds = 5;
        for (int round = 0; round < kRounds; ++round) {
            for (int i = 0; i < size.n / kRounds; ++i) oursSamples.push_back(CallerEcho(caller, request, payload.size()));
            for (int i = 0; i < size.n / kRounds; ++i) pipeSamples.push_back(peer.Run(request));
            for (int i = 0; i < size.n / kRounds; ++i) startSamples.push_back(ThreadStart());
        }
        Stats ours = Summarise(oursSamples), pipes = Summarise(pipeSamples);
        char label[96];
        std::snprintf(label, sizeof(label), "ProcessCaller echo %s", size.name);
        Report(label, ours, size.bytes, size.n);
        std::snprintf(label, sizeof(label), "  peer: in-process pipe echo %s", size.name);
        Report(label, pipes, size.bytes, size.n);
        std::printf("  ratio (median) %.1fx\n", ours.median / pipes.median);
        std::printf("  of each call, the external process's thread start: about %.1f us\n",
                    Summarise(startSamples).median);
        if (size.bytes == 1024) {
            double ratio = ours.median / pipes.median;
            bench::SummaryRow("external-process echo, 1 KiB, median / in-process pipe echo",
                              bench::Figure(ours.median, "us").c_str(), bench::Figure(pipes.median, "us").c_str(),
                              ratio, "<= 2.0", ratio <= 2.0);
        } else {
            // Throughput of the median call, each way.
            double oursMBps = size.bytes / ours.median, pipesMBps = size.bytes / pipes.median;
            double ratio = oursMBps / pipesMBps;
            bench::SummaryRow("external-process echo, 1 MiB, throughput / in-process pipe echo",
                              bench::Figure(oursMBps, "MB/s").c_str(), bench::Figure(pipesMBps, "MB/s").c_str(), ratio,
                              ">= 0.95", ratio >= 0.95);
        }
    }
    caller->Release();
}

// ---------------------------------------------------------------- main thread

const int kHandOvers = 2000;
const UINT kPlainPost = WM_APP + 1;
const UINT kPlainReply = WM_APP + 2;

volatile LONGLONG g_ranAt = 0;
DWORD g_mainThread = 0;

LRESULT CALLBACK MainWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == CChangeToMainThread::kRunTaskMessage) {
        CChangeToMainThread::GetInstanceMisc().RunOtherThreadTask();
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

DWORD WINAPI NoteRun(void*) {
    g_ranAt = Ticks();
    return 0;
}

struct Samples {
    std::vector<double> handOver, plainPost, runOnMain, plainRoundTrip;
};

// Each measured post starts with the main thread back in its wait, as an
// idle user-interface thread is: otherwise a sample overlaps the main
// thread's tail of the sample before it, and the order of the kinds in the
// loop would decide the ratio.
void Settle() { Sleep(1); }

DWORD WINAPI Poster(void* p) {
    Samples* s = static_cast<Samples*>(p);
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
    CChangeToMainThread& misc = CChangeToMainThread::GetInstanceMisc();
    for (int i = 0; i < kHandOvers; ++i) {
        Settle();
        LONGLONG t0 = Ticks();
        misc.PostMainThreadExe([] { g_ranAt = Ticks(); }, true);
        s->handOver.push_back(Micros(g_ranAt - t0));

        Settle();
        t0 = Ticks();
        PostThreadMessageW(g_mainThread, kPlainPost, GetCurrentThreadId(), 0);
        GetMessageW(&msg, nullptr, kPlainReply, kPlainReply);  // the main thread's answer
        LONGLONG t1 = Ticks();
        s->plainPost.push_back(Micros(g_ranAt - t0));
        s->plainRoundTrip.push_back(Micros(t1 - t0));

        Settle();
        t0 = Ticks();
        vorello::RunOnMainThread(NoteRun, nullptr);
        s->runOnMain.push_back(Micros(Ticks() - t0));
    }
    return 0;
}

void BenchMainThread() {
    g_mainThread = GetCurrentThreadId();
    HMODULE standin = LoadLibraryW(L"Vorello.dll");
    typedef void(__cdecl * SetWindowFn)(const wchar_t*, HWND);
    SetWindowFn setWindow = standin ? reinterpret_cast<SetWindowFn>(GetProcAddress(standin, "StandinSetWindow")) : nullptr;
    if (!setWindow) {
        std::printf("no stand-in Vorello.dll beside the benchmark: no MainWnd, hand-over not measured\n");
        return;
    }
    CChangeToMainThread::GetInstanceMisc();  // made here: this thread runs the tasks
    WNDCLASSW wc = {};
    wc.lpfnWndProc = MainWndProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"vc-bench-main-wnd";
    RegisterClassW(&wc);
    HWND wnd = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    setWindow(L"MainWnd", wnd);
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
    Samples s;
    vorello::unique_handle poster(CreateThread(nullptr, 0, Poster, &s, 0, nullptr));
    HANDLE waits[1] = {poster.get()};
    for (;;) {
        DWORD woken = MsgWaitForMultipleObjects(1, waits, FALSE, 30000, QS_ALLINPUT);
        if (woken != WAIT_OBJECT_0 + 1) break;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.hwnd == nullptr && msg.message == kPlainPost) {
                g_ranAt = Ticks();
                PostThreadMessageW(static_cast<DWORD>(msg.wParam), kPlainReply, 0, 0);
                continue;
            }
            vorello::ProcessMsgOnMainThread(msg);
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    poster.reset();
    setWindow(L"MainWnd", nullptr);
    DestroyWindow(wnd);
    Stats handOver = Summarise(s.handOver), plainPost = Summarise(s.plainPost);
    Stats runOnMain = Summarise(s.runOnMain), plainRound = Summarise(s.plainRoundTrip);
    std::printf("%-44s median %9.1f us  p99 %9.1f us\n", "PostMainThreadExe post to run", handOver.median, handOver.p99);
    std::printf("%-44s median %9.1f us  p99 %9.1f us\n", "  peer: PostThreadMessage post to run", plainPost.median,
                plainPost.p99);
    std::printf("  ratio (median) %.1fx\n", handOver.median / plainPost.median);
    const double handOverRatio = handOver.median / plainPost.median;
    bench::SummaryRow("PostMainThreadExe post to run, median / PostThreadMessage",
                      bench::Figure(handOver.median, "us").c_str(), bench::Figure(plainPost.median, "us").c_str(),
                      handOverRatio, "<= 1.5", handOverRatio <= 1.5);
    std::printf("%-44s median %9.1f us  p99 %9.1f us\n", "RunOnMainThread round trip", runOnMain.median, runOnMain.p99);
    std::printf("%-44s median %9.1f us  p99 %9.1f us\n", "  peer: PostThreadMessage round trip", plainRound.median,
                plainRound.p99);
    std::printf("  ratio (median) %.1fx\n", runOnMain.median / plainRound.median);
}

}  // namespace

int main() {
    BenchExternal();
    BenchMainThread();
    return 0;
}
