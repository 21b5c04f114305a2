// The client's end of the channel to its external process: starts
// "VorelloExternal.exe" (beside the executable, inside the library's job) on
// demand and sends one request per call over a fresh pair of pipes.
#pragma once
#include "vcexport.h"
#include "handles.h"
#include "processchannel.h"

#include <atlstr.h>

#include <memory>

namespace vorello {
namespace processcaller {
struct MonitorContext;
struct CallbackContext;
struct CallPipes;
struct CallerCache;
struct Peer;
}  // namespace processcaller
}  // namespace vorello

class VC_API CProcessCaller : public IProcessCaller {
public:
    CProcessCaller();
    virtual ~CProcessCaller();
    long Release() override;
    HINSTANCE GetModuleInstance() override;
    void Init(const wchar_t* file, IProcessCallback* callback, int* callId) override;
    // Ends the caller's threads (cancelling their pipe reads, never killing
    // them) and leaves its id; a later Call registers it again. A caller that
    // started the external process and has a callback hears "quit" once, on
    // its monitor thread, when that process ends or (before Close returns)
    // when it closes.
    void Close() override;
    // A failed call closes the caller; the next call starts a new external
    // process when the old one is gone.
    bool Call(const char* request, char** reply) override;

    int GetCallId() const { return m_callId; }

    CProcessCaller(const CProcessCaller&) = delete;
    CProcessCaller& operator=(const CProcessCaller&) = delete;

private:
    bool StartProcess(std::shared_ptr<vorello::processcaller::Peer>* process, DWORD* mainThreadId);
    bool StartCallbackPipes(HANDLE process, int* readerInPeer, int* writerInPeer);
    bool Exchange(vorello::processcaller::CallPipes& pipes, HANDLE process, DWORD mainThreadId,
                  const char* request, char** reply, bool* peerGone);
    void StopMonitor();
    void StopCallbackThread();
    void Leave(bool sendQuit);

    CString m_file;
    IProcessCallback* m_callback;
    int m_callId;
    std::shared_ptr<vorello::processcaller::CallbackContext> m_callbackThread;
    std::shared_ptr<vorello::processcaller::MonitorContext> m_monitor;
    // The next call's pipes, made while the peer serves this one, and the
    // header text of plain calls.
    std::unique_ptr<vorello::processcaller::CallerCache> m_cache;
};
