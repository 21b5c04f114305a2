// The client's end of the channel to its external process.
#include "processcaller.h"

#include <objbase.h>
#include <process.h>

#include <cstring>
#include <map>
#include <set>

#include "dllmain.h"
#include "filepath.h"
#include "handles.h"
#include "jsontext.h"
#include "loger.h"
#include "unicodeconv.h"
#include "util.h"
#include "zvplock.h"

namespace vorello {
namespace processcaller {

// Threads get a share of what they use, so a thread still busy in the
// client's callback when Close gives up on it never touches a freed caller.
struct MonitorContext {
    int callId = 0;
    unsigned generation = 0;
    IProcessCallback* callback = nullptr;
    unique_handle process;  // our own duplicate: the registry's may be closed meanwhile
    unique_event stop;
    unique_handle thread;
    DWORD threadId = 0;
};

struct CallbackContext {
    IProcessCallback* callback = nullptr;
    unique_handle requests;  // read end: the external process writes its requests
    unique_handle replies;   // write end: the external process reads our replies
    unique_handle thread;
    DWORD threadId = 0;
    volatile LONG stop = 0;
};

}  // namespace processcaller
}  // namespace vorello

using vorello::unique_handle;
using vorello::processcaller::CallbackContext;
using vorello::processcaller::MonitorContext;

namespace {

const DWORD kPipeBuffer = 4096;
const DWORD kInputIdleMs = 10000;
const DWORD kThreadStopMs = 2000;

struct ProcessEntry {
    unique_handle process;
    DWORD mainThreadId = 0;
    unsigned generation = 0;  // counts the processes of this id
    std::set<CProcessCaller*> callers;
};

struct ProcessRegistry {
    CZVPCritSec lock;  // re-entrant: Close holds it across the quit call
    std::map<int, ProcessEntry> entries;
    int lastId = 0;    // ids only grow, so a new caller never joins an old id
    CZVPCritSec startLock;  // one process start at a time, outside the lock above
};

ProcessRegistry g_processes;

bool IsRunning(HANDLE h) { return h && WaitForSingleObject(h, 0) == WAIT_TIMEOUT; }

bool DuplicateLocal(HANDLE source, unique_handle& copy) {
    HANDLE h = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), source, GetCurrentProcess(), &h, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return false;
    copy.reset(h);
    return true;
}

// Hands our end to the peer: the copy there is inheritable as the peer
// expects; ours is closed whether or not the duplication worked, so that
// the peer holds the only one and its end breaks the pipe.
bool GiveToPeer(unique_handle& ours, HANDLE process, HANDLE* theirs) {
    *theirs = nullptr;
    BOOL ok = DuplicateHandle(GetCurrentProcess(), ours.get(), process, theirs, 0, TRUE, DUPLICATE_SAME_ACCESS);
    ours.reset();
    return ok && *theirs;
}

// Closes a handle given to the peer that the peer will never learn of.
void TakeBackFromPeer(HANDLE process, HANDLE theirs) {
    if (theirs) DuplicateHandle(process, theirs, nullptr, nullptr, 0, FALSE, DUPLICATE_CLOSE_SOURCE);
}

// The library's ends are not inheritable: a child the host starts with
// inherited handles would otherwise keep a dead peer's pipe open.
bool MakePipe(unique_handle& readEnd, unique_handle& writeEnd) {
    HANDLE r = nullptr, w = nullptr;
    if (!CreatePipe(&r, &w, nullptr, kPipeBuffer)) return false;
    readEnd.reset(r);
    writeEnd.reset(w);
    return true;
}

unsigned __stdcall ExitMonitorThread(void* p) {
    std::shared_ptr<MonitorContext> ctx = *static_cast<std::shared_ptr<MonitorContext>*>(p);
    delete static_cast<std::shared_ptr<MonitorContext>*>(p);
    HANDLE waits[2] = {ctx->process.get(), ctx->stop.get()};
    DWORD woken;
    do {
        woken = WaitForMultipleObjects(2, waits, FALSE, 500);
    } while (woken == WAIT_TIMEOUT);
    if (woken != WAIT_OBJECT_0 && woken != WAIT_OBJECT_0 + 1) return 0;
    if (woken == WAIT_OBJECT_0) {
        // The next call of this id starts a new process.
        CZVPAutoLock<CZVPCritSec> guard(&g_processes.lock);
        auto it = g_processes.entries.find(ctx->callId);
        if (it != g_processes.entries.end() && it->second.generation == ctx->generation) {
            it->second.process.reset();
            it->second.mainThreadId = 0;
        }
    }
    // The channel ended, by the process or by the caller's close: the client
    // hears "quit" once either way (Close waits for it), but not while the
    // library unloads, when its code may be gone before the client returns.
    if (ctx->callback && !vorello::IsLibraryDetaching()) {
        try {
            ctx->callback->HandleRequest("quit", nullptr);
        } catch (...) {
            vorello::WriteLog(1, 4, L"CProcessCaller, the callback threw on quit");
        }
    }
    return 0;
}

unsigned __stdcall CallbackReaderThread(void* p) {
    std::shared_ptr<CallbackContext> ctx = *static_cast<std::shared_ptr<CallbackContext>*>(p);
    delete static_cast<std::shared_ptr<CallbackContext>*>(p);
    while (!ctx->stop) {
        char* text = nullptr;
        if (!vorello::ReadPipeMessage(ctx->requests.get(), &text)) break;
        vorello::unique_cotaskmem request(text);
        if (strcmp(text, "quit") == 0) break;
        char* reply = nullptr;
        try {
            ctx->callback->HandleRequest(text, &reply);
        } catch (...) {
            vorello::WriteLog(1, 4, L"CProcessCaller, the callback threw on a request");
        }
        if (reply) {
            vorello::unique_cotaskmem owned(reply);
            if (!vorello::WritePipeMessage(ctx->replies.get(), reply)) break;
        }
    }
    return 0;
}

template <class Context>
bool StartThread(const std::shared_ptr<Context>& ctx, unsigned(__stdcall* body)(void*)) {
    auto* share = new std::shared_ptr<Context>(ctx);
    unsigned id = 0;
    HANDLE h = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, body, share, 0, &id));
    if (!h) {
        delete share;
        return false;
    }
    ctx->thread.reset(h);
    ctx->threadId = id;
    return true;
}

}  // namespace

// ---------------------------------------------------------------- CProcessCaller

CProcessCaller::CProcessCaller() : m_callback(nullptr), m_callId(0) {}

CProcessCaller::~CProcessCaller() { Close(); }

long CProcessCaller::Release() {
    delete this;
    return 0;
}

HINSTANCE CProcessCaller::GetModuleInstance() { return vorello::InstanceModuleHandle(); }

void CProcessCaller::Init(const wchar_t* file, IProcessCallback* callback, int* callId) {
    m_file = file ? file : L"";
    m_callback = callback;
    CZVPAutoLock<CZVPCritSec> guard(&g_processes.lock);
    int id = 0;
    if (callId && *callId > 0) {
        id = *callId;
        if (id > g_processes.lastId) g_processes.lastId = id;
    } else {
        id = ++g_processes.lastId;
        if (callId) *callId = id;
    }
    if (m_callId && m_callId != id) {
        auto old = g_processes.entries.find(m_callId);
        if (old != g_processes.entries.end()) {
            old->second.callers.erase(this);
            if (old->second.callers.empty()) g_processes.entries.erase(old);
        }
    }
    m_callId = id;
    g_processes.entries[id].callers.insert(this);
}

bool CProcessCaller::StartProcess(HANDLE* process, DWORD* mainThreadId) {
    // Callers of one id that find no process at the same time start one.
    CZVPAutoLock<CZVPCritSec> starting(&g_processes.startLock);
    unique_handle mine;
    {
        CZVPAutoLock<CZVPCritSec> guard(&g_processes.lock);
        ProcessEntry& entry = g_processes.entries[m_callId];
        entry.callers.insert(this);
        if (IsRunning(entry.process.get())) {
            if (!DuplicateLocal(entry.process.get(), mine)) return false;
            *mainThreadId = entry.mainThreadId;
        }
    }
    if (mine) {
        // Started by another caller while we waited: idle once it is ready.
        if (WaitForInputIdle(mine.get(), kInputIdleMs) != 0) return false;
        *process = mine.release();
        return true;
    }
    CString path = vorello::GetExeFolder() + L"VorelloExternal.exe";
    unsigned long threadId = 0;
    unique_handle started(CUtil::CreateProcessWithCurrentProcessToken(path, L"", &threadId));
    if (!started) {
        vorello::WriteLog(1, 4, L"CProcessCaller::Call, %s did not start", path.GetString());
        return false;
    }
    // Published only once it is input-idle: before that it has no message
    // queue, and another caller of the id would post its hand-over into
    // nothing. Callers that find no process wait at the start lock.
    if (WaitForInputIdle(started.get(), kInputIdleMs) != 0) {
        vorello::WriteLog(1, 4, L"CProcessCaller::Call, the external process did not become idle");
        TerminateProcess(started.get(), 1);
        return false;
    }
    unsigned generation = 0;
    {
        CZVPAutoLock<CZVPCritSec> guard(&g_processes.lock);
        ProcessEntry& entry = g_processes.entries[m_callId];
        if (!DuplicateLocal(started.get(), mine)) return false;
        entry.process = std::move(started);
        entry.mainThreadId = threadId;
        generation = ++entry.generation;
    }
    bool monitorRuns = m_monitor && IsRunning(m_monitor->thread.get());
    if (!monitorRuns) {
        StopMonitor();
        auto ctx = std::make_shared<MonitorContext>();
        ctx->callId = m_callId;
        ctx->generation = generation;
        ctx->callback = m_callback;
        if (ctx->stop.create(true, false) && DuplicateLocal(mine.get(), ctx->process) &&
            StartThread(ctx, ExitMonitorThread)) {
            m_monitor = ctx;
        } else {
            vorello::WriteLog(1, 4, L"CProcessCaller::Call, the exit monitor did not start");
        }
    }
    *mainThreadId = threadId;
    *process = mine.release();
    return true;
}

bool CProcessCaller::StartCallbackPipes(HANDLE process, int* readerInPeer, int* writerInPeer) {
    auto ctx = std::make_shared<CallbackContext>();
    ctx->callback = m_callback;
    unique_handle peerRequests, peerReplies;  // the ends that go to the peer
    if (!MakePipe(ctx->requests, peerRequests) || !MakePipe(peerReplies, ctx->replies)) return false;
    HANDLE theirWriter = nullptr, theirReader = nullptr;
    if (!GiveToPeer(peerRequests, process, &theirWriter) || !GiveToPeer(peerReplies, process, &theirReader) ||
        !StartThread(ctx, CallbackReaderThread)) {
        TakeBackFromPeer(process, theirWriter);
        TakeBackFromPeer(process, theirReader);
        return false;
    }
    m_callbackThread = ctx;
    *readerInPeer = static_cast<int>(reinterpret_cast<INT_PTR>(theirReader));
    *writerInPeer = static_cast<int>(reinterpret_cast<INT_PTR>(theirWriter));
    return true;
}

bool CProcessCaller::Call(const char* request, char** reply) {
    if (reply) *reply = nullptr;
    if (m_file.IsEmpty() || m_callId == 0) return false;

    unique_handle process;
    DWORD mainThreadId = 0;
    {
        CZVPAutoLock<CZVPCritSec> guard(&g_processes.lock);
        auto it = g_processes.entries.find(m_callId);
        if (it == g_processes.entries.end()) {
            if (!request) return false;
            // Closed after an earlier failure: this call registers it again.
            it = g_processes.entries.insert(std::make_pair(m_callId, ProcessEntry())).first;
        }
        ProcessEntry& entry = it->second;
        if (request) entry.callers.insert(this);
        if (entry.process && !IsRunning(entry.process.get())) {
            entry.process.reset();
            entry.mainThreadId = 0;
        }
        if (entry.process) {
            if (!DuplicateLocal(entry.process.get(), process)) return false;
            mainThreadId = entry.mainThreadId;
        }
    }

    bool ok = false;
    do {
        unique_handle requestRead, requestWrite, replyRead, replyWrite;
        if (!MakePipe(requestRead, requestWrite) || !MakePipe(replyRead, replyWrite)) break;
        if (!process) {
            if (!request) break;  // a quit for a process that is gone
            HANDLE started = nullptr;
            if (!StartProcess(&started, &mainThreadId)) break;
            process.reset(started);
        }
        HANDLE theirRead = nullptr, theirWrite = nullptr;
        if (!GiveToPeer(requestRead, process.get(), &theirRead) ||
            !GiveToPeer(replyWrite, process.get(), &theirWrite) ||
            !PostThreadMessageW(mainThreadId, WM_USER, reinterpret_cast<WPARAM>(theirRead),
                                reinterpret_cast<LPARAM>(theirWrite))) {
            TakeBackFromPeer(process.get(), theirRead);
            TakeBackFromPeer(process.get(), theirWrite);
            break;
        }

        Json::Value header(Json::objectValue);
        header["file"] = ::Utf16ToUtf8(m_file.GetString());
        if (!request) header["quit"] = true;
        bool callbackRuns = m_callbackThread && IsRunning(m_callbackThread->thread.get());
        if (request && m_callback && !callbackRuns) {
            StopCallbackThread();
            int peerReader = 0, peerWriter = 0;
            if (!StartCallbackPipes(process.get(), &peerReader, &peerWriter)) break;
            header["callback_reader"] = peerReader;
            header["callback_writer"] = peerWriter;
        }
        if (!vorello::WritePipeMessage(requestWrite.get(), header.toStyledString().c_str())) break;
        if (!request) break;  // the quit call ends with its header
        if (!vorello::WritePipeMessage(requestWrite.get(), request)) break;
        if (!reply) {
            ok = true;
            break;
        }

        char* answer = nullptr;
        if (!vorello::ReadPipeMessage(replyRead.get(), &answer)) break;
        vorello::unique_cotaskmem answerOwner(answer);
        std::string answerText(answer);
        Json::Value parsed;
        if (!ZV::StringToJson(answerText, parsed) || !parsed.isObject() || !parsed.isMember("result") ||
            !parsed["result"].isBool() || !parsed["result"].asBool())
            break;
        char* text = nullptr;
        if (!vorello::ReadPipeMessage(replyRead.get(), &text)) break;
        *reply = text;
        ok = true;
    } while (false);

    if (!ok && request) Close();
    return ok;
}

void CProcessCaller::StopMonitor() {
    std::shared_ptr<MonitorContext> ctx;
    ctx.swap(m_monitor);
    if (!ctx) return;
    ctx->stop.SetEvent();
    if (ctx->threadId == GetCurrentThreadId() || vorello::IsLibraryDetaching()) return;
    if (WaitForSingleObject(ctx->thread.get(), kThreadStopMs) != WAIT_OBJECT_0)
        vorello::WriteLog(1, 4, L"CProcessCaller::Close, the exit monitor is still in the callback, left to end");
}

void CProcessCaller::StopCallbackThread() {
    std::shared_ptr<CallbackContext> ctx;
    ctx.swap(m_callbackThread);
    if (!ctx) return;
    InterlockedExchange(&ctx->stop, 1);
    if (ctx->threadId == GetCurrentThreadId() || vorello::IsLibraryDetaching()) return;
    // The thread sits in a pipe read (or write) most of its life: cancel it,
    // again until it noticed, since a cancel between two reads finds nothing.
    for (DWORD waited = 0; waited < kThreadStopMs; waited += 50) {
        CancelSynchronousIo(ctx->thread.get());
        if (WaitForSingleObject(ctx->thread.get(), 50) == WAIT_OBJECT_0) return;
    }
    vorello::WriteLog(1, 4, L"CProcessCaller::Close, the callback thread is still in the callback, left to end");
}

void CProcessCaller::Leave(bool sendQuit) {
    CZVPAutoLock<CZVPCritSec> guard(&g_processes.lock);
    auto it = g_processes.entries.find(m_callId);
    if (it == g_processes.entries.end()) return;
    if (sendQuit && IsRunning(it->second.process.get())) Call(nullptr, nullptr);
    it = g_processes.entries.find(m_callId);  // the quit call may not change it, but look again
    if (it == g_processes.entries.end()) return;
    it->second.callers.erase(this);
    if (it->second.callers.empty()) g_processes.entries.erase(it);
}

void CProcessCaller::Close() {
    StopMonitor();
    StopCallbackThread();
    if (m_callId) Leave(true);
}
