// Locks and kernel-object owners: a critical section with its scope lock,
// events, mutexes, semaphores and a single-instance guard on a named mutex.
// Each owns one section or handle; none of them is copyable.
#pragma once
#include "handles.h"
#include "vcexport.h"
#include "zvpshareptr.h"

#include <windows.h>

class VC_API CZVPCritSec {
public:
    CZVPCritSec();
    ~CZVPCritSec();
    void Lock();
    void Unlock();
    // The section itself, for condition-variable waits.
    CRITICAL_SECTION* Native() { return &m_cs; }

    CZVPCritSec(const CZVPCritSec&) = delete;
    CZVPCritSec& operator=(const CZVPCritSec&) = delete;

private:
    CRITICAL_SECTION m_cs;
};

// Scope lock; a null section means nothing is locked.
template <class TLock>
class CZVPAutoLock {
public:
    explicit CZVPAutoLock(TLock* lock) : m_pLock(lock) {
        if (m_pLock) m_pLock->Lock();
    }
    ~CZVPAutoLock() {
        if (m_pLock) m_pLock->Unlock();
    }
    CZVPAutoLock(const CZVPAutoLock&) = delete;
    CZVPAutoLock& operator=(const CZVPAutoLock&) = delete;

private:
    TLock* m_pLock;
};

class VC_API CZVPEvent {
public:
    explicit CZVPEvent(int bManualReset = 0, int bInitialState = 0, const wchar_t* name = nullptr);
    ~CZVPEvent();

    BOOL Set();
    BOOL Reset();
    HANDLE Get() const { return m_hEvent.get(); }

    // Single wait; a missing own handle answers 0 at once.
    DWORD Wait(DWORD timeout);
    // Wait-any over the own event and h1..hn, in that order. A missing own
    // handle answers 0, the first missing hk answers k, both without waiting;
    // otherwise WaitForMultipleObjects' result is passed through.
    DWORD Wait(HANDLE h1, DWORD timeout);
    DWORD Wait(HANDLE h1, HANDLE h2, DWORD timeout);
    DWORD Wait(HANDLE h1, HANDLE h2, HANDLE h3, DWORD timeout);
    DWORD Wait(HANDLE h1, HANDLE h2, HANDLE h3, HANDLE h4, DWORD timeout);
    DWORD Wait(HANDLE h1, HANDLE h2, HANDLE h3, HANDLE h4, HANDLE h5, DWORD timeout);

    CZVPEvent(const CZVPEvent&) = delete;
    CZVPEvent& operator=(const CZVPEvent&) = delete;

private:
    DWORD WaitAny(const HANDLE* others, DWORD count, DWORD timeout);
    vorello::unique_handle m_hEvent;
};

class VC_API CZVPMutex {
public:
    explicit CZVPMutex(const wchar_t* name = nullptr);
    ~CZVPMutex();
    void Lock(int timeout);
    void Unlock();
    HANDLE Get() const { return m_hMutex.get(); }

    CZVPMutex(const CZVPMutex&) = delete;
    CZVPMutex& operator=(const CZVPMutex&) = delete;

private:
    vorello::unique_handle m_hMutex;
};

class VC_API CZVPSemaphore {
public:
    explicit CZVPSemaphore(long maxCount = 0x7FFFFFFF, long initialCount = 0, const wchar_t* name = nullptr);
    ~CZVPSemaphore();
    bool Inc(long count);
    DWORD Wait(DWORD timeout);
    // Wait-any over the semaphore and the event: a missing semaphore answers
    // 0, a missing event 1, both without waiting.
    DWORD Wait(CZVPEvent& event, DWORD timeout);
    HANDLE Get() const { return m_hSemaphore.get(); }

    CZVPSemaphore(const CZVPSemaphore&) = delete;
    CZVPSemaphore& operator=(const CZVPSemaphore&) = delete;

private:
    vorello::unique_handle m_hSemaphore;
};

// Single-instance guard on a named mutex: HasRun tells whether another
// holder of the name runs.
class VC_API CZVPMutexRun {
public:
    CZVPMutexRun();
    ~CZVPMutexRun();
    bool SetRunName(const wchar_t* name);
    bool HasRun() const { return !m_hMutex; }

    CZVPMutexRun(const CZVPMutexRun&) = delete;
    CZVPMutexRun& operator=(const CZVPMutexRun&) = delete;

private:
    void Release();
    vorello::unique_handle m_hMutex;
};
