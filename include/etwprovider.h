// Trace providers: the library as a classic (registered-GUID) event tracing
// provider. A provider follows the enable and disable requests of trace
// sessions and writes each event to every session that enabled it and to
// the named session "vorello_etw_logger" when that exists. The logger sends
// every log line as an event of its provider while a session has it enabled.
//
// The trace functions are bound at run time from "Advapi32.dll": where one of
// them is missing (Wine 8 lacks SetTraceCallback and CreateTraceInstanceId)
// nothing registers and every trace call answers "no session".
#pragma once
#include "vcexport.h"
#include "zvplock.h"

#include <windows.h>
#include <wmistr.h>
#include <evntrace.h>

#include <vector>

// The eighteen classic trace functions, in this order. ok is 1 only when all
// were found; otherwise the module is let go and every pointer is null.
struct VC_API EtwApi {
    HMODULE module = nullptr;
    int ok = 0;
    decltype(&::StartTraceW) pStartTraceW = nullptr;
    decltype(&::StopTraceW) pStopTraceW = nullptr;
    decltype(&::EnableTrace) pEnableTrace = nullptr;
    decltype(&::SetTraceCallback) pSetTraceCallback = nullptr;
    decltype(&::GetTraceEnableFlags) pGetTraceEnableFlags = nullptr;
    decltype(&::GetTraceLoggerHandle) pGetTraceLoggerHandle = nullptr;
    decltype(&::RegisterTraceGuidsW) pRegisterTraceGuidsW = nullptr;
    decltype(&::UnregisterTraceGuids) pUnregisterTraceGuids = nullptr;
    decltype(&::TraceEvent) pTraceEvent = nullptr;
    decltype(&::ControlTraceW) pControlTraceW = nullptr;
    decltype(&::CreateTraceInstanceId) pCreateTraceInstanceId = nullptr;
    decltype(&::TraceEventInstance) pTraceEventInstance = nullptr;
    decltype(&::OpenTraceW) pOpenTraceW = nullptr;
    decltype(&::CloseTrace) pCloseTrace = nullptr;
    decltype(&::ProcessTrace) pProcessTrace = nullptr;
    decltype(&::QueryAllTracesW) pQueryAllTracesW = nullptr;
    decltype(&::GetTraceEnableLevel) pGetTraceEnableLevel = nullptr;
    decltype(&::FlushTraceW) pFlushTraceW = nullptr;

    EtwApi() = default;
    ~EtwApi();
    EtwApi(const EtwApi&) = delete;
    EtwApi& operator=(const EtwApi&) = delete;
    // Binds every function from the module (taking ownership of it).
    void Bind(HMODULE advapi);
};

// The process's table, bound on the first call.
VC_API const EtwApi& GetEtwApi();

// (The manifest provider functions, EventRegister and friends, have a table
// of their own: eventprovider.h.)

namespace etwlog {

// One event in memory: the 48-byte EVENT_TRACE_HEADER and the payload after
// it. The header's Size is kept up to date; it is 16 bits wide, so a total
// above 0xFFFF bytes is refused.
class VC_API TEtwLog {
public:
    enum : size_t { kInlineBytes = 512, kMaxTotal = 0xFFFF };

    explicit TEtwLog(const GUID& eventGuid);
    ~TEtwLog();
    TEtwLog(const TEtwLog&) = delete;
    TEtwLog& operator=(const TEtwLog&) = delete;

    virtual unsigned char* Payload(size_t offset);
    virtual size_t PayloadSize();
    // Room for n more bytes at the end of the payload; null (and nothing
    // changed) when the event would grow past kMaxTotal.
    virtual unsigned char* Reserve(size_t n);

    bool Append(const void* data, size_t n);
    bool AppendU32(unsigned long value) { return Append(&value, 4); }
    // UTF-16LE with its terminating 0; null counts as "".
    bool AppendText(const wchar_t* text);

    EVENT_TRACE_HEADER* Header() { return reinterpret_cast<EVENT_TRACE_HEADER*>(m_pBuffer); }

private:
    unsigned char* m_pBuffer;
    size_t m_nCapacity;
    size_t m_nPayload;
    alignas(8) unsigned char m_inline[kInlineBytes];
};

}  // namespace etwlog

class VC_API EtwProvider {
public:
    struct Session {
        TRACEHANDLE handle;
        ULONG flags;
        ULONG level;
    };

    // With api null the process's table is used; tests hand in their own.
    EtwProvider(const GUID& controlGuid, const GUID& eventGuid, const EtwApi* api = nullptr);
    ~EtwProvider();
    EtwProvider(const EtwProvider&) = delete;
    EtwProvider& operator=(const EtwProvider&) = delete;

    // 1 when the event went out (some session has the provider enabled with
    // non-zero flags); 0 otherwise.
    int TraceToSessions(etwlog::TEtwLog& event);

    // Whether an event would go out now; cheap, for callers that build
    // events only then.
    bool IsEnabled() const { return m_bRegistered && m_bEnabled; }
    int IsRegistered() const { return m_bRegistered; }
    TRACEHANDLE RegistrationHandle() const { return m_hRegistration; }
    const GUID& ControlGuid() const { return m_controlGuid; }
    const GUID& EventGuid() const { return m_eventGuid; }
    TRACEHANDLE CurrentSession();
    ULONG CurrentFlags();
    ULONG CurrentLevel();
    TRACEHANDLE NamedSession();
    std::vector<Session> Sessions();

    // The control callback given to RegisterTraceGuidsW; system threads call it.
    static ULONG WINAPI ControlCallback(WMIDPREQUESTCODE code, PVOID context, ULONG* size, PVOID buffer);

private:
    void QueryNamedSession();
    void Enable(PVOID buffer);
    void Disable(PVOID buffer);
    void ForgetSession(TRACEHANDLE handle);  // under the lock
    void MakeCurrent(TRACEHANDLE handle, ULONG flags, ULONG level);  // under the lock

    volatile int m_bRegistered;
    GUID m_controlGuid;
    GUID m_eventGuid;
    TRACEHANDLE m_hRegistration;
    CZVPCritSec m_lock;
    TRACEHANDLE m_hCurrent;
    ULONG m_dwCurrentFlags;
    ULONG m_dwCurrentLevel;
    TRACEHANDLE m_hNamed;
    std::vector<Session> m_sessions;
    const EtwApi* m_api;
    volatile LONG m_bEnabled;  // a current session with non-zero flags
};

namespace vorello {

// The logger's provider, {DA899DAE-9A54-43FC-A7C9-B5E1ED87B020}, made on
// first use; null once the library is unloading.
VC_API EtwProvider* GetEtwProvider();
// Sends one log line (u32 1, then the line with its terminating 0) when a
// session listens; a line too long for one event goes as the number alone.
VC_API int SendEtwLogLine(const wchar_t* line);
// The same through another provider.
VC_API int SendEtwLogLine(EtwProvider* provider, const wchar_t* line);

}  // namespace vorello
