// The GDI+ start-up event, written through a provider over a trace system of
// the test's own (Wine's trace functions are incomplete, so the process's
// own provider never registers here).
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <vector>

#include "etwprovider.h"
#include "usegdiplus.h"

namespace {

struct FakeTrace {
    WMIDPREQUEST callback = nullptr;
    PVOID context = nullptr;
    ULONG flags = 0;
    std::vector<std::vector<unsigned char>> events;
};
FakeTrace* g_trace = nullptr;

struct Request {
    WNODE_HEADER wnode;
    TRACEHANDLE handle;
};

ULONG WINAPI Register(WMIDPREQUEST cb, PVOID ctx, LPCGUID, ULONG, PTRACE_GUID_REGISTRATION, LPCWSTR, LPCWSTR,
                      PTRACEHANDLE out) {
    g_trace->callback = cb;
    g_trace->context = ctx;
    *out = 0x77;
    return ERROR_SUCCESS;
}
ULONG WINAPI Unregister(TRACEHANDLE) { return ERROR_SUCCESS; }
TRACEHANDLE WINAPI LoggerHandle(PVOID buffer) { return static_cast<Request*>(buffer)->handle; }
ULONG WINAPI Flags(TRACEHANDLE) { return g_trace->flags; }
UCHAR WINAPI Level(TRACEHANDLE) { return 4; }
ULONG WINAPI Trace(TRACEHANDLE, PEVENT_TRACE_HEADER header) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(header);
    g_trace->events.emplace_back(p, p + header->Size);
    return ERROR_SUCCESS;
}
ULONG WINAPI Control(TRACEHANDLE, LPCWSTR, PEVENT_TRACE_PROPERTIES, ULONG) { return ERROR_WMI_INSTANCE_NOT_FOUND; }

GUID StartupGuid() {
    GUID guid = {};
    CLSIDFromString(L"{A79A908C-4696-48C3-98EA-A8A639FBC3C1}", &guid);
    return guid;
}

}  // namespace

TEST(GdiplusStartupTrace, ProviderCarriesTheStartupGuid) {
    EtwProvider* provider = vorello::GetGdiplusStartupProvider();
    ASSERT_NE(provider, nullptr);
    EXPECT_EQ(vorello::GetGdiplusStartupProvider(), provider);
    EXPECT_TRUE(IsEqualGUID(provider->ControlGuid(), StartupGuid()));
    EXPECT_TRUE(IsEqualGUID(provider->EventGuid(), StartupGuid()));
    EXPECT_FALSE(provider->IsEnabled());
    // A start-up with nobody listening still works.
    CUseGDIPlus gdiplus;
    EXPECT_EQ(gdiplus.InitGdiplus(), 1);
    gdiplus.UninitGdiplus();
}

TEST(GdiplusStartupTrace, EventHoldsTwoThenTheStatusForEnabledSessionsOnly) {
    FakeTrace trace;
    g_trace = &trace;
    EtwApi api;
    api.ok = 1;
    api.pRegisterTraceGuidsW = Register;
    api.pUnregisterTraceGuids = Unregister;
    api.pGetTraceLoggerHandle = LoggerHandle;
    api.pGetTraceEnableFlags = Flags;
    api.pGetTraceEnableLevel = Level;
    api.pTraceEvent = Trace;
    api.pControlTraceW = Control;
    {
        EtwProvider provider(StartupGuid(), StartupGuid(), &api);
        EXPECT_EQ(vorello::TraceGdiplusStartup(&provider, 0), 0);  // no session yet
        ASSERT_NE(trace.callback, nullptr);
        Request request = {};
        request.handle = 0x1234;
        ULONG size = sizeof(request);
        trace.flags = 0;  // enabled with no flags: still silent
        trace.callback(WMI_ENABLE_EVENTS, trace.context, &size, &request);
        EXPECT_EQ(vorello::TraceGdiplusStartup(&provider, 0), 0);
        trace.flags = 1;
        trace.callback(WMI_ENABLE_EVENTS, trace.context, &size, &request);
        EXPECT_EQ(vorello::TraceGdiplusStartup(&provider, 18), 1);
        ASSERT_EQ(trace.events.size(), 1u);
        const std::vector<unsigned char>& event = trace.events[0];
        ASSERT_EQ(event.size(), 48u + 8u);
        const EVENT_TRACE_HEADER* header = reinterpret_cast<const EVENT_TRACE_HEADER*>(event.data());
        EXPECT_TRUE(IsEqualGUID(header->Guid, StartupGuid()));
        unsigned int payload[2] = {};
        memcpy(payload, event.data() + 48, 8);
        EXPECT_EQ(payload[0], 2u);
        EXPECT_EQ(payload[1], 18u);
        trace.callback(WMI_DISABLE_EVENTS, trace.context, &size, &request);
        EXPECT_EQ(vorello::TraceGdiplusStartup(&provider, 0), 0);
    }
    g_trace = nullptr;
}
