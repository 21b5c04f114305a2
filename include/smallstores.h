// Three small stores of client state: per-day show counters (RecordDate),
// URLs whose roaming download failed, remembered for ten days (CRoamFail),
// and one process-wide map from text to a 32-bit value (CommonValueCache).
#pragma once
#include "vcexport.h"

#include <atlstr.h>

#include <map>
#include <string>

#include "zvplock.h"

// Counts how often something was shown on the current UTC day, in the main
// settings store ("DOMAIN_GLOBAL", keys <name>_YEAR, _MONTH, _DAY and
// _SHOW_COUNT). A count stored for another day is never carried into today.
class VC_API RecordDate {
public:
    explicit RecordDate(CStringW name);
    // The shows allowed per day (0 until set).
    void SetTimes(int times);
    // 1 when another show is allowed today.
    int IsHaveTimes();
    // Counts one show today.
    void AddTimes();

private:
    int m_nTimes;
    CStringW m_strName;
};

// URLs whose roaming download failed count as failed for ten days. The list
// lives in the store "RoamFailSong" (domain "0", key "0") as url=time pieces;
// a URL holding '&' or '=' is written escaped after a "%%" mark, so that it
// reads back whole, and plain pieces written before read as they always did.
// Not locked: use one instance from one thread at a time.
class VC_API CRoamFail {
public:
    // The process-wide instance, made on the first call.
    static CRoamFail* GetInstance();

    CRoamFail();
    int IsRoamFailedURL(CStringW url);
    // A URL already listed keeps its earlier time.
    void InsertFailedURL(CStringW url);

private:
    void LoadFailSongURL();
    void SaveFailSongUrl();

    int m_bLoaded;
    std::map<CStringW, CStringW> m_failed;  // url -> _time64 seconds as decimal text
};

// One process-wide map that the client fills and reads itself (and
// serialises itself); only the making of the instance is locked.
class VC_API CommonValueCache {
public:
    static CommonValueCache& GetInstance();

    std::map<std::wstring, long> m_mapValues;
    static CZVPCritSec s_csInstance;

private:
    static CommonValueCache* volatile s_pInstance;
};
