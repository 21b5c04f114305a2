// Locks and kernel-object owners.
#include "zvplock.h"

CZVPCritSec::CZVPCritSec() { InitializeCriticalSection(&m_cs); }
CZVPCritSec::~CZVPCritSec() { DeleteCriticalSection(&m_cs); }
void CZVPCritSec::Lock() { EnterCriticalSection(&m_cs); }
void CZVPCritSec::Unlock() { LeaveCriticalSection(&m_cs); }

// ---------------------------------------------------------------- CZVPEvent

CZVPEvent::CZVPEvent(int bManualReset, int bInitialState, const wchar_t* name)
    : m_hEvent(CreateEventW(nullptr, bManualReset ? TRUE : FALSE, bInitialState ? TRUE : FALSE, name)) {}

CZVPEvent::~CZVPEvent() {
    if (m_hEvent) CloseHandle(m_hEvent);
}

BOOL CZVPEvent::Set() { return m_hEvent ? SetEvent(m_hEvent) : FALSE; }
BOOL CZVPEvent::Reset() { return m_hEvent ? ResetEvent(m_hEvent) : FALSE; }

DWORD CZVPEvent::Wait(DWORD timeout) {
    if (!m_hEvent) return 0;
    return WaitForSingleObject(m_hEvent, timeout);
}

DWORD CZVPEvent::WaitAny(const HANDLE* others, DWORD count, DWORD timeout) {
    if (!m_hEvent) return 0;
    HANDLE all[6];
    all[0] = m_hEvent;
    for (DWORD i = 0; i < count; ++i) {
        // A missing handle counts as signalled, so the caller never blocks on it.
        if (!others[i]) return i + 1;
        all[i + 1] = others[i];
    }
    return WaitForMultipleObjects(count + 1, all, FALSE, timeout);
}

DWORD CZVPEvent::Wait(HANDLE h1, DWORD timeout) {
    HANDLE h[] = {h1};
    return WaitAny(h, 1, timeout);
}
DWORD CZVPEvent::Wait(HANDLE h1, HANDLE h2, DWORD timeout) {
    HANDLE h[] = {h1, h2};
    return WaitAny(h, 2, timeout);
}
DWORD CZVPEvent::Wait(HANDLE h1, HANDLE h2, HANDLE h3, DWORD timeout) {
    HANDLE h[] = {h1, h2, h3};
    return WaitAny(h, 3, timeout);
}
DWORD CZVPEvent::Wait(HANDLE h1, HANDLE h2, HANDLE h3, HANDLE h4, DWORD timeout) {
    HANDLE h[] = {h1, h2, h3, h4};
    return WaitAny(h, 4, timeout);
}
DWORD CZVPEvent::Wait(HANDLE h1, HANDLE h2, HANDLE h3, HANDLE h4, HANDLE h5, DWORD timeout) {
    HANDLE h[] = {h1, h2, h3, h4, h5};
    return WaitAny(h, 5, timeout);
}

// ---------------------------------------------------------------- CZVPMutex

CZVPMutex::CZVPMutex(const wchar_t* name) : m_hMutex(CreateMutexW(nullptr, FALSE, name)) {}
CZVPMutex::~CZVPMutex() {
    if (m_hMutex) CloseHandle(m_hMutex);
}
void CZVPMutex::Lock(int timeout) {
    if (m_hMutex) WaitForSingleObject(m_hMutex, static_cast<DWORD>(timeout));
}
void CZVPMutex::Unlock() {
    if (m_hMutex) ReleaseMutex(m_hMutex);
}

// ---------------------------------------------------------------- CZVPSemaphore

CZVPSemaphore::CZVPSemaphore(long maxCount, long initialCount, const wchar_t* name)
    : m_hSemaphore(CreateSemaphoreW(nullptr, initialCount, maxCount, name)) {}
CZVPSemaphore::~CZVPSemaphore() {
    if (m_hSemaphore) CloseHandle(m_hSemaphore);
}
bool CZVPSemaphore::Inc(long count) {
    return m_hSemaphore && ReleaseSemaphore(m_hSemaphore, count, nullptr);
}
DWORD CZVPSemaphore::Wait(DWORD timeout) {
    if (!m_hSemaphore) return 0;
    return WaitForSingleObject(m_hSemaphore, timeout);
}
DWORD CZVPSemaphore::Wait(CZVPEvent& event, DWORD timeout) {
    if (!m_hSemaphore) return 0;
    if (!event.Get()) return 1;
    HANDLE all[] = {m_hSemaphore, event.Get()};
    return WaitForMultipleObjects(2, all, FALSE, timeout);
}

// ---------------------------------------------------------------- CZVPMutexRun

CZVPMutexRun::CZVPMutexRun() : m_hMutex(nullptr) {}
CZVPMutexRun::~CZVPMutexRun() { Release(); }

void CZVPMutexRun::Release() {
    if (!m_hMutex) return;
    ReleaseMutex(m_hMutex);
    CloseHandle(m_hMutex);
    m_hMutex = nullptr;
}

bool CZVPMutexRun::SetRunName(const wchar_t* name) {
    // An empty name would make an unnamed mutex that every caller "holds".
    if (!name || !*name || m_hMutex) return false;
    const DWORD kMutexAllAccess = 0x1F0001;
    HANDLE h = OpenMutexW(kMutexAllAccess, FALSE, name);
    bool existed = h != nullptr;
    if (!h) {
        h = CreateMutexW(nullptr, TRUE, name);
        // Made by someone else between our open and create: the initial
        // ownership was not granted, so we hold nothing yet.
        existed = h && GetLastError() == ERROR_ALREADY_EXISTS;
    }
    if (h && existed) {
        DWORD r = WaitForSingleObject(h, 0);
        if (r != WAIT_OBJECT_0 && r != WAIT_ABANDONED) {
            CloseHandle(h);
            h = nullptr;
        }
    }
    m_hMutex = h;
    return true;
}
