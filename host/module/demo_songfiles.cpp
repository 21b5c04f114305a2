// Demo step of song types and files, text helpers and path checks: a song's
// numbers in the catalogue's terms, its file names by level, a capacity and
// a day record, and a path check that runs out of time.
#include <windows.h>

#include <cstdio>

#include "dayrecord.h"
#include "filepathtimeout.h"
#include "songtypes.h"
#include "textformat.h"

// Prints conversions of song types, levels, file names and capacities, then tries a day record and
// a path check with two time-outs. Three results count as failures: client type 2 must become 3, a
// task recorded today must not be allowed again, and the 2000 ms check must find the folder in
// time. The rest is only shown.
extern "C" __declspec(dllexport) int __cdecl vorello_demo_songfiles(int, wchar_t**) {
    int failures = 0;
    std::printf("song types: client type 2 is catalogue type %d (and back: client %d); level 4 is catalogue level %d\n",
                vorello::ClientSongType2ServerSongType(2), vorello::ServerSongType2ClientSongType(3),
                vorello::ClientSongLevel2ServerSongLevel(4));
    const int levels[] = {1, 3, 4, 6, 13, 16};
    for (int level : levels) {
        CString name, url;
        vorello::GetSongFileName(L"0012345678", level, 1, &name, &url, 0, L"", L"", L"hires");
        std::printf("song files: level %2d -> %ls (%s), %ls\n", level, name.GetString(),
                    vorello::IsLossLessUrl(name) ? "lossless" : "lossy", url.GetString());
    }
    if (vorello::ClientSongType2ServerSongType(2) != 3) ++failures;

    // 734003200 is 700 * 1024 * 1024. The ULL suffix on the other size is needed, since a 32-bit 5
    // cannot be shifted by 40.
    std::printf("capacity: %ls, %ls; HTML \"%ls\"\n", vorello::GetCapacityString(734003200ULL).GetString(),
                vorello::GetCapacityString(5ULL << 40).GetString(),
                vorello::Html2String(L"Tom&nbsp;&amp;&nbsp;Jerry &lt;live&gt;").GetString());
    // Must come before IsCircleOK with the same key, as the expected 0 rests on this record.
    vorello::SaveDay(L"demo_daily_task");
    int again = vorello::IsCircleOK(1, L"demo_daily_task");
    std::printf("day record: the daily task was done today; may it run again today? %d\n", again);
    if (again != 0) ++failures;

    int timedOut = -1;
    // The unsigned difference from this start stays right even if the tick counter wraps in
    // between.
    DWORD start = GetTickCount();
    int exists = vorello::PathFileExistsTimeOut(timedOut, L"C:\\windows", 0);
    std::printf("path check: C:\\windows with a 0 ms time-out gave %d, timed out %d, after %lu ms\n", exists, timedOut,
                GetTickCount() - start);
    // Set back to -1 so that a value left over from the first call cannot pass for an answer of
    // the second.
    timedOut = -1;
    exists = vorello::PathFileExistsTimeOut(timedOut, L"C:\\windows", 2000);
    std::printf("path check: C:\\windows with a 2000 ms time-out gave %d, timed out %d\n", exists, timedOut);
    if (exists != 1 || timedOut != 0) ++failures;
    return failures;
}
