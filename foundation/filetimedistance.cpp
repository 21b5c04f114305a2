#include "filetimedistance.h"

namespace vorello {

unsigned long FileTimeDistanceForProf(const FILETIME& from, const FILETIME& to) {
    ULARGE_INTEGER a, b;
    a.LowPart = from.dwLowDateTime;
    a.HighPart = from.dwHighDateTime;
    b.LowPart = to.dwLowDateTime;
    b.HighPart = to.dwHighDateTime;
    ULARGE_INTEGER span;
    span.QuadPart = b.QuadPart - a.QuadPart;
    // The span read as a date after 1601-01-01: under an hour it is that
    // day's first hour.
    FILETIME asTime;
    asTime.dwLowDateTime = span.LowPart;
    asTime.dwHighDateTime = span.HighPart;
    SYSTEMTIME t;
    if (!FileTimeToSystemTime(&asTime, &t)) return static_cast<unsigned long>(-1);
    if (t.wYear != 1601 || t.wMonth != 1 || t.wDay != 1 || t.wHour != 0) return static_cast<unsigned long>(-2);
    return (t.wMinute * 60UL + t.wSecond) * 1000UL + t.wMilliseconds;
}

}  // namespace vorello
