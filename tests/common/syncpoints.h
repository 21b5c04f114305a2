// Events and latches for concurrency tests: force an interleaving, wait for
// it with a generous bound, never sleep for it.
#pragma once
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "handles.h"

namespace testsync {

// A manual-reset event owned by the test.
class Gate {
public:
    Gate() { m_h.create(); }
    void Open() { m_h.SetEvent(); }
    void Close() { m_h.ResetEvent(); }
    bool WaitOpen(DWORD ms = 10000) const { return m_h.wait(ms); }
    bool IsOpen() const { return m_h.is_signaled(); }
    HANDLE Get() const { return m_h.get(); }

private:
    vorello::unique_event m_h;
};

// Opens once Arrive was called count times.
class Latch {
public:
    explicit Latch(LONG count) : m_left(count) {}
    void Arrive() {
        if (InterlockedDecrement(&m_left) == 0) m_done.Open();
    }
    bool Wait(DWORD ms = 10000) const { return m_done.WaitOpen(ms); }

private:
    volatile LONG m_left;
    Gate m_done;
};

// All callers leave together once count of them arrived.
class Barrier {
public:
    explicit Barrier(LONG count) : m_latch(count) {}
    bool ArriveAndWait(DWORD ms = 10000) {
        m_latch.Arrive();
        return m_latch.Wait(ms);
    }

private:
    Latch m_latch;
};

// Runs a callable on a thread of its own; Join (or the destructor) waits. A
// thread still running 10 s into the destructor is ended, so that a failed
// assertion fails the test instead of hanging the run.
class Thread {
public:
    explicit Thread(std::function<void()> f) : m_f(std::move(f)), m_id(0) {
        m_h.reset(CreateThread(nullptr, 0, &Thread::Proc, this, 0, &m_id));
    }
    ~Thread() {
        if (!Join(10000)) {
            ADD_FAILURE() << "a test thread did not end";
            TerminateThread(m_h.get(), 1);
        }
    }
    bool Join(DWORD ms = 10000) {
        if (!m_h) return true;
        bool ok = WaitForSingleObject(m_h.get(), ms) == WAIT_OBJECT_0;
        if (ok) m_h.reset();
        return ok;
    }
    DWORD Id() const { return m_id; }
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

private:
    static DWORD WINAPI Proc(void* p) {
        static_cast<Thread*>(p)->m_f();
        return 0;
    }
    std::function<void()> m_f;
    DWORD m_id;
    vorello::unique_handle m_h;
};

}  // namespace testsync
