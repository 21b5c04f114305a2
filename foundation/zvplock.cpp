// Locks and kernel-object owners.
#include "zvplock.h"

CZVPCritSec::CZVPCritSec() { InitializeCriticalSection(&m_cs); }
CZVPCritSec::~CZVPCritSec() { DeleteCriticalSection(&m_cs); }
// The owning thread may enter again without blocking; each Lock then needs its own Unlock.
void CZVPCritSec::Lock() { EnterCriticalSection(&m_cs); }
void CZVPCritSec::Unlock() { LeaveCriticalSection(&m_cs); }

// ---------------------------------------------------------------- CZVPEvent

CZVPEvent::CZVPEvent(int bManualReset, int bInitialState, const wchar_t* name)
    : m_hEvent(CreateEventW(nullptr, bManualReset ? TRUE : FALSE, bInitialState ? TRUE : FALSE, name)) {}

CZVPEvent::~CZVPEvent() = default;

BOOL CZVPEvent::Set() { return m_hEvent ? SetEvent(m_hEvent.get()) : FALSE; }
BOOL CZVPEvent::Reset() { return m_hEvent ? ResetEvent(m_hEvent.get()) : FALSE; }

// Without an event the result is 0, the same value as WAIT_OBJECT_0, so the caller goes on as if
// it were signalled.
DWORD CZVPEvent::Wait(DWORD timeout) {
    if (!m_hEvent) return 0;
    return WaitForSingleObject(m_hEvent.get(), timeout);
}

// Returns 0 for this event and i + 1 for others[i]; when several are signalled the lowest index
// wins. With a null second handle, Wait(h1, nullptr, timeout) returns 2 at once, without looking
// at the event or h1.
DWORD CZVPEvent::WaitAny(const HANDLE* others, DWORD count, DWORD timeout) {
    if (!m_hEvent) return 0;
    // Room for this event and five others, the most that the Wait overloads pass; a larger count
    // would write past the end.
    HANDLE all[6];
    all[0] = m_hEvent.get();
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
CZVPMutex::~CZVPMutex() = default;
// A timeout of -1 converts to 0xFFFFFFFF, which is INFINITE.
void CZVPMutex::Lock(int timeout) {
    if (m_hMutex) WaitForSingleObject(m_hMutex.get(), static_cast<DWORD>(timeout));
}
// Has to run on the thread that took the mutex; ReleaseMutex fails on any other.
void CZVPMutex::Unlock() {
    if (m_hMutex) ReleaseMutex(m_hMutex.get());
}

// ---------------------------------------------------------------- CZVPSemaphore

CZVPSemaphore::CZVPSemaphore(long maxCount, long initialCount, const wchar_t* name)
    : m_hSemaphore(CreateSemaphoreW(nullptr, initialCount, maxCount, name)) {}
CZVPSemaphore::~CZVPSemaphore() = default;
// False also when count would lift the semaphore above its maximum; the system then adds nothing.
bool CZVPSemaphore::Inc(long count) {
    return m_hSemaphore && ReleaseSemaphore(m_hSemaphore.get(), count, nullptr);
}
DWORD CZVPSemaphore::Wait(DWORD timeout) {
    if (!m_hSemaphore) return 0;
    return WaitForSingleObject(m_hSemaphore.get(), timeout);
}
// 0 means a unit was taken, 1 that the event fired. With both ready the semaphore wins, having the
// lower index.
DWORD CZVPSemaphore::Wait(CZVPEvent& event, DWORD timeout) {
    if (!m_hSemaphore) return 0;
    // A missing event counts as fired, and no unit is taken.
    if (!event.Get()) return 1;
    HANDLE all[] = {m_hSemaphore.get(), event.Get()};
    return WaitForMultipleObjects(2, all, FALSE, timeout);
}

// ---------------------------------------------------------------- CZVPMutexRun

CZVPMutexRun::CZVPMutexRun() = default;
CZVPMutexRun::~CZVPMutexRun() { Release(); }

// Releases before closing: closing the handle alone would leave the mutex owned by this thread
// while others have it open. So this, and the destructor, belong on the thread that called
// SetRunName.
void CZVPMutexRun::Release() {
    if (!m_hMutex) return;
    ReleaseMutex(m_hMutex.get());
    m_hMutex.reset();
}

// False means a null or empty name, or a name already held here. True does not mean the name was
// won: if another thread owns it, m_hMutex stays empty.
bool CZVPMutexRun::SetRunName(const wchar_t* name) {
    // An empty name would make an unnamed mutex that every caller "holds".
    if (!name || !*name || m_hMutex) return false;
    const DWORD kMutexAllAccess = 0x1F0001;
    vorello::unique_handle h(OpenMutexW(kMutexAllAccess, FALSE, name));
    bool existed = h.is_valid();
    if (!h) {
        h.reset(CreateMutexW(nullptr, TRUE, name));
        // Made by someone else between our open and create: the initial
        // ownership was not granted, so we hold nothing yet.
        existed = h && GetLastError() == ERROR_ALREADY_EXISTS;
    }
    // A mutex created just now is already owned; one that existed must still be won, with a zero
    // wait that never blocks.
    if (h && existed) {
        DWORD r = WaitForSingleObject(h.get(), 0);
        // An abandoned mutex, whose owner ended without releasing it, is granted to the waiter and
        // so counts as won.
        if (r != WAIT_OBJECT_0 && r != WAIT_ABANDONED) h.reset();
    }
    m_hMutex = std::move(h);
    return true;
}
