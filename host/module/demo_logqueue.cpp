// Demo step of the log queue and task queues under load: a burst of lines
// from four host threads, what happens when the log worker is held while
// lines keep coming (the queue is capped, and says how many it dropped), and
// a poster that waits through a queue's stop for its own running task.
#include <windows.h>

#include <cstdio>
#include <string>

#include "boostasyncthread.h"
#include "loger.h"

namespace {

typedef void(__cdecl* DoCommonLogWFn)(const wchar_t*, int);

struct BurstArgs {
    DoCommonLogWFn log;
    HANDLE go;
    int lines;
};

DWORD WINAPI BurstThread(void* p) {
    BurstArgs* a = static_cast<BurstArgs*>(p);
    WaitForSingleObject(a->go, 10000);
    for (int i = 0; i < a->lines; ++i) a->log(L"demo: burst line of a host thread", 1);
    return 0;
}

// Holds the log worker on "demo: hold the log worker" until released, and
// notes what arrives after it.
class WatchingSink : public LogProvider {
public:
    explicit WatchingSink(unsigned char key) : LogProvider(2), key_(key), held_(1, 0), release_(1, 0), reported_(1, 0) {}
    int Write(const wchar_t* text, unsigned long length) override {
        if (done_) return 1;
        std::wstring line(text, length);
        const wchar_t k = static_cast<wchar_t>(static_cast<short>(static_cast<signed char>(key_)));
        for (size_t i = 0; i < line.size(); ++i) line[i] ^= k;
        if (line.find(L"\tdemo: hold the log worker\n") != std::wstring::npos) {
            held_.Set();
            release_.Wait(30000);
        } else if (line.find(L"\tdemo: held line ") != std::wstring::npos) {
            ++arrived_;
        } else if (line.find(L"lines were dropped") != std::wstring::npos) {
            report_ = line;
            done_ = true;
            reported_.Set();
        }
        return 1;
    }

    unsigned char key_;
    CZVPEvent held_, release_, reported_;
    long arrived_ = 0;
    volatile bool done_ = false;
    std::wstring report_;
};

}  // namespace

extern "C" __declspec(dllexport) int __cdecl vorello_demo_logqueue(int, wchar_t**) {
    int failures = 0;
    DoCommonLogWFn logW = reinterpret_cast<DoCommonLogWFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"VorelloCommon.dll"), "DoCommonLogW")));
    if (!logW) return 1;

    // Four host threads log at once; the library is freed right after the
    // steps, with whatever still waits written by its release.
    const int kThreads = 4, kEach = 25000;
    HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    BurstArgs args = {logW, go, kEach};
    HANDLE threads[kThreads];
    for (int i = 0; i < kThreads; ++i) threads[i] = CreateThread(nullptr, 0, BurstThread, &args, 0, nullptr);
    DWORD start = GetTickCount();
    SetEvent(go);
    WaitForMultipleObjects(kThreads, threads, TRUE, 60000);
    for (int i = 0; i < kThreads; ++i) CloseHandle(threads[i]);
    CloseHandle(go);
    std::printf("logqueue: %d host threads logged %d lines through DoCommonLogW in %lu ms\n", kThreads,
                kThreads * kEach, GetTickCount() - start);

    // The worker held while 80000 more lines of some 2 KiB come: what waits
    // is capped at 64 MiB, and the number dropped is logged once the queue
    // has drained.
    CZVPSharePtr<Loger, 0, 1> loger = Loger::Instance(0, 0, CString());
    if (!loger.IsValid()) return 1;
    loger->Flush();  // the burst written (and any drop of it reported) first
    WatchingSink* sink = new WatchingSink(loger->GetKeyByte());  // the logger owns it
    loger->AddProvider(sink);
    vorello::WriteLog(0, 2, L"demo: hold the log worker");
    if (sink->held_.Wait(10000) != WAIT_OBJECT_0) {
        std::printf("logqueue: the log worker never reached the held line\n");
        return failures + 1;
    }
    const long kHeld = 80000;
    const std::wstring pad(1000, L'.');
    for (long i = 0; i < kHeld; ++i) vorello::WriteLog(0, 2, L"demo: held line %ld %s", i, pad.c_str());
    sink->release_.Set();
    bool reported = sink->reported_.Wait(30000) == WAIT_OBJECT_0;
    std::printf("logqueue: %ld lines logged while the worker was held, %ld reached the sinks\n", kHeld, sink->arrived_);
    if (reported) {
        std::wstring tail = sink->report_.substr(sink->report_.rfind(L'\t') + 1);
        std::printf("logqueue: the log says: %ls", tail.c_str());
    } else {
        std::printf("logqueue: no line reported the dropped lines\n");
        ++failures;
    }
    if (sink->arrived_ >= kHeld) ++failures;

    // A poster waiting without limit on a task that is running when its
    // queue stops: it is let go only once the task ended.
    BoostAsyncThread queue;
    queue.Start();
    CZVPEvent inTask(1, 0), finish(1, 0), returned(1, 0);
    volatile int answer = -1;
    struct Poster {
        BoostAsyncThread* queue;
        CZVPEvent *inTask, *finish, *returned;
        volatile int* answer;
        static DWORD WINAPI Run(void* p) {
            Poster* self = static_cast<Poster*>(p);
            CZVPEvent* inTask = self->inTask;
            CZVPEvent* finish = self->finish;
            *self->answer = self->queue->PostTimeOut([inTask, finish] {
                inTask->Set();
                finish->Wait(10000);
            }, -1);
            self->returned->Set();
            return 0;
        }
    } poster = {&queue, &inTask, &finish, &returned, &answer};
    HANDLE posterThread = CreateThread(nullptr, 0, Poster::Run, &poster, 0, nullptr);
    inTask.Wait(10000);
    queue.Stop(50);
    bool waitedThroughStop = returned.Wait(200) == WAIT_TIMEOUT;
    finish.Set();
    WaitForSingleObject(posterThread, 10000);
    CloseHandle(posterThread);
    std::printf("logqueue: a poster whose task was running at the stop %s, then got %d\n",
                waitedThroughStop ? "kept waiting" : "was let go EARLY", static_cast<int>(answer));
    if (!waitedThroughStop || answer != 1) ++failures;
    return failures;
}
