// Milliseconds between two file times as the launch profiling and the
// performance points count them, shared with CUtil::DiffFileTimeForProf.
#pragma once
#include "vcexport.h"

#include <windows.h>

namespace vorello {

// to - from in milliseconds while it is under an hour; (unsigned long)-2 for
// an hour or more, (unsigned long)-1 when to is before from.
VC_API unsigned long FileTimeDistanceForProf(const FILETIME& from, const FILETIME& to);

// to - from as calendar fields counted from 1601-01-01; false when it does
// not convert (to before from).
VC_API bool FileTimeSpanFields(const FILETIME& from, const FILETIME& to, SYSTEMTIME& span);

}  // namespace vorello
