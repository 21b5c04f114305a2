// Performance points: the client marks the beginning and end of numbered
// phases; each end records the time since the process was created and the
// working set, reports the point to the main module and writes start and
// stop events of a manifest trace provider.
//
// PerfPointData holds std::wstring members, so GetPointData can be read only
// by a host built with the same compiler and C++ library as this DLL
// (mingw-w64 GCC, libstdc++); other hosts use PerfPointBegin/PerfPointEnd only.
#pragma once
#include "vcexport.h"
#include "eventprovider.h"
#include "zvplock.h"

#include <map>
#include <string>

struct PerfPointData {
    std::wstring text1;
    std::wstring text2;
    unsigned long reserved = 0;
    unsigned long elapsedMs = 0;      // since the process was created
    unsigned long workingSetMiB = 0;  // truncated
};

struct PerfPoint {
    int state = 0;  // 0 not begun, 1 begun, 2 ended
    int reserved = -1;
    PerfPointData begin;
    PerfPointData end;
};

class VC_API PerfPointMgr {
public:
    static PerfPointMgr& Instance();

    int Begin(int id, const char* text1, const char* text2);
    int End(int id, const char* text1, const char* text2);
    int GetPointData(int id, int* state, PerfPointData* begin, PerfPointData* end);

    // The provider {B97B3135-A545-43B0-A285-EA7310BA9D63}.
    static const GUID& ProviderGuid();
    // The start or stop event of a point; false for ids that have none.
    static bool EventOf(int id, bool start, EVENT_DESCRIPTOR& out);
    // -1 when nothing was written (old system, no session, no event for id).
    int WritePerfPointEvent(bool start, int id);
    // For tests: the trace functions to register with, before the first event.
    void UseEventApi(const EventApi* api);

private:
    PerfPointMgr();
    void FillPerfPointData(const char* text1, const char* text2, PerfPointData& data);

    CZVPCritSec m_lock;
    std::map<int, PerfPoint> m_points;
    const EventApi* m_api;
    ManifestProvider* m_provider;
};

// The client's exports; the fourth argument is ignored. 0 on success, -1 for
// a point that already ended (or, for the end and the data, an unknown one).
VC_CAPI int __cdecl PerfPointBegin(int id, const char* text1, const char* text2, int reserved);
VC_CAPI int __cdecl PerfPointEnd(int id, const char* text1, const char* text2, int reserved);
VC_CAPI int __cdecl GetPointData(int id, int* state, PerfPointData* begin, PerfPointData* end);
