// The external process's end of the channel.
#include "processcallee.h"

#include "handles.h"
#include "loger.h"

// ---------------------------------------------------------------- reader and writer

CProcessReader::CProcessReader() : m_handle(nullptr) {}

// The temporary owner closes the handle as it goes out of scope, so the pipe end lives exactly as
// long as this object or until SetHandle replaces it.
CProcessReader::~CProcessReader() { vorello::unique_handle closing(m_handle); }

// There is no reference count: one Release ends the object, so the pointer is dead afterwards and
// the result is a constant.
long CProcessReader::Release() {
    delete this;
    return 0;
}

HINSTANCE CProcessReader::GetModuleInstance() { return vorello::InstanceModuleHandle(); }

void CProcessReader::SetHandle(HANDLE handle) {
    CZVPAutoLock<CZVPCritSec> guard(&m_lock);
    // Setting the same handle again must stop here, or the owner below would close the very handle
    // just kept.
    if (handle == m_handle) return;
    // Declared after the guard, so it is destroyed first: the old handle closes while the lock is
    // still held and after the new one is in place.
    vorello::unique_handle previous(m_handle);
    m_handle = handle;
    m_reader.Reset(handle);
}

bool CProcessReader::Read(char** text) {
    // The lock is held for the whole read, so a SetHandle from another thread waits until the read
    // returns.
    CZVPAutoLock<CZVPCritSec> guard(&m_lock);
    return m_reader.Read(text);
}

CProcessWriter::CProcessWriter() : m_handle(nullptr) {}

CProcessWriter::~CProcessWriter() { vorello::unique_handle closing(m_handle); }

long CProcessWriter::Release() {
    delete this;
    return 0;
}

HINSTANCE CProcessWriter::GetModuleInstance() { return vorello::InstanceModuleHandle(); }

void CProcessWriter::SetHandle(HANDLE handle) {
    CZVPAutoLock<CZVPCritSec> guard(&m_lock);
    if (handle == m_handle) return;
    vorello::unique_handle previous(m_handle);
    m_handle = handle;
}

bool CProcessWriter::Write(const char* text) {
    CZVPAutoLock<CZVPCritSec> guard(&m_lock);
    return vorello::WritePipeMessage(m_handle, text);
}

// ---------------------------------------------------------------- callee

CProcessCallee::CProcessCallee() : m_threadId(0) {}

CProcessCallee::~CProcessCallee() {}

long CProcessCallee::Release() {
    delete this;
    return 0;
}

HINSTANCE CProcessCallee::GetModuleInstance() { return vorello::InstanceModuleHandle(); }

void CProcessCallee::CreateChannel(IProcessReader** reader, IProcessWriter** writer, HANDLE readHandle,
                                   HANDLE writeHandle) {
    if (reader) *reader = nullptr;
    if (writer) *writer = nullptr;
    if (!reader || !writer) return;
    // Values from a message or a header: never take over (and later close)
    // a handle of this process that is not a pipe.
    if (!vorello::IsPipeHandle(readHandle) || !vorello::IsPipeHandle(writeHandle)) {
        vorello::WriteLog(1, 4, L"CProcessCallee::CreateChannel, handles %p and %p are not both pipes", readHandle,
                          writeHandle);
        return;
    }
    CProcessReader* r = new CProcessReader();
    CProcessWriter* w = new CProcessWriter();
    // From here the two objects own the handles, and releasing them closes the pipe ends.
    r->SetHandle(readHandle);
    w->SetHandle(writeHandle);
    *reader = r;
    *writer = w;
}

bool CProcessCallee::WaitForChannel(IProcessReader** reader, IProcessWriter** writer) {
    if (reader) *reader = nullptr;
    if (writer) *writer = nullptr;
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the queue exists before Quit can post to it
    // Stored only after the queue exists; until then it is 0 and Quit posts nothing.
    m_threadId = GetCurrentThreadId();
    for (;;) {
        BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == -1) continue;
        // GetMessageW returns 0 for WM_QUIT, which is what Quit posts; both outputs are still null
        // then.
        if (got == 0) return false;
        // A message posted to a thread has no window. The caller's Exchange posts its hand-over
        // this way, with the read end in wParam and the write end in lParam.
        if (msg.hwnd == nullptr && msg.message == WM_USER) {
            IProcessReader* r = nullptr;
            IProcessWriter* w = nullptr;
            CreateChannel(&r, &w, reinterpret_cast<HANDLE>(msg.wParam), reinterpret_cast<HANDLE>(msg.lParam));
            if (!r || !w) continue;
            if (reader) *reader = r; else r->Release();
            if (writer) *writer = w; else w->Release();
            return true;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// Posts to the stored thread id because PostQuitMessage would reach only the calling thread's own
// queue.
bool CProcessCallee::Quit() {
    DWORD thread = m_threadId;
    return thread && PostThreadMessageW(thread, WM_QUIT, 0, 0);
}
