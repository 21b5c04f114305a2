// Trace providers.
#include "etwprovider.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "dllmain.h"
#include "loger.h"

namespace {

const wchar_t kNamedSession[] = L"vorello_etw_logger";
// The named-session query's property block: the properties, then room for
// the session name and the log file name.
const ULONG kQueryBytes = 2168, kLoggerNameOffset = 120, kLogFileNameOffset = 1144;
const ULONG kInvalidHandle = ERROR_INVALID_HANDLE;  // the session is gone

// Two handles name the same session when their low 16 bits agree: 0x00050003 and 0x00010003 both
// mean session 3. The other bits can differ between requests from one session, so comparing whole
// handles would list it twice.
bool SameSession(TRACEHANDLE a, TRACEHANDLE b) { return (a & 0xFFFF) == (b & 0xFFFF); }

template <typename F>
bool Resolve(HMODULE module, const char* name, F& out) {
    out = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    return out != nullptr;
}

}  // namespace

// ---------------------------------------------------------------- EtwApi

EtwApi::~EtwApi() {
    // At process exit the module is going anyway.
    if (module && !vorello::IsProcessExiting()) FreeLibrary(module);
}

// Takes over the caller's module reference. With every lookup successful the reference is kept
// until the destructor; otherwise it is released here and all pointers are nulled, so users of the
// table need to test only ok. A null module also ends with ok at 0.
void EtwApi::Bind(HMODULE advapi) {
    module = advapi;
    ok = 0;
    bool all = module != nullptr;
    if (module) {
        // Every lookup is made, so the table shows what the system has.
        all &= Resolve(module, "StartTraceW", pStartTraceW);
        all &= Resolve(module, "StopTraceW", pStopTraceW);
        all &= Resolve(module, "EnableTrace", pEnableTrace);
        all &= Resolve(module, "SetTraceCallback", pSetTraceCallback);
        all &= Resolve(module, "GetTraceEnableFlags", pGetTraceEnableFlags);
        all &= Resolve(module, "GetTraceLoggerHandle", pGetTraceLoggerHandle);
        all &= Resolve(module, "RegisterTraceGuidsW", pRegisterTraceGuidsW);
        all &= Resolve(module, "UnregisterTraceGuids", pUnregisterTraceGuids);
        all &= Resolve(module, "TraceEvent", pTraceEvent);
        all &= Resolve(module, "ControlTraceW", pControlTraceW);
        all &= Resolve(module, "CreateTraceInstanceId", pCreateTraceInstanceId);
        all &= Resolve(module, "TraceEventInstance", pTraceEventInstance);
        all &= Resolve(module, "OpenTraceW", pOpenTraceW);
        all &= Resolve(module, "CloseTrace", pCloseTrace);
        all &= Resolve(module, "ProcessTrace", pProcessTrace);
        all &= Resolve(module, "QueryAllTracesW", pQueryAllTracesW);
        all &= Resolve(module, "GetTraceEnableLevel", pGetTraceEnableLevel);
        all &= Resolve(module, "FlushTraceW", pFlushTraceW);
    }
    if (all) {
        ok = 1;
        return;
    }
    // Incomplete: tracing stays off, and nothing points into a freed module.
    HMODULE held = module;
    module = nullptr;
    pStartTraceW = nullptr;
    pStopTraceW = nullptr;
    pEnableTrace = nullptr;
    pSetTraceCallback = nullptr;
    pGetTraceEnableFlags = nullptr;
    pGetTraceLoggerHandle = nullptr;
    pRegisterTraceGuidsW = nullptr;
    pUnregisterTraceGuids = nullptr;
    pTraceEvent = nullptr;
    pControlTraceW = nullptr;
    pCreateTraceInstanceId = nullptr;
    pTraceEventInstance = nullptr;
    pOpenTraceW = nullptr;
    pCloseTrace = nullptr;
    pProcessTrace = nullptr;
    pQueryAllTracesW = nullptr;
    pGetTraceEnableLevel = nullptr;
    pFlushTraceW = nullptr;
    if (held) FreeLibrary(held);
}

namespace {

// File-scope, defined before the logger's provider below: at unload the
// provider (destroyed first) still unregisters through a live table.
EtwApi g_etwApi;
volatile LONG g_etwApiState = 0;  // 0 not bound, 1 binding, 2 bound

}  // namespace

// Binds the table on first use. The thread that moves the state from 0 to 1 does the work, and
// others sleep in 10 ms steps until it reads 2, so a half-filled table is not handed out. A failed
// bind is final: the state is 2 all the same, and ok stays 0.
const EtwApi& GetEtwApi() {
    if (g_etwApiState == 2) return g_etwApi;
    if (InterlockedCompareExchange(&g_etwApiState, 1, 0) == 0) {
        g_etwApi.Bind(LoadLibraryW(L"Advapi32.dll"));
        InterlockedExchange(&g_etwApiState, 2);
    }
    while (g_etwApiState != 2) Sleep(10);
    return g_etwApi;
}

// ---------------------------------------------------------------- TEtwLog

namespace etwlog {

// The event starts in the inline buffer, with the payload directly behind the header. Size must
// match header plus payload at every moment, because TraceEvent takes the length of the event from
// it.
TEtwLog::TEtwLog(const GUID& eventGuid) : m_pBuffer(m_inline), m_nCapacity(kInlineBytes), m_nPayload(0) {
    memset(m_inline, 0, sizeof(m_inline));
    EVENT_TRACE_HEADER* header = Header();
    header->Size = static_cast<USHORT>(sizeof(EVENT_TRACE_HEADER));
    header->Class.Type = 2;
    header->Class.Level = 5;
    header->Guid = eventGuid;
    // TraceEvent requires this flag in the header of every event it is given.
    header->Flags = WNODE_FLAG_TRACED_GUID;
}

TEtwLog::~TEtwLog() {
    if (m_pBuffer != m_inline) free(m_pBuffer);
}

unsigned char* TEtwLog::Payload(size_t offset) { return m_pBuffer + sizeof(EVENT_TRACE_HEADER) + offset; }

size_t TEtwLog::PayloadSize() { return m_nPayload; }

// Extends the payload by n bytes and returns where they start, or null with the event unchanged
// when the limit or the memory is exceeded. Testing n alone first keeps a huge n from wrapping the
// sum below the limit. Capacity doubles until it fits: from 1024, a total of 2500 leads to 4096.
// Growth moves the block, so pointers got earlier from Reserve, Payload or Header are stale
// afterwards.
unsigned char* TEtwLog::Reserve(size_t n) {
    const size_t head = sizeof(EVENT_TRACE_HEADER);
    // The header's Size is 16 bits: a total of 0x10000 would read as 0.
    if (n > kMaxTotal || head + m_nPayload + n > kMaxTotal) return nullptr;
    const size_t total = head + m_nPayload + n;
    if (total > m_nCapacity) {
        size_t capacity = m_nCapacity;
        while (capacity < total) capacity *= 2;
        unsigned char* grown = static_cast<unsigned char*>(malloc(capacity));
        if (!grown) return nullptr;
        memcpy(grown, m_pBuffer, head + m_nPayload);
        if (m_pBuffer != m_inline) free(m_pBuffer);
        m_pBuffer = grown;
        m_nCapacity = capacity;
    }
    unsigned char* at = Payload(m_nPayload);
    m_nPayload += n;
    Header()->Size = static_cast<USHORT>(head + m_nPayload);
    return at;
}

bool TEtwLog::Append(const void* data, size_t n) {
    unsigned char* at = Reserve(n);
    if (!at) return false;
    if (n) memcpy(at, data, n);
    return true;
}

// Stores the terminator too, so "ab" takes 6 bytes and a null text is stored as a lone terminator
// of 2 bytes. Text that does not fit is left out entirely, not cut short.
bool TEtwLog::AppendText(const wchar_t* text) {
    if (!text) text = L"";
    return Append(text, (wcslen(text) + 1) * sizeof(wchar_t));
}

}  // namespace etwlog

// ---------------------------------------------------------------- EtwProvider

EtwProvider::EtwProvider(const GUID& controlGuid, const GUID& eventGuid, const EtwApi* api)
    : m_bRegistered(0),
      m_controlGuid(controlGuid),
      m_eventGuid(eventGuid),
      m_hRegistration(0),
      m_hCurrent(0),
      m_dwCurrentFlags(0),
      m_dwCurrentLevel(0),
      m_hNamed(0),
      m_api(api ? api : &GetEtwApi()),
      m_bEnabled(0) {
    // Without a complete table m_bRegistered stays 0, and TraceToSessions returns at once.
    if (!m_api->ok) return;
    {
        CZVPAutoLock<CZVPCritSec> lock(&m_lock);
        QueryNamedSession();
    }
    TRACE_GUID_REGISTRATION registration = {};
    registration.Guid = &m_eventGuid;
    TRACEHANDLE handle = 0;
    // ControlCallback can arrive before this call returns if a session has already enabled the
    // GUID. The members it uses are therefore set beforehand, and the lock has been left.
    ULONG rc = m_api->pRegisterTraceGuidsW(&EtwProvider::ControlCallback, this, &m_controlGuid, 1, &registration,
                                           nullptr, nullptr, &handle);
    if (rc == ERROR_SUCCESS) m_hRegistration = handle;
    m_bRegistered = 1;
}

EtwProvider::~EtwProvider() {
    // Unregistering comes first and outside the lock, because ControlCallback takes the same lock
    // and uses the members cleared below.
    if (m_hRegistration && m_api->ok) m_api->pUnregisterTraceGuids(m_hRegistration);
    CZVPAutoLock<CZVPCritSec> lock(&m_lock);
    m_sessions.clear();
    m_bEnabled = 0;
}

// The caller holds m_lock, which guards m_hNamed. The session is looked up by name, with 0 in
// place of a handle, and a successful query leaves its handle in Wnode.HistoricalContext. A failed
// query, as when the session is not running, sets m_hNamed to 0.
void EtwProvider::QueryNamedSession() {
    if (!m_api->ok) return;
    std::unique_ptr<unsigned char[]> block(new (std::nothrow) unsigned char[kQueryBytes]);
    if (!block) return;
    memset(block.get(), 0, kQueryBytes);
    EVENT_TRACE_PROPERTIES* props = reinterpret_cast<EVENT_TRACE_PROPERTIES*>(block.get());
    // The size given is that of the whole block: the names start at 120 and 1144 with 1024 bytes
    // of room each, which ends at 2168.
    props->Wnode.BufferSize = kQueryBytes;
    props->LoggerNameOffset = kLoggerNameOffset;
    props->LogFileNameOffset = kLogFileNameOffset;
    ULONG rc = m_api->pControlTraceW(0, kNamedSession, props, EVENT_TRACE_CONTROL_QUERY);
    m_hNamed = rc == ERROR_SUCCESS ? props->Wnode.HistoricalContext : 0;
}

// The caller holds m_lock, so handle, flags and level change together. A handle with flags of 0
// does not count as enabled.
void EtwProvider::MakeCurrent(TRACEHANDLE handle, ULONG flags, ULONG level) {
    m_hCurrent = handle;
    m_dwCurrentFlags = flags;
    m_dwCurrentLevel = level;
    InterlockedExchange(&m_bEnabled, handle != 0 && flags != 0 ? 1 : 0);
}

// A session that is already listed may send another enable request with new flags or a new level.
// Its entry is then overwritten, so the list keeps one entry for each session number. The session
// that asked last becomes the current one.
void EtwProvider::Enable(PVOID buffer) {
    if (!m_api->ok) return;
    CZVPAutoLock<CZVPCritSec> lock(&m_lock);
    // Asked again on each request, since the named session may have started or ended since the
    // last query.
    QueryNamedSession();
    const TRACEHANDLE handle = m_api->pGetTraceLoggerHandle(buffer);
    const ULONG flags = m_api->pGetTraceEnableFlags(handle);
    // Only the low byte is kept as the level: 0x0105 would be stored as 5.
    const ULONG level = m_api->pGetTraceEnableLevel(handle) & 0xFF;
    bool found = false;
    for (Session& s : m_sessions) {
        if (!SameSession(s.handle, handle)) continue;
        s.handle = handle;
        s.flags = flags;
        s.level = level;
        found = true;
        break;
    }
    if (!found) m_sessions.push_back(Session{handle, flags, level});
    MakeCurrent(handle, flags, level);
}

// The caller holds m_lock. If the forgotten session was current, the last one in the list takes
// its place, or everything goes to 0 when none is left. With sessions 3, 5 and 7 and 7 current,
// forgetting 7 makes 5 current, while forgetting 3 leaves 7 in place. A session not in the list
// removes no entry.
void EtwProvider::ForgetSession(TRACEHANDLE handle) {
    for (size_t i = 0; i < m_sessions.size(); ++i) {
        if (SameSession(m_sessions[i].handle, handle)) {
            m_sessions.erase(m_sessions.begin() + i);
            break;
        }
    }
    if (m_hCurrent && SameSession(m_hCurrent, handle)) {
        if (m_sessions.empty()) MakeCurrent(0, 0, 0);
        else MakeCurrent(m_sessions.back().handle, m_sessions.back().flags, m_sessions.back().level);
    }
    // Events stop going to the named session until a later Enable finds it again.
    if (m_hNamed && SameSession(m_hNamed, handle)) m_hNamed = 0;
}

void EtwProvider::Disable(PVOID buffer) {
    if (!m_api->ok) return;
    CZVPAutoLock<CZVPCritSec> lock(&m_lock);
    ForgetSession(m_api->pGetTraceLoggerHandle(buffer));
}

// The context is the provider passed at registration, so it must stay alive until it is
// unregistered. Other request codes are ignored and answered with 0 as well.
ULONG WINAPI EtwProvider::ControlCallback(WMIDPREQUESTCODE code, PVOID context, ULONG*, PVOID buffer) {
    EtwProvider* self = static_cast<EtwProvider*>(context);
    if (!self) return 0;
    if (code == WMI_ENABLE_EVENTS) self->Enable(buffer);
    else if (code == WMI_DISABLE_EVENTS) self->Disable(buffer);
    return 0;
}

// Sends the event to a copy of the session list, then to the named session unless the list already
// held it, so that one does not get the event twice. A result of 1 means the event was offered,
// not that a session accepted it.
int EtwProvider::TraceToSessions(etwlog::TEtwLog& event) {
    if (!m_bRegistered || !m_api->ok) return 0;
    std::vector<Session> sessions;
    TRACEHANDLE named = 0;
    {
        CZVPAutoLock<CZVPCritSec> lock(&m_lock);
        if (!m_hCurrent || !m_dwCurrentFlags) return 0;
        sessions = m_sessions;
        named = m_hNamed;
    }
    // The trace calls go out with the lock free: enable and disable requests
    // come on system threads meanwhile.
    bool namedAmong = false;
    for (const Session& s : sessions) {
        if (named && SameSession(s.handle, named)) namedAmong = true;
        if (m_api->pTraceEvent(s.handle, event.Header()) == kInvalidHandle) {
            // Another thread may have dropped this session meanwhile. ForgetSession searches by
            // session number, so a second call finds nothing to remove.
            CZVPAutoLock<CZVPCritSec> lock(&m_lock);
            ForgetSession(s.handle);
        }
    }
    if (named && !namedAmong && m_api->pTraceEvent(named, event.Header()) == kInvalidHandle) {
        CZVPAutoLock<CZVPCritSec> lock(&m_lock);
        // Compared again because the lock was free during the call: an Enable in between may have
        // stored a different session, which must be kept.
        if (m_hNamed && SameSession(m_hNamed, named)) m_hNamed = 0;
    }
    return 1;
}

TRACEHANDLE EtwProvider::CurrentSession() {
    CZVPAutoLock<CZVPCritSec> lock(&m_lock);
    return m_hCurrent;
}
ULONG EtwProvider::CurrentFlags() {
    CZVPAutoLock<CZVPCritSec> lock(&m_lock);
    return m_dwCurrentFlags;
}
ULONG EtwProvider::CurrentLevel() {
    CZVPAutoLock<CZVPCritSec> lock(&m_lock);
    return m_dwCurrentLevel;
}
TRACEHANDLE EtwProvider::NamedSession() {
    CZVPAutoLock<CZVPCritSec> lock(&m_lock);
    return m_hNamed;
}
std::vector<EtwProvider::Session> EtwProvider::Sessions() {
    CZVPAutoLock<CZVPCritSec> lock(&m_lock);
    return m_sessions;
}

// ---------------------------------------------------------------- the logger's provider

namespace {

// {DA899DAE-9A54-43FC-A7C9-B5E1ED87B020}: control and event GUID of the logger.
const GUID kLoggerGuid = {0xDA899DAE, 0x9A54, 0x43FC, {0xA7, 0xC9, 0xB5, 0xE1, 0xED, 0x87, 0xB0, 0x20}};

volatile LONG g_loggerState = 0;  // 0 none, 1 making, 2 made, 3 gone
// Meaningful only in state 2, and null even then if the allocation failed.
EtwProvider* volatile g_loggerProvider = nullptr;

// Destroys the provider at unload (file-scope, after the log lines of the
// last logging threads).
struct LoggerProviderOwner {
    ~LoggerProviderOwner() {
        // The state goes to 3 before the delete, so later calls of GetEtwProvider get null instead
        // of a provider being destroyed. Any earlier state but 2 means there is nothing to delete.
        if (InterlockedExchange(&g_loggerState, 3) != 2) return;
        EtwProvider* provider = g_loggerProvider;
        g_loggerProvider = nullptr;
        delete provider;
    }
} g_loggerProviderOwner;

}  // namespace

namespace vorello {

// Creates the provider on first use. Callers must expect null: after the owner's destructor has
// run, when the first request comes during detach, or when the allocation failed. A provider that
// already exists is still returned during detach until its owner destroys it.
EtwProvider* GetEtwProvider() {
    LONG state = g_loggerState;
    if (state == 2) return g_loggerProvider;
    if (state == 3 || IsLibraryDetaching()) return nullptr;
    if (InterlockedCompareExchange(&g_loggerState, 1, 0) == 0) {
        g_loggerProvider = new (std::nothrow) EtwProvider(kLoggerGuid, kLoggerGuid);
        // Set after the pointer is stored, so a thread that reads 2 also finds the pointer. A
        // failed allocation is not tried again.
        InterlockedExchange(&g_loggerState, 2);
    }
    while ((state = g_loggerState) == 1) Sleep(10);
    return state == 2 ? g_loggerProvider : nullptr;
}

int SendEtwLogLine(const wchar_t* line) { return SendEtwLogLine(GetEtwProvider(), line); }

// The enabled test comes before the event is built, so a line nobody traces costs no copying. The
// payload is the number 1 followed by the text: "hi" gives 48 bytes of header, 4 of number and 6
// of text, 58 in all.
int SendEtwLogLine(EtwProvider* provider, const wchar_t* line) {
    if (!provider || !provider->IsEnabled()) return 0;
    etwlog::TEtwLog event(provider->EventGuid());
    event.AppendU32(1);
    event.AppendText(line);  // refused whole when too long: the number alone goes
    return provider->TraceToSessions(event);
}

}  // namespace vorello
