// Performance points through the undecorated exports, their report to the
// main module (the stand-in Vorello.dll beside the tests) and their trace
// events, written through a table of trace functions the test supplies.
#include <gtest/gtest.h>
#include <windows.h>

#include <vector>

#include <atlcomcli.h>

#include "commoninterface.h"
#include "loglines.h"
#include "perfpoint.h"
#include "standinmodule.h"

namespace {

// GetProcAddress returns an untyped pointer, so these signatures and the calling convention must
// match the exports exactly; the compiler can't check them.
typedef int(__cdecl* PointCall)(int, const char*, const char*, int);
typedef int(__cdecl* DataCall)(int, int*, PerfPointData*, PerfPointData*);

struct Exports {
    PointCall begin = nullptr, end = nullptr;
    DataCall data = nullptr;
    // GetModuleHandleW finds only a library that is already loaded and takes no reference on it. A
    // missing export leaves its pointer null.
    Exports() {
        HMODULE library = GetModuleHandleW(L"VorelloCommon.dll");
        begin = reinterpret_cast<PointCall>(GetProcAddress(library, "PerfPointBegin"));
        end = reinterpret_cast<PointCall>(GetProcAddress(library, "PerfPointEnd"));
        data = reinterpret_cast<DataCall>(GetProcAddress(library, "GetPointData"));
    }
};

// A trace layer that records what the library registers and writes.
struct FakeTrace {
    // Everything is static because the trace functions are plain function pointers and get no
    // pointer to a test object.
    static PENABLECALLBACK callback;
    static PVOID context;
    static std::vector<EVENT_DESCRIPTOR> written;
    static GUID registered;
    static ULONG __stdcall Register(LPCGUID guid, PENABLECALLBACK cb, PVOID ctx, PREGHANDLE handle) {
        registered = *guid;
        callback = cb;
        context = ctx;
        *handle = 77;
        return ERROR_SUCCESS;
    }
    static ULONG __stdcall Write(REGHANDLE handle, PCEVENT_DESCRIPTOR d, ULONG count, PEVENT_DATA_DESCRIPTOR data) {
        // Only an event that carries the handle given out by Register and no payload is kept.
        // Others still report success, so a wrong handle shows up as a missing entry in written.
        if (handle == 77 && count == 0 && data == nullptr) written.push_back(*d);
        return ERROR_SUCCESS;
    }
    static ULONG __stdcall Unregister(REGHANDLE) { return ERROR_SUCCESS; }
    // Plays the part of a trace session switching the provider on or off. Valid only after
    // Register has stored the callback.
    static void Enable(ULONG on) { callback(&registered, on, 4, 0, 0, nullptr, context); }
};
PENABLECALLBACK FakeTrace::callback = nullptr;
PVOID FakeTrace::context = nullptr;
std::vector<EVENT_DESCRIPTOR> FakeTrace::written;
GUID FakeTrace::registered = {};

}  // namespace

TEST(PerfPoints, TheProviderAndTheEventTableAreTheClientsOwn) {
    GUID expected;
    ASSERT_EQ(S_OK, IIDFromString(L"{B97B3135-A545-43B0-A285-EA7310BA9D63}", &expected));
    EXPECT_TRUE(IsEqualGUID(expected, PerfPointMgr::ProviderGuid()));
    // The ids don't map in a straight line: 2 has no events, and 5 and 6 are crossed, with 5
    // owning 213 and 214 while 6 owns 211 and 212.
    struct Row {
        int id;
        USHORT start, stop, task;
    } rows[] = {{0, 201, 202, 1}, {1, 203, 204, 2}, {3, 207, 208, 4}, {4, 209, 210, 5}, {5, 213, 214, 7}, {6, 211, 212, 6}};
    for (const Row& row : rows) {
        for (bool start : {true, false}) {
            EVENT_DESCRIPTOR d;
            // Must stop the test on failure, because the fields of d would otherwise be read
            // uninitialised.
            ASSERT_TRUE(PerfPointMgr::EventOf(row.id, start, d)) << row.id;
            EXPECT_EQ(start ? row.start : row.stop, d.Id) << row.id;
            EXPECT_EQ(start ? 1 : 2, d.Opcode) << row.id;
            EXPECT_EQ(row.task, d.Task) << row.id;
            EXPECT_EQ(0, d.Version);
            EXPECT_EQ(9, d.Channel);
            EXPECT_EQ(4, d.Level);
            EXPECT_EQ(0x8000000000000000ULL, d.Keyword);
        }
    }
    EVENT_DESCRIPTOR d;
    // The gap in the table, then one past its end, then a negative id: all are refused.
    EXPECT_FALSE(PerfPointMgr::EventOf(2, true, d));
    EXPECT_FALSE(PerfPointMgr::EventOf(7, false, d));
    EXPECT_FALSE(PerfPointMgr::EventOf(-1, true, d));
}

TEST(PerfPoints, EventsGoOutOnlyWhileASessionEnabledTheProvider) {
    EventApi fake;
    fake.pEventRegister = &FakeTrace::Register;
    fake.pEventWrite = &FakeTrace::Write;
    fake.pEventUnregister = &FakeTrace::Unregister;
    PerfPointMgr::Instance().UseEventApi(&fake);
    Exports x;
    FakeTrace::written.clear();
    ASSERT_EQ(0, x.begin(0, "startup", "", 0));  // registers; nobody listens yet
    ASSERT_NE(nullptr, FakeTrace::callback);
    EXPECT_TRUE(IsEqualGUID(PerfPointMgr::ProviderGuid(), FakeTrace::registered));
    EXPECT_TRUE(FakeTrace::written.empty());
    FakeTrace::Enable(1);
    ASSERT_EQ(0, x.end(0, "startup", "", 0));
    // A point without events still succeeds; it just writes nothing.
    ASSERT_EQ(0, x.begin(2, "no event", "", 0));
    ASSERT_EQ(0, x.begin(5, "five", "", 0));
    FakeTrace::Enable(0);
    ASSERT_EQ(0, x.end(5, "five", "", 0));
    // Of the five calls only two leave an event: the end of 0 and the begin of 5. The begin of 0
    // came before the session, 2 has no event, and the end of 5 came after it.
    ASSERT_EQ(2u, FakeTrace::written.size());
    EXPECT_EQ(202, FakeTrace::written[0].Id);
    EXPECT_EQ(213, FakeTrace::written[1].Id);
    // The manager is shared by the whole process, while the table is a local of this test.
    PerfPointMgr::Instance().UseEventApi(nullptr);
}

TEST(PerfPoints, BeginEndAndDataFollowTheResultsTheClientExpects) {
    LogLines log;
    Exports x;
    ASSERT_NE(nullptr, x.begin);
    ASSERT_NE(nullptr, x.end);
    ASSERT_NE(nullptr, x.data);
    EXPECT_EQ(-1, x.end(40, "a", "b", 0));
    EXPECT_TRUE(log.Has(L"PerfPointMgr::PerfPointEnd(): PerfPointId 40 is not exist!!")) << log.All();
    EXPECT_EQ(-1, x.data(41, nullptr, nullptr, nullptr));
    EXPECT_TRUE(log.Has(L"PerfPointMgr::GetPointData(): PerfPointId 41 is not exist!!")) << log.All();

    // Points live as long as the process and a finished one can't be begun again, so the tests in
    // this file don't share ids.
    ASSERT_EQ(0, x.begin(42, "first", "text", 0));
    // A value the call never reports, so that reading 1 afterwards proves it was written.
    int state = -5;
    PerfPointData begin, end;
    ASSERT_EQ(0, x.data(42, &state, &begin, &end));
    // The state is 1 once a point has begun and 2 once it has ended. Until then the end sample
    // stays at its empty defaults.
    EXPECT_EQ(1, state);
    EXPECT_EQ(L"first", begin.text1);
    EXPECT_EQ(L"text", begin.text2);
    EXPECT_EQ(0u, begin.reserved);
    EXPECT_GT(begin.workingSetMiB, 0u);
    EXPECT_LT(begin.elapsedMs, 3600u * 1000u);
    EXPECT_TRUE(end.text1.empty());
    EXPECT_EQ(0u, end.elapsedMs);

    // A second begin keeps the first sample.
    ASSERT_EQ(0, x.begin(42, "second", "", 0));
    ASSERT_EQ(0, x.data(42, nullptr, &begin, nullptr));  // null outs are skipped
    EXPECT_EQ(L"first", begin.text1);

    ASSERT_EQ(0, x.end(42, "done", "", 0));
    ASSERT_EQ(0, x.data(42, &state, &begin, &end));
    EXPECT_EQ(2, state);
    EXPECT_EQ(L"done", end.text1);
    // Equality is allowed, since both samples can fall within the same clock tick.
    EXPECT_GE(end.elapsedMs, begin.elapsedMs);
    // Ended is final: both a second end and a new begin are refused, and each logs its own line.
    EXPECT_EQ(-1, x.end(42, "again", "", 0));
    EXPECT_EQ(-1, x.begin(42, "again", "", 0));
    EXPECT_TRUE(log.Has(L"PerfPointMgr::PerfPointBegin(): PerfPointId 42 has deal!!")) << log.All();
    EXPECT_TRUE(log.Has(L"PerfPointMgr::PerfPointEnd(): PerfPointId 42 has deal!!")) << log.All();
}

TEST(PerfPoints, AFinishedPointIsReportedToTheMainModule) {
    LogLines log;
    CComPtr<IZVLPReport> report;
    ASSERT_EQ(S_OK, GetIZVLPReport(&report)) << log.All();
    Exports x;
    ASSERT_EQ(0, x.begin(43, "", "", 0));
    ASSERT_EQ(0, x.end(43, "", "", 0));  // loads the main module on first use
    // Looked up only now, because the end of point 43 is what makes sure the main module is
    // loaded.
    auto reports = vctest::StandinExport<long(__cdecl*)()>("StandinPerfPointReports");
    auto last = vctest::StandinExport<long(__cdecl*)()>("StandinLastPerfPoint");
    ASSERT_NE(nullptr, reports);
    ASSERT_NE(nullptr, last);
    // Taken as a baseline after point 43, so reports from earlier points, in this test or others,
    // don't disturb the difference of one.
    long before = reports();
    ASSERT_EQ(0, x.begin(44, "", "", 0));
    ASSERT_EQ(0, x.end(44, "", "", 0));
    EXPECT_EQ(before + 1, reports());
    EXPECT_EQ(44, last());
}
