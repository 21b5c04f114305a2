// Once-a-period tasks: the day a task was last done, kept in the settings
// store "ConfigInfo" (domain "DOMAIN_GLOBAL", text "year-month-day" without
// leading zeros). Dates are UTC dates.
#pragma once
#include "vcexport.h"

#include <windows.h>
#include <atlstr.h>

namespace vorello {

// Year, month and day of "y-m-d" into the time (other fields untouched).
VC_API HRESULT ParseConfigDay(CString day, SYSTEMTIME& time);
// Stores today's date under the key.
VC_API HRESULT SaveDay(CString key);
// 1 when the task of the key may run again: no record, a record of another
// month, or at least days days since the record.
VC_API int IsCircleOK(int days, const CString& key);
// 1 on Saturday and Sunday; no holiday calendar.
VC_API int IsWeekendOrHoliday(SYSTEMTIME& time);

}  // namespace vorello
