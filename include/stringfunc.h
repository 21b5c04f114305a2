// Splitting and joining of delimited texts shared by the client's modules.
// None clears its output first: each appends.
#pragma once
#include "vcexport.h"
#include "digitstring.h"

#include <atlstr.h>

#include <set>
#include <vector>

namespace vorello {

// Integer values of the comma-separated parts; 1 when numbers is not empty after.
VC_API int SplitCommaNumbers(CString text, std::vector<int>& numbers);
// Parts between separators; a trailing empty part is dropped.
VC_API int SplitString(CString text, std::vector<CString>& parts, const CString& separator);
// As SplitString, but the part after the last separator is kept even when empty.
VC_API int SplitString2(CString text, std::vector<CString>& parts, const CString& separator);
// As SplitString2; an empty text gives one empty part (and 0) without a log line.
VC_API int SplitString3(CString text, std::vector<CString>& parts, const CString& separator);
// Appends element + separator for each element in order.
VC_API void Set2String(const std::set<CString>& items, CString& text, CString separator);
// Inserts the parts between separators; text is left holding the last part.
VC_API void String2Set(CString& text, std::set<CString>& items, CString separator);
// Splits at "|" and assigns part i to output i, for the outputs that have one.
VC_API void ParseAllSize(CString text, CString& s0, CString& s1, CString& s2, CString& s3, CString& s4,
                         CString& s5, CString& s6, CString& s7, CString& s8, CString& s9, CString& s10,
                         CString& s11, CString& s12, CString& s13);

}  // namespace vorello
