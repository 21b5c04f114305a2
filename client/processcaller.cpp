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

// A started external process. Its main thread's handle is held as long as
// the process may be posted to: a thread id is free for another thread (of
// any process) once the thread's last handle is closed, and a hand-over
// posted to such an id would give our pipe ends to a stranger.
struct Peer {
    unique_handle process;
    unique_handle mainThread;
    HANDLE get() const { return process.get(); }
};

// Threads get a share of what they use, so a thread still busy in the
// client's callback when Close gives up on it never touches a freed caller.
struct MonitorContext {
    int callId = 0;
    unsigned generation = 0;
    IProcessCallback* callback = nullptr;
    std::shared_ptr<Peer> process;  // a share: the registry may drop its own meanwhile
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
    volatile LONG finished = 0;  // the thread's last act, so a call need not ask the system
};

// The library's ends of one exchange's two pipes.
struct CallPipes {
    unique_handle requestRead, requestWrite, replyRead, replyWrite;
    bool Made() const { return requestRead && requestWrite && replyRead && replyWrite; }
};

struct CallerCache {
    CZVPCritSec lock;   // a caller may be shared by threads
    // Guards the caller's monitor and callback thread, which threads sharing
    // the caller start, replace and stop.
    CZVPCritSec threads;
    CallPipes spare;    // fresh pipes no exchange has used
    std::string header; // the plain header for the caller's file; empty until made
};

}  // namespace processcaller
}  // namespace vorello

using vorello::unique_handle;
using vorello::processcaller::CallbackContext;
using vorello::processcaller::CallerCache;
using vorello::processcaller::CallPipes;
using vorello::processcaller::MonitorContext;
using vorello::processcaller::Peer;

namespace {

const DWORD kPipeBuffer = 4096;
const DWORD kInputIdleMs = 10000;
const DWORD kThreadStopMs = 2000;

// Shared by the registry, the calls in flight and the exit monitor, so that
// no call needs a duplicate of its own.
typedef std::shared_ptr<Peer> ProcessHandle;

struct ProcessEntry {
    ProcessHandle process;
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
bool IsRunning(const ProcessHandle& h) { return h && IsRunning(h->get()); }

// Hands our end to the peer: the copy there is inheritable as the peer
// expects; ours is closed (by the same system call) whether or not the
// duplication worked, so that the peer holds the only one and its end
// breaks the pipe.
bool GiveToPeer(unique_handle& ours, HANDLE process, HANDLE* theirs) {
    *theirs = nullptr;
    BOOL ok = DuplicateHandle(GetCurrentProcess(), ours.release(), process, theirs, 0, TRUE,
                              DUPLICATE_SAME_ACCESS | DUPLICATE_CLOSE_SOURCE);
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
    HANDLE waits[2] = {ctx->process->get(), ctx->stop.get()};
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
    InterlockedExchange(&ctx->finished, 1);
    return 0;
}

bool MakeCallPipes(CallPipes& pipes) {
    return MakePipe(pipes.requestRead, pipes.requestWrite) && MakePipe(pipes.replyRead, pipes.replyWrite);
}

// The text of the answer that says a reply follows, as the external process
// writes it; any other text is parsed.
const char kResultTrue[] = "{\n   \"result\" : true\n}\n";

bool SaysReplyFollows(char* answer) {
    if (strcmp(answer, kResultTrue) == 0) return true;
    std::string text(answer);
    Json::Value parsed;
    return ZV::StringToJson(text, parsed) && parsed.isObject() && parsed.isMember("result") &&
           parsed["result"].isBool() && parsed["result"].asBool();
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

CProcessCaller::CProcessCaller() : m_callback(nullptr), m_callId(0), m_cache(new CallerCache) {}

CProcessCaller::~CProcessCaller() { Close(); }

long CProcessCaller::Release() {
    delete this;
    return 0;
}

HINSTANCE CProcessCaller::GetModuleInstance() { return vorello::InstanceModuleHandle(); }

void CProcessCaller::Init(const wchar_t* file, IProcessCallback* callback, int* callId) {
    {
        CZVPAutoLock<CZVPCritSec> cached(&m_cache->lock);
        m_file = file ? file : L"";
        m_cache->header.clear();
    }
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

bool CProcessCaller::StartProcess(ProcessHandle* process, DWORD* mainThreadId) {
    // Callers of one id that find no process at the same time start one.
    CZVPAutoLock<CZVPCritSec> starting(&g_processes.startLock);
    ProcessHandle mine;
    {
        CZVPAutoLock<CZVPCritSec> guard(&g_processes.lock);
        ProcessEntry& entry = g_processes.entries[m_callId];
        entry.callers.insert(this);
        if (IsRunning(entry.process)) {
            mine = entry.process;
            *mainThreadId = entry.mainThreadId;
        }
    }
    if (mine) {
        // Started by another caller while we waited: idle once it is ready.
        if (WaitForInputIdle(mine->get(), kInputIdleMs) != 0) return false;
        *process = mine;
        return true;
    }
    CString path = vorello::GetExeFolder() + L"VorelloExternal.exe";
    unsigned long threadId = 0;
    mine = std::make_shared<Peer>();
    mine->process.reset(CUtil::CreateProcessWithCurrentProcessToken(path, L"", &threadId));
    if (!mine->process) {
        vorello::WriteLog(1, 4, L"CProcessCaller::Call, %s did not start", path.GetString());
        return false;
    }
    // Its main thread runs (the process has just started): from here on
    // the id stays that thread's.
    mine->mainThread.reset(OpenThread(SYNCHRONIZE | THREAD_QUERY_LIMITED_INFORMATION, FALSE, threadId));
    if (!mine->mainThread || GetProcessIdOfThread(mine->mainThread.get()) != GetProcessId(mine->get())) {
        vorello::WriteLog(1, 4, L"CProcessCaller::Call, the external process's main thread cannot be held");
        TerminateProcess(mine->get(), 1);
        return false;
    }
    // Published only once it is input-idle: before that it has no message
    // queue, and another caller of the id would post its hand-over into
    // nothing. Callers that find no process wait at the start lock.
    if (WaitForInputIdle(mine->get(), kInputIdleMs) != 0) {
        vorello::WriteLog(1, 4, L"CProcessCaller::Call, the external process did not become idle");
        TerminateProcess(mine->get(), 1);
        return false;
    }
    unsigned generation = 0;
    {
        CZVPAutoLock<CZVPCritSec> guard(&g_processes.lock);
        ProcessEntry& entry = g_processes.entries[m_callId];
        entry.process = mine;
        entry.mainThreadId = threadId;
        generation = ++entry.generation;
    }
    CZVPAutoLock<CZVPCritSec> threads(&m_cache->threads);
    bool monitorRuns = m_monitor && IsRunning(m_monitor->thread.get());
    if (!monitorRuns) {
        StopMonitor();
        auto ctx = std::make_shared<MonitorContext>();
        ctx->callId = m_callId;
        ctx->generation = generation;
        ctx->callback = m_callback;
        ctx->process = mine;
        if (ctx->stop.create(true, false) && StartThread(ctx, ExitMonitorThread)) {
            m_monitor = ctx;
        } else {
            vorello::WriteLog(1, 4, L"CProcessCaller::Call, the exit monitor did not start");
        }
    }
    *mainThreadId = threadId;
    *process = mine;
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

// One exchange over pipes no exchange has used. *peerGone tells a failure
// that came from handing the pipes to a process that has ended.
bool CProcessCaller::Exchange(CallPipes& pipes, HANDLE process, DWORD mainThreadId, const char* request,
                              char** reply, bool* peerGone) {
    *peerGone = false;
    HANDLE theirRead = nullptr, theirWrite = nullptr;
    if (!GiveToPeer(pipes.requestRead, process, &theirRead)) {
        *peerGone = !IsRunning(process);
        return false;
    }
    if (!GiveToPeer(pipes.replyWrite, process, &theirWrite) ||
        !PostThreadMessageW(mainThreadId, WM_USER, reinterpret_cast<WPARAM>(theirRead),
                            reinterpret_cast<LPARAM>(theirWrite))) {
        TakeBackFromPeer(process, theirRead);
        TakeBackFromPeer(process, theirWrite);
        return false;
    }

    // From here the peer works on its side; what this side still has to set
    // up runs meanwhile.
    std::string header;
    // Threads sharing the caller agree on one callback channel: the one that
    // finds none makes it, the others send plain headers.
    {
        CZVPAutoLock<CZVPCritSec> threads(&m_cache->threads);
        bool callbackRuns = m_callbackThread && !m_callbackThread->finished;
        if (request && m_callback && !callbackRuns) {
            StopCallbackThread();
            int peerReader = 0, peerWriter = 0;
            if (!StartCallbackPipes(process, &peerReader, &peerWriter)) return false;
            Json::Value value(Json::objectValue);
            value["file"] = ::Utf16ToUtf8(m_file.GetString());
            value["callback_reader"] = peerReader;
            value["callback_writer"] = peerWriter;
            header = value.toStyledString();
        } else if (!request) {
            Json::Value value(Json::objectValue);
            value["file"] = ::Utf16ToUtf8(m_file.GetString());
            value["quit"] = true;
            header = value.toStyledString();
        } else {
            CZVPAutoLock<CZVPCritSec> cached(&m_cache->lock);
            if (m_cache->header.empty()) {
                Json::Value value(Json::objectValue);
                value["file"] = ::Utf16ToUtf8(m_file.GetString());
                m_cache->header = value.toStyledString();
            }
            header = m_cache->header;
        }
    }
    const char* messages[2] = {header.c_str(), request};
    if (!vorello::WritePipeMessages(pipes.requestWrite.get(), messages, request ? 2 : 1)) return false;
    pipes.requestWrite.reset();
    if (!request) return false;  // the quit call ends with its header

    // The next call's pipes, while the peer reads and answers.
    CallPipes next;
    if (MakeCallPipes(next)) {
        CZVPAutoLock<CZVPCritSec> cached(&m_cache->lock);
        if (!m_cache->spare.Made()) m_cache->spare = std::move(next);
    }
    if (!reply) return true;

    vorello::PipeMessageReader replies(pipes.replyRead.get());
    char* answer = nullptr;
    if (!replies.Read(&answer)) return false;
    vorello::unique_cotaskmem answerOwner(answer);
    if (!SaysReplyFollows(answer)) return false;
    char* text = nullptr;
    if (!replies.Read(&text)) return false;
    *reply = text;
    return true;
}

bool CProcessCaller::Call(const char* request, char** reply) {
    if (reply) *reply = nullptr;
    if (m_file.IsEmpty() || m_callId == 0) return false;

    ProcessHandle process;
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
        // Whether it still runs shows when the pipes are handed over.
        process = entry.process;
        mainThreadId = entry.mainThreadId;
    }

    bool ok = false;
    // A second round only after handing over to a process that had ended.
    for (int round = 0; round < 2; ++round) {
        CallPipes pipes;
        {
            CZVPAutoLock<CZVPCritSec> cached(&m_cache->lock);
            pipes = std::move(m_cache->spare);
        }
        if (!pipes.Made() && !MakeCallPipes(pipes)) break;
        if (!process) {
            if (!request) break;  // a quit for a process that is gone
            if (!StartProcess(&process, &mainThreadId)) break;
        }
        bool peerGone = false;
        ok = Exchange(pipes, process->get(), mainThreadId, request, reply, &peerGone);
        if (ok || !peerGone) break;
        // Ended before anyone noticed: the next start replaces it.
        CZVPAutoLock<CZVPCritSec> guard(&g_processes.lock);
        auto it = g_processes.entries.find(m_callId);
        if (it != g_processes.entries.end() && it->second.process == process) {
            it->second.process.reset();
            it->second.mainThreadId = 0;
        }
        process.reset();
    }

    if (!ok && request) Close();
    return ok;
}

void CProcessCaller::StopMonitor() {
    std::shared_ptr<MonitorContext> ctx;
    {
        CZVPAutoLock<CZVPCritSec> threads(&m_cache->threads);
        ctx.swap(m_monitor);
    }
    if (!ctx) return;
    ctx->stop.SetEvent();
    if (ctx->threadId == GetCurrentThreadId() || vorello::IsLibraryDetaching()) return;
    if (WaitForSingleObject(ctx->thread.get(), kThreadStopMs) != WAIT_OBJECT_0)
        vorello::WriteLog(1, 4, L"CProcessCaller::Close, the exit monitor is still in the callback, left to end");
}

void CProcessCaller::StopCallbackThread() {
    std::shared_ptr<CallbackContext> ctx;
    {
        CZVPAutoLock<CZVPCritSec> threads(&m_cache->threads);
        ctx.swap(m_callbackThread);
    }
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
    if (sendQuit && IsRunning(it->second.process)) Call(nullptr, nullptr);
    it = g_processes.entries.find(m_callId);  // the quit call may not change it, but look again
    if (it == g_processes.entries.end()) return;
    it->second.callers.erase(this);
    if (it->second.callers.empty()) g_processes.entries.erase(it);
}

void CProcessCaller::Close() {
    StopMonitor();
    StopCallbackThread();
    if (m_callId) Leave(true);
    CallPipes unused;
    CZVPAutoLock<CZVPCritSec> cached(&m_cache->lock);
    unused = std::move(m_cache->spare);
}
