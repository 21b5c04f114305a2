/*
 * Keeps a "last done" day per config key and tells whether a given number of days has passed
 * since. SaveDay writes today's UTC date as text under the key; IsCircleOK reads it back through
 * ParseConfigDay and compares it with the current UTC date. Both take the day from UtcToday, so
 * the day changes at midnight UTC whatever the local time zone.
 */
#include "dayrecord.h"

#include "configinfo.h"
#include "loger.h"
#include "misc.h"

namespace {

const wchar_t kDomain[] = L"DOMAIN_GLOBAL";

bool UtcToday(SYSTEMTIME& today) {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return FileTimeToSystemTime(&now, &today) != 0;
}

}  // namespace

namespace vorello {

// Splits at the first two dashes and accepts unpadded numbers, as SaveDay writes them. "2024-5-7"
// has dashes at 4 and 6, giving Left(4) = 2024, Mid(5, 1) = 5 and Mid(7) = 7. Only these three
// fields are set, so wDayOfWeek keeps the caller's value; text that is not a number becomes 0.
HRESULT ParseConfigDay(CString day, SYSTEMTIME& time) {
    int first = day.Find(L'-');
    if (first < 0) {
        WriteLog(1, 4, L"ParseConfigDay(), nFind1 failed, strYearMonDay = %s", day.GetString());
        return E_FAIL;
    }
    int second = day.Find(L'-', first + 1);
    if (second < 0) {
        WriteLog(1, 4, L"ParseConfigDay(), nFind2 failed, strYearMonDay = %s", day.GetString());
        return E_FAIL;
    }
    time.wYear = static_cast<WORD>(_wtoi(day.Left(first)));
    time.wMonth = static_cast<WORD>(_wtoi(day.Mid(first + 1, second - first - 1)));
    time.wDay = static_cast<WORD>(_wtoi(day.Mid(second + 1)));
    return S_OK;
}

HRESULT SaveDay(CString key) {
    IConfigInfo* pConfigInfo = GetSharedInstance_ConfigInfo();
    if (!ZVP_CHECK(pConfigInfo)) return E_FAIL;
    SYSTEMTIME today;
    if (!UtcToday(today)) {
        WriteLog(1, 4, L"SaveDay(), FileTimeToSystemTime failed, err = %d", static_cast<int>(GetLastError()));
        return E_FAIL;
    }
    CString text;
    text.Format(L"%d-%d-%d", today.wYear, today.wMonth, today.wDay);
    WriteLog(1, 2, L"SaveDay(), strConfigKey = %s", key.GetString());
    WriteLog(1, 2, L"SaveDay(), %d-%d-%d", today.wYear, today.wMonth, today.wDay);
    pConfigInfo->SetString(kDomain, key.GetString(), text.GetString());
    return S_OK;
}

// Returns 0 while the stored day is recent and 1 when the work is due, which includes a missing or
// unparsable record. With days = 3 and 2024-5-10 stored, the 12th gives 2 < 3 and so 0; the 13th
// gives 1.
int IsCircleOK(int days, const CString& key) {
    IConfigInfo* pConfigInfo = GetSharedInstance_ConfigInfo();
    if (!ZVP_CHECK(pConfigInfo)) return 1;
    wchar_t* stored = nullptr;
    if (!pConfigInfo->GetString(kDomain, key.GetString(), &stored) || !stored) {
        WriteLog(1, 4, L"IsCircleOK(), key not exist, key = %s", key.GetString());
        return 1;
    }
    CString text(stored);
    // text holds its own copy by now, so the store's buffer can go back before any of the returns
    // below.
    pConfigInfo->FreeString(stored);
    SYSTEMTIME last = {};
    if (FAILED(ParseConfigDay(text, last))) return 1;
    WriteLog(1, 2,
             L"IsCircleOK(), strKey = %s, stLastCleanSysTime.wYear = %d, stLastCleanSysTime.wMonth = %d, "
             L"stLastCleanSysTime.wDay = %d",
             key.GetString(), last.wYear, last.wMonth, last.wDay);
    SYSTEMTIME now;
    if (!UtcToday(now)) {
        WriteLog(1, 4, L"IsCircleOK(), FileTimeToSystemTime failed, err = %d", static_cast<int>(GetLastError()));
        return E_FAIL;
    }
    WriteLog(1, 2, L"IsCircleOK(), stCurSysTime.wYear = %d, stCurSysTime.wMonth = %d, stCurSysTime.wDay = %d",
             now.wYear, now.wMonth, now.wDay);
    if (now.wYear == last.wYear && now.wMonth == last.wMonth && now.wDay >= last.wDay &&
        now.wDay - last.wDay < days)
        return 0;
    return 1;
}

// Reads wDayOfWeek alone (0 is Sunday, 6 Saturday), so the caller must have that field filled in.
int IsWeekendOrHoliday(SYSTEMTIME& time) { return time.wDayOfWeek == 0 || time.wDayOfWeek == 6 ? 1 : 0; }

}  // namespace vorello
