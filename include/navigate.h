// Opening web pages outside the client: in the user's default browser when
// one can be found and started, else in Internet Explorer started directly.
// Every URL opened this way carries fromtag=1. Only http and https URLs are
// opened; anything else (file:, registered protocol handlers, text with
// control characters) is refused with a log line.
#pragma once
#include "vcexport.h"

#include <atlstr.h>

namespace vorello {

// 1 when a browser was started, else 0.
VC_API int Navigate(const wchar_t* url);
VC_API int NavigateByIE(const wchar_t* url);
// Adds fromtag=1 and hands the result to Navigate, which adds it again.
VC_API int NavigateByLoginStatus(const wchar_t* url);
// The URL unchanged.
VC_API CString GetUrlByLoginStatus(const wchar_t* url);
// text in double quotes into out; 0 for a null text or one that already
// starts or ends with a quote.
VC_API int AddQuotes(const wchar_t* text, CString& out);

}  // namespace vorello
