// Trace providers. The system's trace functions are incomplete under Wine,
// so the session logic runs against a function table of the test's own: a
// small trace system that remembers what it was asked and answers as a real
// one would (logger handles, enable flags and levels, gone sessions).
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "etwprovider.h"
#include "faketrace.h"
#include "loger.h"
#include "syncpoints.h"

namespace {

using faketrace::FakeTraceSystem;
using faketrace::Traced;

// Drives EtwProvider through a fake trace system and checks which sessions receive an event, in
// what order and with what bytes. The fixture points faketrace::Current() at its own fake and
// fills the function table, then a test builds a provider on that table. Send plays the part of a
// session enabling or disabling the provider, TraceLine writes an event, and TracedSessions tells
// where it went. The later tests need no fake: they check the event's layout and size limit, the
// binding to advapi32 and the logger's own provider.
const GUID kControl = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
const GUID kEvent = {0x99999999, 0x8888, 0x7777, {8, 7, 6, 5, 4, 3, 2, 1}};

// Current() is cleared in TearDown, so a provider has to end inside the test body, as the local
// ones here do, while its table still has a fake behind it.
class EtwProviderTest : public ::testing::Test {
protected:
    void SetUp() override {
        faketrace::Current() = &fake;
        faketrace::Fill(api);
    }
    void TearDown() override { faketrace::Current() = nullptr; }

    // A session asks, through the callback the provider registered.
    ULONG Send(WMIDPREQUESTCODE code, TRACEHANDLE session, ULONG flags = 1, UCHAR level = 4) {
        return fake.Send(code, session, flags, level);
    }
    // Builds the same payload as a log line: the number 1, then the text. The result is not a
    // count of sessions, as the tests expect 1 for one receiver and for two.
    int TraceLine(EtwProvider& provider, const wchar_t* text) {
        etwlog::TEtwLog event(provider.EventGuid());
        event.AppendU32(1);
        event.AppendText(text);
        return provider.TraceToSessions(event);
    }
    // Hands out the session handles in the order of the writes and empties the record, so a call
    // shows just what was traced since the previous one.
    std::vector<TRACEHANDLE> TracedSessions() {
        std::lock_guard<std::mutex> hold(fake.lock);
        std::vector<TRACEHANDLE> out;
        for (const Traced& t : fake.traced) out.push_back(t.session);
        fake.traced.clear();
        return out;
    }

    FakeTraceSystem fake;
    EtwApi api;
};

typedef std::vector<TRACEHANDLE> Handles;

}  // namespace

TEST_F(EtwProviderTest, RegistersOnceWithItsGuidsAndUnregistersAtTheEnd) {
    {
        // The inner block ends the provider's life before the last check, which needs the
        // destructor to have handed the registration handle back.
        EtwProvider provider(kControl, kEvent, &api);
        EXPECT_EQ(provider.IsRegistered(), 1);
        EXPECT_EQ(provider.RegistrationHandle(), 0x5150u);
        EXPECT_TRUE(IsEqualGUID(fake.control, kControl));
        EXPECT_TRUE(IsEqualGUID(fake.traceGuid, kEvent));
        EXPECT_EQ(fake.context, &provider);
        EXPECT_EQ(fake.namedQueries, 1);
    }
    EXPECT_EQ(fake.unregistered, Handles{0x5150});
}

TEST_F(EtwProviderTest, WithoutAnEnablingSessionNothingIsTraced) {
    fake.namedSession = 0x77;  // even with the named session there
    EtwProvider provider(kControl, kEvent, &api);
    EXPECT_FALSE(provider.IsEnabled());
    EXPECT_EQ(TraceLine(provider, L"nobody listens"), 0);
    EXPECT_TRUE(TracedSessions().empty());
}

TEST_F(EtwProviderTest, SessionWithFlagsZeroReceivesNothing) {
    EtwProvider provider(kControl, kEvent, &api);
    EXPECT_EQ(Send(WMI_ENABLE_EVENTS, 0x10001, 0), 0u);
    // The session is accepted as the current one although its flags are 0; it is the write that
    // passes it over.
    EXPECT_EQ(provider.CurrentSession(), 0x10001u);
    EXPECT_EQ(TraceLine(provider, L"flags 0"), 0);
    EXPECT_TRUE(TracedSessions().empty());
}

TEST_F(EtwProviderTest, EnableAndDisableFollowTheSessions) {
    EtwProvider provider(kControl, kEvent, &api);
    // 0x1F4 becomes 0xF4 already on its way into Send, whose level parameter is a UCHAR.
    EXPECT_EQ(Send(WMI_ENABLE_EVENTS, 0x10001, 3, 0x1F4), 0u);  // the level keeps its low 8 bits
    EXPECT_EQ(provider.CurrentLevel(), 0xF4u);
    EXPECT_EQ(Send(WMI_ENABLE_EVENTS, 0x20002, 5, 2), 0u);
    EXPECT_EQ(provider.CurrentSession(), 0x20002u);
    EXPECT_EQ(provider.CurrentFlags(), 5u);
    EXPECT_EQ(TraceLine(provider, L"to both"), 1);
    EXPECT_EQ(TracedSessions(), (Handles{0x10001, 0x20002}));

    // The same session (low 16 bits) enabling again updates its entry.
    EXPECT_EQ(Send(WMI_ENABLE_EVENTS, 0x90001, 7, 1), 0u);
    ASSERT_EQ(provider.Sessions().size(), 2u);
    EXPECT_EQ(provider.Sessions()[0].handle, 0x90001u);
    EXPECT_EQ(provider.CurrentSession(), 0x90001u);

    // The current one stops: the last remaining becomes current.
    EXPECT_EQ(Send(WMI_DISABLE_EVENTS, 0x90001), 0u);
    EXPECT_EQ(provider.CurrentSession(), 0x20002u);
    // The flags 5 come from the second session's own enable, so an entry must keep its flags while
    // another session is current.
    EXPECT_EQ(provider.CurrentFlags(), 5u);
    EXPECT_EQ(Send(WMI_DISABLE_EVENTS, 0x20002), 0u);
    EXPECT_EQ(provider.CurrentSession(), 0u);
    EXPECT_EQ(provider.CurrentFlags(), 0u);
    EXPECT_EQ(TraceLine(provider, L"after the last stopped"), 0);
    EXPECT_TRUE(TracedSessions().empty());
    // Other request codes change nothing and answer 0.
    EXPECT_EQ(Send(WMI_GET_ALL_DATA, 0x30003), 0u);
    EXPECT_TRUE(provider.Sessions().empty());
}

TEST_F(EtwProviderTest, GoneSessionIsDroppedOnTheFirstFailedWrite) {
    EtwProvider provider(kControl, kEvent, &api);
    Send(WMI_ENABLE_EVENTS, 0x10001);
    Send(WMI_ENABLE_EVENTS, 0x20002);
    // The fake now answers writes to this session with an invalid handle. The first line is still
    // tried on both and returns 1 because the other session took it; the second line goes to
    // 0x10001 alone.
    fake.traceResult[0x20002] = ERROR_INVALID_HANDLE;
    EXPECT_EQ(TraceLine(provider, L"one"), 1);
    EXPECT_EQ(TracedSessions(), (Handles{0x10001, 0x20002}));
    EXPECT_EQ(provider.CurrentSession(), 0x10001u);
    EXPECT_EQ(TraceLine(provider, L"two"), 1);
    EXPECT_EQ(TracedSessions(), Handles{0x10001});
}

TEST_F(EtwProviderTest, NamedSessionGetsEachEventOnceAndIsDroppedWhenGone) {
    // The named session is found by a query when the provider registers, without having enabled
    // anything. It receives events after the enabled sessions, and an earlier test shows that it
    // gets none while no session is enabled.
    fake.namedSession = 0x40004;
    EtwProvider provider(kControl, kEvent, &api);
    EXPECT_EQ(provider.NamedSession(), 0x40004u);
    Send(WMI_ENABLE_EVENTS, 0x10001);
    EXPECT_EQ(TraceLine(provider, L"a"), 1);
    EXPECT_EQ(TracedSessions(), (Handles{0x10001, 0x40004}));
    // Enabled itself: once, as an entry.
    Send(WMI_ENABLE_EVENTS, 0x40004);
    EXPECT_EQ(TraceLine(provider, L"b"), 1);
    EXPECT_EQ(TracedSessions(), (Handles{0x10001, 0x40004}));
    Send(WMI_DISABLE_EVENTS, 0x40004);
    EXPECT_EQ(provider.NamedSession(), 0u);

    // Found again by the next enable's query, then gone on a write.
    Send(WMI_ENABLE_EVENTS, 0x10001);
    EXPECT_EQ(provider.NamedSession(), 0x40004u);
    fake.traceResult[0x40004] = ERROR_INVALID_HANDLE;
    TraceLine(provider, L"c");
    EXPECT_EQ(provider.NamedSession(), 0u);
    // Discards the record of line "c", so that the next check sees the sessions of "d" alone.
    TracedSessions();
    TraceLine(provider, L"d");
    EXPECT_EQ(TracedSessions(), Handles{0x10001});
}

TEST_F(EtwProviderTest, FailedRegistrationLeavesTheProviderSilent) {
    fake.registerResult = ERROR_ACCESS_DENIED;
    {
        EtwProvider provider(kControl, kEvent, &api);
        // IsRegistered stays 1 even though the system refused, so it does not tell success; the
        // handle of 0 does. With no handle there is nothing to unregister, which the check after
        // the block confirms.
        EXPECT_EQ(provider.IsRegistered(), 1);
        EXPECT_EQ(provider.RegistrationHandle(), 0u);
        EXPECT_EQ(TraceLine(provider, L"x"), 0);
    }
    EXPECT_TRUE(fake.unregistered.empty());
}

TEST_F(EtwProviderTest, IncompleteTableRegistersNothing) {
    // Contrast with a refused registration: an incomplete table means that the register function
    // is not called at all, so the fake holds no callback and IsRegistered is 0.
    api.ok = 0;
    EtwProvider provider(kControl, kEvent, &api);
    EXPECT_EQ(provider.IsRegistered(), 0);
    EXPECT_EQ(fake.callback, nullptr);
    EXPECT_EQ(TraceLine(provider, L"x"), 0);
}

// The trace call runs with the lock free: a disable arriving on a system
// thread meanwhile goes through.
TEST_F(EtwProviderTest, TraceCallsRunWithoutTheLock) {
    EtwProvider provider(kControl, kEvent, &api);
    Send(WMI_ENABLE_EVENTS, 0x10001);
    bool disabledMeanwhile = false;
    fake.duringTrace = [&] {
        fake.duringTrace = nullptr;
        // The disable comes from a second thread because a recursive lock would let the tracing
        // thread itself through and prove nothing. If the provider held its lock during the trace
        // call, Join would run out after 5 seconds and return false.
        testsync::Thread system([&] { Send(WMI_DISABLE_EVENTS, 0x10001); });
        disabledMeanwhile = system.Join(5000);
    };
    EXPECT_EQ(TraceLine(provider, L"x"), 1);
    EXPECT_TRUE(disabledMeanwhile);
    EXPECT_EQ(provider.CurrentSession(), 0u);
}

TEST_F(EtwProviderTest, LogLineEventIsTheNumberOneThenTheLine) {
    EtwProvider provider(kControl, kEvent, &api);
    // The prefix has 31 characters: 3 for the tag, 2 for the number, 23 for the time and 3 tabs.
    // With 69 more the line has 100, which the byte counts below build on.
    const std::wstring line = L"[I]\t12\t2026-01-01 00:00:00:000\t" + std::wstring(69, L'm');  // 100 characters
    ASSERT_EQ(line.size(), 100u);
    EXPECT_EQ(vorello::SendEtwLogLine(&provider, line.c_str()), 0);  // nobody enabled it
    EXPECT_TRUE(TracedSessions().empty());
    Send(WMI_ENABLE_EVENTS, 0x10001);
    const std::wstring tooLong(40000, L'z');
    EXPECT_EQ(vorello::SendEtwLogLine(&provider, line.c_str()), 1);
    EXPECT_EQ(vorello::SendEtwLogLine(&provider, tooLong.c_str()), 1);
    EXPECT_EQ(vorello::SendEtwLogLine(&provider, nullptr), 1);
    std::vector<Traced> traced;
    {
        std::lock_guard<std::mutex> hold(fake.lock);
        traced.swap(fake.traced);
    }
    ASSERT_EQ(traced.size(), 3u);
    const unsigned char one[4] = {1, 0, 0, 0};
    // Whole: the number, the line's UTF-16LE units, the terminating 0.
    ASSERT_EQ(traced[0].event.size(), 48u + 4 + 202);
    EXPECT_EQ(memcmp(traced[0].event.data() + 48, one, 4), 0);
    EXPECT_EQ(memcmp(traced[0].event.data() + 52, line.c_str(), 202), 0);
    // The GUID follows 24 bytes of header: size and type fields 4, class 4, thread and process ids
    // 8, time stamp 8.
    const GUID* guid = reinterpret_cast<const GUID*>(traced[0].event.data() + 24);
    EXPECT_TRUE(IsEqualGUID(*guid, kEvent));
    // Too long for one event: the number alone.
    ASSERT_EQ(traced[1].event.size(), 52u);
    EXPECT_EQ(memcmp(traced[1].event.data() + 48, one, 4), 0);
    // A missing line is an empty text.
    ASSERT_EQ(traced[2].event.size(), 54u);
    // 48 bytes of header and 4 of number put the text at offset 52, where a null line leaves just
    // its two-byte terminator.
    EXPECT_EQ(traced[2].event[52], 0);
    EXPECT_EQ(traced[2].event[53], 0);
}

// ---------------------------------------------------------------- events

TEST(EtwEvent, HeaderAndPayloadOfALogLine) {
    etwlog::TEtwLog event(kEvent);
    const std::wstring line(100, L'k');
    ASSERT_TRUE(event.AppendU32(1));
    ASSERT_TRUE(event.AppendText(line.c_str()));
    EVENT_TRACE_HEADER* h = event.Header();
    EXPECT_EQ(sizeof(EVENT_TRACE_HEADER), 48u);
    // The text takes (100 + 1) * 2 = 202 bytes with its terminator, so the whole event has 48 + 4
    // + 202 = 254.
    EXPECT_EQ(h->Size, 48u + 4 + 202);
    EXPECT_EQ(event.PayloadSize(), 4u + 202);
    EXPECT_EQ(h->Class.Type, 2);
    EXPECT_EQ(h->Class.Level, 5);
    EXPECT_EQ(h->Class.Version, 0);
    EXPECT_TRUE(IsEqualGUID(h->Guid, kEvent));
    // This flag marks the header as one that carries the event's GUID itself.
    EXPECT_EQ(h->Flags, static_cast<ULONG>(WNODE_FLAG_TRACED_GUID));
    EXPECT_EQ(h->ThreadId, 0u);
    EXPECT_EQ(h->TimeStamp.QuadPart, 0);
    unsigned long one = 0;
    memcpy(&one, event.Payload(0), 4);
    EXPECT_EQ(one, 1u);
    EXPECT_EQ(std::wstring(reinterpret_cast<const wchar_t*>(event.Payload(4))), line);
}

TEST(EtwEvent, TotalAbove0xFFFFIsRefused) {
    struct Case {
        size_t payload;
        bool fits;
    };
    // 0x10000 would be stored as size 0 in the 16-bit header.
    const Case cases[] = {{0xFFFF - 48, true}, {0x10000 - 48, false}, {0x100000, false}, {600, true}};
    for (const Case& c : cases) {
        etwlog::TEtwLog event(kEvent);
        std::vector<unsigned char> data(c.payload, 0xAB);
        // The limit covers header and payload together: 65487 + 48 = 65535 fits, one byte more
        // does not. A refused Append must leave the event as it was, with payload 0 and size 48.
        EXPECT_EQ(event.Append(data.data(), data.size()), c.fits) << c.payload;
        EXPECT_EQ(event.PayloadSize(), c.fits ? c.payload : 0u);
        EXPECT_EQ(event.Header()->Size, 48u + (c.fits ? c.payload : 0u));
        if (c.fits) EXPECT_EQ(event.Payload(0)[c.payload - 1], 0xAB);
    }
}

TEST(EtwEvent, LineTooLongForOneEventKeepsOnlyTheNumber) {
    etwlog::TEtwLog event(kEvent);
    ASSERT_TRUE(event.AppendU32(1));
    const std::wstring line(40000, L'z');  // 80002 bytes with its 0
    EXPECT_FALSE(event.AppendText(line.c_str()));
    // The refused text leaves the number appended before it in place, so the event can still be
    // sent with 48 + 4 = 52 bytes.
    EXPECT_EQ(event.PayloadSize(), 4u);
    EXPECT_EQ(event.Header()->Size, 52u);
}

// ---------------------------------------------------------------- the system's table

// Wine 8's advapi32 lacks two of the eighteen: the binding is then never
// complete, and the logger's tracing degrades to "no session".
TEST(EtwBinding, TableIsCompleteOnlyWithAllEighteenFunctions) {
    const EtwApi& api = GetEtwApi();
    HMODULE advapi = GetModuleHandleW(L"advapi32.dll");
    ASSERT_NE(advapi, nullptr);
    const char* names[] = {"StartTraceW",         "StopTraceW",           "EnableTrace",         "SetTraceCallback",
                           "GetTraceEnableFlags", "GetTraceLoggerHandle", "RegisterTraceGuidsW", "UnregisterTraceGuids",
                           "TraceEvent",          "ControlTraceW",        "CreateTraceInstanceId", "TraceEventInstance",
                           "OpenTraceW",          "CloseTrace",           "ProcessTrace",        "QueryAllTracesW",
                           "GetTraceEnableLevel", "FlushTraceW"};
    bool all = true;
    // The expected answer is worked out from the advapi32 actually loaded, so the test holds both
    // where all the functions exist and where some are missing.
    for (const char* name : names) all &= GetProcAddress(advapi, name) != nullptr;
    EXPECT_EQ(api.ok, all ? 1 : 0);
    if (!all) {
        // An incomplete binding exposes nothing, not even the functions that were found, so
        // callers cannot work with half a table.
        EXPECT_EQ(api.module, nullptr);
        EXPECT_EQ(api.pTraceEvent, nullptr);
        EXPECT_EQ(api.pRegisterTraceGuidsW, nullptr);
    }
}

TEST(EtwBinding, LoggerProviderHasItsGuidAndLinesStillLog) {
    EtwProvider* provider = vorello::GetEtwProvider();
    ASSERT_NE(provider, nullptr);
    wchar_t text[64] = {};
    StringFromGUID2(provider->ControlGuid(), text, 64);
    EXPECT_STREQ(text, L"{DA899DAE-9A54-43FC-A7C9-B5E1ED87B020}");
    EXPECT_TRUE(IsEqualGUID(provider->ControlGuid(), provider->EventGuid()));
    // A second call returns the same object, so the logger's callers share one provider and its
    // session list.
    EXPECT_EQ(vorello::GetEtwProvider(), provider);
    if (!GetEtwApi().ok) {
        EXPECT_EQ(provider->IsRegistered(), 0);
        EXPECT_EQ(vorello::SendEtwLogLine(L"a line nobody traces"), 0);
    }
    // Nothing is asserted about this line; the test passes when logging it returns normally,
    // whether or not tracing is available.
    vorello::WriteLog(1, 2, L"a line while tracing is off");
}
