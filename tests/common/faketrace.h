// A trace system of the test's own for the trace providers (the system's
// trace functions are incomplete under Wine): it remembers what it was asked
// and answers as a real one would (logger handles, enable flags and levels,
// gone sessions, the named logger session).
#pragma once
#include <windows.h>

#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "etwprovider.h"

namespace faketrace {

struct Traced {
    TRACEHANDLE session;
    std::vector<unsigned char> event;  // header and payload
};

// The request buffer a session sends: its logger handle, as the system's
// GetTraceLoggerHandle finds it in the buffer.
struct Request {
    WNODE_HEADER wnode;
    TRACEHANDLE handle;
};

// What the fake trace system knows. The functions answer for the one set as
// Current() (one per test).
struct FakeTraceSystem {
    std::mutex lock;
    WMIDPREQUEST callback = nullptr;
    PVOID context = nullptr;
    GUID control = {};
    GUID traceGuid = {};
    ULONG registerResult = ERROR_SUCCESS;
    std::vector<TRACEHANDLE> unregistered;
    std::map<TRACEHANDLE, std::pair<ULONG, UCHAR>> enables;  // flags, level
    std::map<TRACEHANDLE, ULONG> traceResult;                // default success
    std::vector<Traced> traced;
    TRACEHANDLE namedSession = 0;  // 0: "vorello_etw_logger" does not exist
    int namedQueries = 0;
    std::function<void()> duringTrace;

    // A session asks with these flags and level, through the callback the
    // provider registered.
    ULONG Send(WMIDPREQUESTCODE code, TRACEHANDLE session, ULONG flags = 1, UCHAR level = 4) {
        {
            std::lock_guard<std::mutex> hold(lock);
            enables[session] = std::make_pair(flags, level);
        }
        Request request = {};
        request.handle = session;
        ULONG size = sizeof(request);
        return callback(code, context, &size, &request);
    }
};

inline FakeTraceSystem*& Current() {
    static FakeTraceSystem* current = nullptr;
    return current;
}

inline ULONG WINAPI Register(WMIDPREQUEST cb, PVOID ctx, LPCGUID control, ULONG count, PTRACE_GUID_REGISTRATION reg,
                             LPCWSTR mofPath, LPCWSTR mofResource, PTRACEHANDLE out) {
    FakeTraceSystem* fake = Current();
    std::lock_guard<std::mutex> hold(fake->lock);
    fake->callback = cb;
    fake->context = ctx;
    fake->control = *control;
    if (count != 1 || !reg || !reg->Guid || mofPath || mofResource) return ERROR_INVALID_PARAMETER;
    fake->traceGuid = *reg->Guid;
    if (fake->registerResult != ERROR_SUCCESS) return fake->registerResult;
    *out = 0x5150;
    return ERROR_SUCCESS;
}
inline ULONG WINAPI Unregister(TRACEHANDLE h) {
    std::lock_guard<std::mutex> hold(Current()->lock);
    Current()->unregistered.push_back(h);
    return ERROR_SUCCESS;
}
inline TRACEHANDLE WINAPI LoggerHandle(PVOID buffer) { return static_cast<Request*>(buffer)->handle; }
inline ULONG WINAPI Flags(TRACEHANDLE h) {
    std::lock_guard<std::mutex> hold(Current()->lock);
    return Current()->enables[h].first;
}
inline UCHAR WINAPI Level(TRACEHANDLE h) {
    std::lock_guard<std::mutex> hold(Current()->lock);
    return Current()->enables[h].second;
}
inline ULONG WINAPI TraceEvent(TRACEHANDLE h, PEVENT_TRACE_HEADER header) {
    FakeTraceSystem* fake = Current();
    if (fake->duringTrace) fake->duringTrace();
    std::lock_guard<std::mutex> hold(fake->lock);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(header);
    fake->traced.push_back(Traced{h, std::vector<unsigned char>(p, p + header->Size)});
    auto it = fake->traceResult.find(h);
    return it == fake->traceResult.end() ? ERROR_SUCCESS : it->second;
}
inline ULONG WINAPI Control(TRACEHANDLE, LPCWSTR name, PEVENT_TRACE_PROPERTIES props, ULONG code) {
    FakeTraceSystem* fake = Current();
    std::lock_guard<std::mutex> hold(fake->lock);
    ++fake->namedQueries;
    if (code != EVENT_TRACE_CONTROL_QUERY || !name || wcscmp(name, L"vorello_etw_logger") != 0)
        return ERROR_INVALID_PARAMETER;
    if (props->Wnode.BufferSize != 2168 || props->LoggerNameOffset != 120 || props->LogFileNameOffset != 1144)
        return ERROR_BAD_LENGTH;
    if (!fake->namedSession) return ERROR_WMI_INSTANCE_NOT_FOUND;
    props->Wnode.HistoricalContext = fake->namedSession;
    return ERROR_SUCCESS;
}

// Points the table's functions at the fake trace system.
inline void Fill(EtwApi& api) {
    api.ok = 1;
    api.pRegisterTraceGuidsW = Register;
    api.pUnregisterTraceGuids = Unregister;
    api.pGetTraceLoggerHandle = LoggerHandle;
    api.pGetTraceEnableFlags = Flags;
    api.pGetTraceEnableLevel = Level;
    api.pTraceEvent = TraceEvent;
    api.pControlTraceW = Control;
}

}  // namespace faketrace
