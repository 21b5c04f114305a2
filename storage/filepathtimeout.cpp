#include "filepathtimeout.h"

#include <windows.h>
#include <shlwapi.h>

#include <memory>
#include <string>

#include "foundation/upcalls.h"
#include "handles.h"
#include "loger.h"

// What a check's thread shares with the sink that started it; the last of
// the two to let go frees it.
struct PathCheckState {
    volatile LONG refs = 2;
    vorello::unique_handle done;  // manual reset, set when the result is in
    std::wstring path;
    volatile int result = 0;
    HMODULE pin = nullptr;  // the library, held by the thread

    void Release() {
        if (InterlockedDecrement(&refs) == 0) delete this;
    }
};

namespace {

// Stuck checks are replaced this long after their time-out ran out.
const unsigned long kStuckAfterMs = 5000;

DWORD WINAPI CheckThread(void* param) {
    PathCheckState* state = static_cast<PathCheckState*>(param);
    HMODULE pin = state->pin;
    state->result = ::PathFileExistsW(state->path.c_str()) ? 1 : 0;
    SetEvent(state->done.get());
    state->Release();
    FreeLibraryAndExitThread(pin, 0);
    return 0;
}

volatile DWORD g_mainThreadId = 0;

DWORD MainThreadId() {
    // Asked again on every call until the main module could tell.
    if (!g_mainThreadId) g_mainThreadId = vorello::upcall::ClientMainThreadId();
    return g_mainThreadId;
}

CFilePathTimeOutPool& MainThreadPool() {
    static CFilePathTimeOutPool pool(0);
    return pool;
}

CFilePathTimeOutPool& SharedPool() {
    static CFilePathTimeOutPool pool(1);
    return pool;
}

}  // namespace

CFilePathTimeOut::CFilePathTimeOut() : m_pState(nullptr), m_dwTimeOut(0), m_nResult(0), m_dwStartTick(0) {}

CFilePathTimeOut::~CFilePathTimeOut() {
    // A check still running keeps its own reference and finishes alone.
    if (m_pState) m_pState->Release();
}

bool CFilePathTimeOut::IsBusy() const {
    return m_pState && WaitForSingleObject(m_pState->done.get(), 0) != WAIT_OBJECT_0;
}

void CFilePathTimeOut::Reap() {
    if (m_pState && !IsBusy()) {
        m_pState->Release();
        m_pState = nullptr;
    }
}

bool CFilePathTimeOut::IsStuck(unsigned long now) const {
    return IsBusy() && now - m_dwStartTick >= m_dwTimeOut + kStuckAfterMs;
}

int CFilePathTimeOut::Run(int& timedOut, CString path, unsigned long timeoutMs) {
    if (IsBusy()) return 0;
    if (m_pState) {
        m_pState->Release();
        m_pState = nullptr;
    }
    std::unique_ptr<PathCheckState> made(new (std::nothrow) PathCheckState());
    if (!made) return 0;
    made->done.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    made->path = path.GetString();
    vorello::unique_hmodule pin;  // the thread's hold on the library, handed over once it runs
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&CheckThread), pin.put());
    made->pin = pin.get();
    // Never waited on: the done event tells the end.
    vorello::unique_handle thread;
    if (made->done && pin) thread.reset(CreateThread(nullptr, 0, &CheckThread, made.get(), 0, nullptr));
    if (!thread) {
        vorello::WriteLog(1, 4, L"PathFileExistsTimeOut(): the check could not start, error %u",
                          static_cast<unsigned>(GetLastError()));
        timedOut = 1;
        return 0;
    }
    pin.release();
    PathCheckState* state = made.release();  // shared with the thread from here
    m_pState = state;
    m_dwTimeOut = timeoutMs;
    m_strPath = path;
    m_dwStartTick = GetTickCount();
    if (WaitForSingleObject(state->done.get(), timeoutMs) == WAIT_OBJECT_0) {
        m_nResult = state->result;
        Reap();
        timedOut = 0;
        return m_nResult;
    }
    timedOut = 1;
    return 0;
}

CFilePathTimeOutPool::CFilePathTimeOutPool(int locked) : m_bLocked(locked) {}

CFilePathTimeOutPool::~CFilePathTimeOutPool() {}

size_t CFilePathTimeOutPool::GetSinkCount() {
    CZVPAutoLock<CZVPCritSec> guard(m_bLocked ? &m_lock : nullptr);
    return m_sinks.size();
}

int CFilePathTimeOutPool::Check(int& timedOut, CString path, unsigned long timeoutMs) {
    CFilePathTimeOut* sink = nullptr;
    size_t index = 0;
    {
        CZVPAutoLock<CZVPCritSec> guard(m_bLocked ? &m_lock : nullptr);
        unsigned long now = GetTickCount();
        for (size_t i = 0; i < m_sinks.size(); ++i) {
            Slot& slot = m_sinks[i];
            if (slot.reserved) continue;
            slot.sink->Reap();
            if (slot.sink->IsStuck(now)) slot.sink.reset(new CFilePathTimeOut());  // abandoned, not ended
            if (!sink && !slot.sink->IsBusy()) {
                sink = slot.sink.get();
                index = i;
            }
        }
        if (!sink) {
            Slot slot;
            slot.sink.reset(new CFilePathTimeOut());
            m_sinks.push_back(std::move(slot));
            index = m_sinks.size() - 1;
            sink = m_sinks[index].sink.get();
        }
        m_sinks[index].reserved = true;
    }
    int result = sink->Run(timedOut, path, timeoutMs);
    CZVPAutoLock<CZVPCritSec> guard(m_bLocked ? &m_lock : nullptr);
    m_sinks[index].reserved = false;
    return result;
}

namespace vorello {

int PathFileExistsTimeOut(int& timedOut, CString path, int timeoutMs) {
    DWORD main = MainThreadId();
    CFilePathTimeOutPool& pool = (main != 0 && GetCurrentThreadId() == main) ? MainThreadPool() : SharedPool();
    return pool.Check(timedOut, path, timeoutMs < 0 ? 0 : static_cast<unsigned long>(timeoutMs));
}

}  // namespace vorello
