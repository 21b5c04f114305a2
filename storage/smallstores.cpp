// Per-day show counters, failed roaming URLs and the process-wide value cache.
#include "smallstores.h"

#include <windows.h>

#include <ctime>

#include "configinfo.h"
#include "handles.h"
#include "loger.h"
#include "misc.h"
#include "splithlp.h"
#include "zvconvert.h"

namespace {

const wchar_t kGlobal[] = L"DOMAIN_GLOBAL";
const __int64 kRoamFailSeconds = 864000;  // ten days
// Marks a URL piece written escaped; no URL begins so.
const wchar_t kEscapedMark[] = L"%%";

IConfigInfo* MainStore() { return static_cast<IConfigInfo*>(vorello::GetSharedInstance("ConfigInfo")); }

// Today as UTC calendar fields.
bool Today(SYSTEMTIME& today) {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return FileTimeToSystemTime(&now, &today) != FALSE;
}

// A field that cannot be read counts as another day, so a name with no stored date starts afresh.
bool StoredDayIsToday(IConfigInfo* store, const CStringW& name, const SYSTEMTIME& today) {
    unsigned int year = 0, month = 0, day = 0;
    if (!store->GetUInt(kGlobal, name + L"_YEAR", &year)) return false;
    if (!store->GetUInt(kGlobal, name + L"_MONTH", &month)) return false;
    if (!store->GetUInt(kGlobal, name + L"_DAY", &day)) return false;
    return year == today.wYear && month == today.wMonth && day == today.wDay;
}

// An empty URL is marked too, which gives it the non-empty key "%%". A URL that itself begins with
// "%%" must be escaped, or UnescapeUrl would take its start for the mark.
bool NeedsEscape(const CStringW& url) {
    return url.IsEmpty() || url.Find(L'&') >= 0 || url.Find(L'=') >= 0 || url.Left(2) == kEscapedMark;
}

// The percent sign is escaped along with "&" and "=", so codes already in the URL survive: "a%26&"
// becomes "%%a%2526%26" and comes back as "a%26&". A URL that needs no escape is stored as it is.
CStringW EscapeUrl(const CStringW& url) {
    if (!NeedsEscape(url)) return url;
    CStringW out(kEscapedMark);
    for (int i = 0; i < url.GetLength(); ++i) {
        wchar_t c = url[i];
        if (c == L'%') out += L"%25";
        else if (c == L'&') out += L"%26";
        else if (c == L'=') out += L"%3D";
        else out += c;
    }
    return out;
}

CStringW UnescapeUrl(const CStringW& piece) {
    // Without the mark nothing is decoded, so a plain stored URL containing "%26" keeps it.
    if (piece.Left(2) != kEscapedMark) return piece;
    CStringW out;
    for (int i = 2; i < piece.GetLength(); ++i) {
        CStringW code = piece.Mid(i, 3);
        if (code == L"%25") out += L'%';
        else if (code == L"%26") out += L'&';
        else if (code.CompareNoCase(L"%3D") == 0) out += L'=';
        else {
            // A character that starts no known code is copied alone. Near the end Mid returns
            // fewer than three characters, which match no code and land here too.
            out += piece[i];
            continue;
        }
        // With the loop's own step this passes the three characters of the code.
        i += 2;
    }
    return out;
}

}  // namespace

// ---------------------------------------------------------------- RecordDate

RecordDate::RecordDate(CStringW name) : m_nTimes(0), m_strName(name) {}

void RecordDate::SetTimes(int times) { m_nTimes = times; }

// Tells whether today's count is still below the limit from SetTimes. With a limit of 3, counts 0,
// 1 and 2 give 1, and 3 gives 0. It does not count the showing; AddTimes does.
int RecordDate::IsHaveTimes() {
    IConfigInfo* store = MainStore();
    if (!store) return 0;
    SYSTEMTIME today;
    if (!Today(today)) {
        vorello::WriteLog(1, 4, L"RecordDate::IsHaveTimes, FileTimeToSystemTime failed, err = %d",
                          static_cast<int>(GetLastError()));
        return 0;
    }
    // The count is set back but the date is not written, so this repeats on each call until
    // AddTimes stores today's date.
    if (!StoredDayIsToday(store, m_strName, today)) store->SetInt(kGlobal, m_strName + L"_SHOW_COUNT", 0);
    // Starts below zero so that a count GetInt does not fill in answers 0 rather than passing for
    // "not shown yet".
    int count = -1;
    store->GetInt(kGlobal, m_strName + L"_SHOW_COUNT", &count);
    return count >= 0 && count < m_nTimes ? 1 : 0;
}

void RecordDate::AddTimes() {
    IConfigInfo* store = MainStore();
    if (!store) return;
    SYSTEMTIME today;
    bool haveToday = Today(today);
    // Kept at once, because the store calls below could overwrite the thread's last error before
    // it is logged.
    DWORD error = haveToday ? 0 : GetLastError();
    // A count stored for another day starts again from 0.
    int count = 0;
    // If the clock cannot be read, counting goes on from the stored value and the stored date is
    // left alone. Otherwise a 5 from yesterday is ignored and 1 is written.
    if (!haveToday || StoredDayIsToday(store, m_strName, today))
        store->GetInt(kGlobal, m_strName + L"_SHOW_COUNT", &count);
    store->SetInt(kGlobal, m_strName + L"_SHOW_COUNT", count + 1);
    if (!haveToday) {
        vorello::WriteLog(1, 4, L"RecordDate::AddTimes, FileTimeToSystemTime failed, err = %d", static_cast<int>(error));
        return;
    }
    // The stored date ties the count to today; without it the next call would take the count for
    // an old one and start again.
    store->SetUInt(kGlobal, m_strName + L"_YEAR", today.wYear);
    store->SetUInt(kGlobal, m_strName + L"_MONTH", today.wMonth);
    store->SetUInt(kGlobal, m_strName + L"_DAY", today.wDay);
}

// ---------------------------------------------------------------- CRoamFail

CRoamFail::CRoamFail() : m_bLoaded(0) {}

CRoamFail* CRoamFail::GetInstance() {
    // Lives until the process ends.
    static CRoamFail* s_instance = new CRoamFail;
    return s_instance;
}

void CRoamFail::LoadFailSongURL() {
    if (m_bLoaded) return;
    // Set before reading, so an absent store or empty list is not asked for again; the map in
    // memory is what counts from here on.
    m_bLoaded = 1;
    m_failed.clear();
    CStringW text;
    // The stored list stays in the store until a save replaces it.
    if (IConfigInfo* store = static_cast<IConfigInfo*>(vorello::GetSharedInstance("RoamFailSong"))) {
        vorello::unique_cotaskmem_string stored;
        if (store->GetString(L"0", L"0", stored.put()) && stored) text = stored.get();
    }
    SplitPropertyMap pieces;
    CSplitHLP::String2Map(text, &pieces);
    for (const auto& piece : pieces) m_failed[UnescapeUrl(piece.first)] = piece.second;
}

// Writes the whole map, replacing the stored list, with the keys escaped so that LoadFailSongURL
// gets the same URLs back.
void CRoamFail::SaveFailSongUrl() {
    SplitPropertyMap pieces;
    for (const auto& entry : m_failed) pieces[EscapeUrl(entry.first)] = entry.second;
    CStringW text;
    CSplitHLP::Map2String(pieces, text);
    if (IConfigInfo* store = static_cast<IConfigInfo*>(vorello::GetSharedInstance("RoamFailSong"))) {
        store->SetString(L"0", L"0", text);
        store->Save();
    }
}

int CRoamFail::IsRoamFailedURL(CStringW url) {
    LoadFailSongURL();
    auto found = m_failed.find(url);
    if (found == m_failed.end()) return 0;
    __int64 elapsed = _time64(nullptr) - ZV::t2i64(found->second);
    // An entry of exactly 864000 seconds still counts as failed; at 864001 it is erased and the
    // list saved. A negative age, after the clock was set back, also counts as failed.
    if (elapsed < 0 || elapsed <= kRoamFailSeconds) return 1;
    m_failed.erase(found);
    SaveFailSongUrl();
    return 0;
}

void CRoamFail::InsertFailedURL(CStringW url) {
    LoadFailSongURL();
    // insert leaves an existing entry alone, so a URL that fails again keeps its first time, and
    // the ten days run from there.
    m_failed.insert(std::make_pair(url, ZV::i642t(_time64(nullptr))));
    SaveFailSongUrl();
}

// ---------------------------------------------------------------- CommonValueCache

CZVPCritSec CommonValueCache::s_csInstance;
CommonValueCache* volatile CommonValueCache::s_pInstance = nullptr;

// The first test avoids the lock once the object exists. The barrier after reading the pointer
// keeps reads of the object from running ahead of it.
CommonValueCache& CommonValueCache::GetInstance() {
    CommonValueCache* instance = s_pInstance;
    MemoryBarrier();
    if (instance) return *instance;
    CZVPAutoLock<CZVPCritSec> guard(&s_csInstance);
    // Asked again under the lock, since another thread may have made the object while this one
    // waited.
    if (!s_pInstance) {
        instance = new CommonValueCache;  // lives until the process ends
        // Made whole before another thread can see the pointer.
        MemoryBarrier();
        s_pInstance = instance;
    }
    return *s_pInstance;
}
