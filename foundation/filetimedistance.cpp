/*
 * Measures the time between two file times, as calendar fields counted from 1601-01-01 or as
 * milliseconds.
 */
#include "filetimedistance.h"

namespace vorello {

bool FileTimeSpanFields(const FILETIME& from, const FILETIME& to, SYSTEMTIME& span) {
    ULARGE_INTEGER a, b;
    a.LowPart = from.dwLowDateTime;
    a.HighPart = from.dwHighDateTime;
    b.LowPart = to.dwLowDateTime;
    b.HighPart = to.dwHighDateTime;
    ULARGE_INTEGER diff;
    diff.QuadPart = b.QuadPart - a.QuadPart;
    FILETIME asTime;
    asTime.dwLowDateTime = diff.LowPart;
    asTime.dwHighDateTime = diff.HighPart;
    return FileTimeToSystemTime(&asTime, &span) != FALSE;
}

// A span of 2 min 3.045 s gives (2 * 60 + 3) * 1000 + 45 = 123045. An hour or more gives -2; a
// from slightly later than to wraps to a huge difference that cannot be converted, giving -1.
unsigned long FileTimeDistanceForProf(const FILETIME& from, const FILETIME& to) {
    // Under an hour the span is the first hour of 1601-01-01.
    SYSTEMTIME t;
    if (!FileTimeSpanFields(from, to, t)) return static_cast<unsigned long>(-1);
    if (t.wYear != 1601 || t.wMonth != 1 || t.wDay != 1 || t.wHour != 0) return static_cast<unsigned long>(-2);
    return (t.wMinute * 60UL + t.wSecond) * 1000UL + t.wMilliseconds;
}

}  // namespace vorello
