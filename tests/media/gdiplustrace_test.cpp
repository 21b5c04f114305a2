// The GDI+ start-up event, written through a provider over a trace system of
// the test's own (Wine's trace functions are incomplete, so the process's
// own provider never registers here).
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <vector>

#include "etwprovider.h"
#include "faketrace.h"
#include "usegdiplus.h"

namespace {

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
    faketrace::FakeTraceSystem trace;
    faketrace::Current() = &trace;
    EtwApi api;
    faketrace::Fill(api);
    {
        EtwProvider provider(StartupGuid(), StartupGuid(), &api);
        EXPECT_EQ(vorello::TraceGdiplusStartup(&provider, 0), 0);  // no session yet
        ASSERT_NE(trace.callback, nullptr);
        trace.Send(WMI_ENABLE_EVENTS, 0x1234, 0);  // enabled with no flags: still silent
        EXPECT_EQ(vorello::TraceGdiplusStartup(&provider, 0), 0);
        trace.Send(WMI_ENABLE_EVENTS, 0x1234, 1);
        EXPECT_EQ(vorello::TraceGdiplusStartup(&provider, 18), 1);
        ASSERT_EQ(trace.traced.size(), 1u);
        const std::vector<unsigned char>& event = trace.traced[0].event;
        ASSERT_EQ(event.size(), 48u + 8u);
        const EVENT_TRACE_HEADER* header = reinterpret_cast<const EVENT_TRACE_HEADER*>(event.data());
        EXPECT_TRUE(IsEqualGUID(header->Guid, StartupGuid()));
        unsigned int payload[2] = {};
        memcpy(payload, event.data() + 48, 8);
        EXPECT_EQ(payload[0], 2u);
        EXPECT_EQ(payload[1], 18u);
        trace.Send(WMI_DISABLE_EVENTS, 0x1234);
        EXPECT_EQ(vorello::TraceGdiplusStartup(&provider, 0), 0);
    }
    faketrace::Current() = nullptr;
}
