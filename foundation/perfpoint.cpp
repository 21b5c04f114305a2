/*
 * Samples the process at the beginning and end of numbered points and writes a matching ETW event
 * for each. Begin and End build their sample outside the lock, store it in m_points under the lock
 * and then write the event; End also reports the point to the main module. A point goes from
 * absent to state 1 to state 2 and is never erased, so an id can be measured once per process. The
 * exported functions at the end forward to the one instance.
 */
#include "perfpoint.h"

#include <windows.h>
#include <psapi.h>

#include "filetimedistance.h"
#include "foundation/upcalls.h"
#include "loger.h"

namespace {

const GUID kPerfProvider = {0xB97B3135, 0xA545, 0x43B0, {0xA2, 0x85, 0xEA, 0x73, 0x10, 0xBA, 0x9D, 0x63}};

struct PointEvents {
    int id;
    USHORT start, stop;
    USHORT task;
};
const PointEvents kEvents[] = {
    {0, 201, 202, 1}, {1, 203, 204, 2}, {3, 207, 208, 4}, {4, 209, 210, 5}, {5, 213, 214, 7}, {6, 211, 212, 6},
};

}  // namespace

PerfPointMgr::PerfPointMgr() : m_api(nullptr), m_provider(nullptr) {}

PerfPointMgr& PerfPointMgr::Instance() {
    // Kept until the process ends: the client may mark points during unload.
    static PerfPointMgr* instance = new PerfPointMgr();
    return *instance;
}

const GUID& PerfPointMgr::ProviderGuid() { return kPerfProvider; }

// Fills the descriptor from the table row for the id. Point 1 gives event 203 at the start and 204
// at the stop, both under task 2; an id without a row, such as 2, returns false and leaves out
// untouched.
bool PerfPointMgr::EventOf(int id, bool start, EVENT_DESCRIPTOR& out) {
    for (const PointEvents& e : kEvents) {
        if (e.id != id) continue;
        out = EVENT_DESCRIPTOR{};
        out.Id = start ? e.start : e.stop;
        out.Version = 0;
        out.Channel = 9;
        out.Level = 4;
        out.Opcode = start ? 1 : 2;
        out.Task = e.task;
        out.Keyword = 0x8000000000000000ULL;
        return true;
    }
    return false;
}

void PerfPointMgr::UseEventApi(const EventApi* api) {
    CZVPAutoLock lock(&m_lock);
    // Has no effect once the provider exists, because the provider is handed m_api at
    // construction; call it before the first event is written.
    if (!m_provider) m_api = api;
}

int PerfPointMgr::WritePerfPointEvent(bool start, int id) {
    if (!vorello::upcall::OsVersionAtLeast(6, 0)) return -1;
    EVENT_DESCRIPTOR descriptor;
    ManifestProvider* provider = nullptr;
    {
        CZVPAutoLock lock(&m_lock);
        // Made on first use, even for an id without an event, and not replaced later, so the
        // pointer can be used after the lock is released.
        if (!m_provider) m_provider = new ManifestProvider(kPerfProvider, m_api);
        provider = m_provider;
    }
    if (!EventOf(id, start, descriptor)) return -1;
    return provider->Write(descriptor) ? 0 : -1;
}

void PerfPointMgr::FillPerfPointData(const char* text1, const char* text2, PerfPointData& data) {
    // Reset first, so a value whose query fails below keeps its default.
    data = PerfPointData{};
    const CString wide1 = vorello::upcall::WidenAnsi(text1), wide2 = vorello::upcall::WidenAnsi(text2);
    data.text1.assign(wide1.GetString(), static_cast<size_t>(wide1.GetLength()));
    data.text2.assign(wide2.GetString(), static_cast<size_t>(wide2.GetLength()));
    FILETIME creation = {}, exit = {}, kernel = {}, user = {};
    if (GetProcessTimes(GetCurrentProcess(), &creation, &exit, &kernel, &user)) {
        FILETIME now = {};
        GetSystemTimeAsFileTime(&now);
        data.elapsedMs = vorello::FileTimeDistanceForProf(creation, now);
    } else {
        vorello::WriteLog(1, 4, L"PerfPointMgr::FillPerfPointData(): GetProcessTimes failed, lErrCode = %d",
                          static_cast<int>(GetLastError()));
    }
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof(counters);
    // Dividing the bytes twice by 1024 rounds down: 157286399 bytes give 149.
    if (GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters)))
        data.workingSetMiB = static_cast<unsigned long>(counters.WorkingSetSize / 1024 / 1024);
    else
        vorello::WriteLog(1, 4, L"PerfPointMgr::FillPerfPointData(): GetProcessMemoryInfo failed, lErrCode = %d",
                          static_cast<int>(GetLastError()));
}

int PerfPointMgr::Begin(int id, const char* text1, const char* text2) {
    PerfPointData sample;
    {
        CZVPAutoLock lock(&m_lock);
        auto it = m_points.find(id);
        if (it != m_points.end() && it->second.state == 2) {
            vorello::WriteLog(1, 4, L"PerfPointMgr::PerfPointBegin(): PerfPointId %d has deal!!", id);
            return -1;
        }
    }
    FillPerfPointData(text1, text2, sample);
    {
        CZVPAutoLock lock(&m_lock);
        // Looked up again because the lock was free during sampling. The first Begin wins: a
        // repeat on a running point returns 0 and writes another event, but the original sample
        // stays.
        auto it = m_points.find(id);
        if (it == m_points.end()) {
            PerfPoint point;
            point.state = 1;
            point.begin = sample;
            m_points[id] = point;
        }
    }
    WritePerfPointEvent(true, id);
    return 0;
}

int PerfPointMgr::End(int id, const char* text1, const char* text2) {
    {
        CZVPAutoLock lock(&m_lock);
        auto it = m_points.find(id);
        if (it == m_points.end()) {
            vorello::WriteLog(1, 4, L"PerfPointMgr::PerfPointEnd(): PerfPointId %d is not exist!!", id);
            return -1;
        }
        if (it->second.state == 2) {
            vorello::WriteLog(1, 4, L"PerfPointMgr::PerfPointEnd(): PerfPointId %d has deal!!", id);
            return -1;
        }
    }
    PerfPointData sample;
    FillPerfPointData(text1, text2, sample);
    {
        CZVPAutoLock lock(&m_lock);
        PerfPoint& point = m_points[id];
        point.end = sample;
        point.state = 2;
    }
    // Sent after the sample is stored and the lock released, so a GetPointData call made in
    // response finds state 2.
    vorello::upcall::ReportPerfPointToMainModule(id);
    WritePerfPointEvent(false, id);
    return 0;
}

// Each output pointer may be null, and a return of -1 leaves the outputs untouched. While the
// state is 1, the end sample holds only defaults.
int PerfPointMgr::GetPointData(int id, int* state, PerfPointData* begin, PerfPointData* end) {
    CZVPAutoLock lock(&m_lock);
    auto it = m_points.find(id);
    if (it == m_points.end()) {
        vorello::WriteLog(1, 4, L"PerfPointMgr::GetPointData(): PerfPointId %d is not exist!!", id);
        return -1;
    }
    if (state) *state = it->second.state;
    if (begin) *begin = it->second.begin;
    if (end) *end = it->second.end;
    return 0;
}

int __cdecl PerfPointBegin(int id, const char* text1, const char* text2, int) {
    return PerfPointMgr::Instance().Begin(id, text1, text2);
}

int __cdecl PerfPointEnd(int id, const char* text1, const char* text2, int) {
    return PerfPointMgr::Instance().End(id, text1, text2);
}

int __cdecl GetPointData(int id, int* state, PerfPointData* begin, PerfPointData* end) {
    return PerfPointMgr::Instance().GetPointData(id, state, begin, end);
}
