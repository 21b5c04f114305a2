// Song-title cleaning (web-site names and addresses that download sites put
// into titles) and the short display texts of bit rates, speeds, sizes and
// durations. No state, no locks, no log lines.
#pragma once
#include "vcexport.h"

#include <atlstr.h>

namespace vorello {

// Keeps the words of a title that carries a site name or address: 1 and the
// title replaced, or 0 and the title left.
VC_API int ReplaceDomain(CString& title);
// Run fixed sample titles through the cleaners; no visible effect.
VC_API void TestReplaceDomain();
VC_API void TestGuessAuthorName();
VC_API void TestGuessAuthorNameWithSep();
// Author guessing is not offered: both answer 0 and leave author alone.
VC_API int GuessAuthorName(const CString& title, CString& author);
VC_API int GuessAuthorNameWithSep(const CString& title, const CString& separators, CString& author);

VC_API CString FormatBitRate(long kbps);
VC_API CString FormatSpeed(long bytesPerSecond);
// Units of 1024; decimals 1 or 2 (anything else: an empty text above 1023).
VC_API CString FormatSize(__int64 bytes, int decimals);
VC_API CString FormatMegaSize(long bytes);
VC_API CString FormatDuration(long seconds);

}  // namespace vorello
