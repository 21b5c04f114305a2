// Milliseconds between file times as the profiling counts them: under an
// hour, an hour or more, and a span that runs backwards.
#include <gtest/gtest.h>
#include <windows.h>

#include "filetimedistance.h"

namespace {

const unsigned long long kMs = 10000ULL;  // 100-ns units
const unsigned long long kHour = 3600ULL * 1000 * kMs;
const unsigned long long kStart = 134100000000000000ULL;  // a day in 2025

FILETIME At(unsigned long long units) {
    FILETIME t;
    t.dwLowDateTime = static_cast<DWORD>(units);
    t.dwHighDateTime = static_cast<DWORD>(units >> 32);
    return t;
}

TEST(FileTimeDistance, CountsMillisecondsBelowAnHourAndMarksTheRest) {
    const unsigned long kTooLong = static_cast<unsigned long>(-2);
    const struct {
        unsigned long long span;
        unsigned long expected;
    } cases[] = {
        {0, 0},
        {kMs - 1, 0},  // below a millisecond
        {1500 * kMs, 1500},
        {(61 * 1000 + 7) * kMs, 61007},
        {kHour - kMs, 3599999},
        {kHour, kTooLong},
        {25 * kHour + kMs, kTooLong},        // not the next day's first hour
        {31 * 24 * kHour + kMs, kTooLong},   // nor the next month's
        {365 * 24 * kHour + kMs, kTooLong},  // nor the next year's
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, vorello::FileTimeDistanceForProf(At(kStart), At(kStart + c.span))) << c.span;
}

TEST(FileTimeDistance, ASpanThatRunsBackwardsFails) {
    EXPECT_EQ(static_cast<unsigned long>(-1), vorello::FileTimeDistanceForProf(At(kStart + kMs), At(kStart)));
}

}  // namespace
