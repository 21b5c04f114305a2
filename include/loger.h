// Logging front end of the library.
#pragma once
#include "vcexport.h"

namespace vorello {

// Writes one log line. file flag 1: log file and memory ring; 0: ring only.
// Levels 1, 2, 4, 8 print as D, I, E, C. The format follows the system run
// time's wide printf rules: %s takes a wide string.
VC_API void WriteLog(int bFile, unsigned long level, const wchar_t* format, ...);

// Writes the library's assertion line for a failed precondition:
// "Assert failed!! File:<file>, line:<line>, operation:<expression>" at level 4.
VC_API void ReportAssert(const char* file, int line, const wchar_t* expression);

}  // namespace vorello

// True when expr holds; otherwise writes the assertion line (with this file,
// line and the expression's text) and gives false. Use as
//   if (!ZVP_CHECK(p != nullptr)) return FALSE;
#define ZVP_CHECK(expr) \
    ((expr) ? true : (::vorello::ReportAssert(__FILE__, __LINE__, L"" #expr), false))
