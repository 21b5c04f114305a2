// Text, JSON and day-record functions shared by the client's modules.
#include <gtest/gtest.h>
#include <windows.h>

#include <json/json.h>

#include <set>
#include <string>
#include <vector>

#include "dayrecord.h"
#include "importpatch.h"
#include "loglines.h"
#include "misc.h"
#include "configinfo.h"
#include "scratchdir.h"
#include "stringfunc.h"
#include "textformat.h"

TEST(TextFunctions, AnEmptySeparatorGivesTheWholeTextAsOnePart) {
    std::vector<CString> parts;
    // The vector is left uncleared between the three calls, so the count of three below shows that
    // each function appends to what is there.
    EXPECT_EQ(1, vorello::SplitString(L"a,b", parts, CString()));
    EXPECT_EQ(1, vorello::SplitString2(L"a,b", parts, CString()));
    EXPECT_EQ(1, vorello::SplitString3(L"a,b", parts, CString()));
    ASSERT_EQ(3u, parts.size());
    for (const CString& p : parts) EXPECT_STREQ(L"a,b", p);
    std::set<CString> items;
    // String2Set needs a variable here, not a literal, because it changes the text it is given.
    CString text = L"x;y";
    vorello::String2Set(text, items, CString());
    ASSERT_EQ(1u, items.size());
    EXPECT_STREQ(L"x;y", *items.begin());
}

TEST(TextFunctions, SplittingAndJoiningKeepTheirEmptyParts) {
    std::vector<CString> one, two;
    // The two functions differ at the end of the text: "a,,b," gives three parts with SplitString,
    // which drops the empty part after the last comma, and four with SplitString2, which keeps it.
    // Both keep the empty part in the middle.
    EXPECT_EQ(1, vorello::SplitString(L"a,,b,", one, L","));
    EXPECT_EQ((std::vector<CString>{L"a", L"", L"b"}), one);
    EXPECT_EQ(1, vorello::SplitString2(L"a,,b,", two, L","));
    EXPECT_EQ((std::vector<CString>{L"a", L"", L"b", L""}), two);
    std::vector<int> numbers;
    // A missing number before a comma counts as 0, so later numbers keep their positions, while a
    // comma at the end adds nothing.
    EXPECT_EQ(1, vorello::SplitCommaNumbers(L",5", numbers));
    EXPECT_EQ((std::vector<int>{0, 5}), numbers);
    numbers.clear();
    vorello::SplitCommaNumbers(L"5,", numbers);
    EXPECT_EQ((std::vector<int>{5}), numbers);
    std::set<CString> items;
    CString text = L"x;y";
    vorello::String2Set(text, items, L";");
    EXPECT_EQ(2u, items.size());
    // The text is used up while it is split: only the part after the last separator stays in it,
    // although that part is in the set as well.
    EXPECT_STREQ(L"y", text);
    // Set2String appends to the text already there and writes the separator after the last item
    // too. The set's own order puts x before y.
    CString joined = L"<";
    vorello::Set2String(items, joined, L"|");
    EXPECT_STREQ(L"<x|y|", joined);
    CString s[14];
    // Filled beforehand to show that outputs without a field in the text keep their old value: two
    // fields set s[0] and s[1], and the other twelve stay as they were.
    for (CString& x : s) x = L"old";
    vorello::ParseAllSize(L"1|2", s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7], s[8], s[9], s[10], s[11], s[12], s[13]);
    EXPECT_STREQ(L"1", s[0]);
    EXPECT_STREQ(L"2", s[1]);
    EXPECT_STREQ(L"old", s[2]);
    EXPECT_STREQ(L"old", s[13]);
}

TEST(TextFunctions, HtmlEntitiesAndCapacities) {
    EXPECT_STREQ(L"a b<c>\"d'", vorello::Html2String(L"a&nbsp;b&lt;c&gt;&quot;d&#39;"));
    // The entity for the ampersand is left as it is. Decoding it first would produce "&lt;", which
    // a later step could then turn into "<".
    EXPECT_STREQ(L"&amp;lt;", vorello::Html2String(L"&amp;lt;"));
    // The unit is chosen from the byte count before rounding. 1048575 is one byte short of a
    // megabyte, so it stays in KB, and 1048575 / 1024 = 1023.999 is then rounded to 1024.0. Zero
    // also prints in KB.
    struct Row {
        unsigned long long bytes;
        const wchar_t* text;
    } rows[] = {
        {0, L"0.0KB"},
        {1048575, L"1024.0KB"},
        {1048576, L"1.0MB"},
        {1073741824ULL, L"1.0GB"},
        {1536ULL * 1073741824ULL, L"1.5TB"},
        {1099511627776ULL, L"1.0TB"},
    };
    for (const Row& r : rows) EXPECT_STREQ(r.text, vorello::GetCapacityString(r.bytes)) << r.bytes;
}

TEST(TextFunctions, JsonScalarsAndFiles) {
    // Only strings and integers that fit a signed int give text. 4000000000 is above 2147483647,
    // so it gives an empty string, like the real number, the null value and the null pointer.
    Json::Value text("abc"), number(42), real(1.5), big(Json::UInt(4000000000u)), none;
    EXPECT_STREQ(L"abc", vorello::Json2String(&text));
    EXPECT_STREQ(L"42", vorello::Json2String(&number));
    EXPECT_STREQ(L"", vorello::Json2String(&real));
    EXPECT_STREQ(L"", vorello::Json2String(&big));
    EXPECT_STREQ(L"", vorello::Json2String(&none));
    EXPECT_STREQ(L"", vorello::Json2String(nullptr));

    ScratchDir dir;
    // Returns the path so that a file can be written and parsed in one expression; the temporary
    // string behind c_str() lives until that expression ends.
    auto write = [&](const wchar_t* name, const std::string& bytes) {
        ScratchDir::WriteAll(dir.Path(name), bytes);
        return dir.Path(name);
    };
    Json::Value value;
    // Comments inside the JSON text are accepted.
    EXPECT_EQ(1, vorello::File2Json(write(L"ok.json", "{\"a\": [1, 2] // note\n}").c_str(), &value));
    EXPECT_EQ(2u, value["a"].size());
    // The text ends at its first zero byte.
    EXPECT_EQ(1, vorello::File2Json(write(L"zero.json", std::string("{\"b\":1}\0garbage", 15)).c_str(), &value));
    EXPECT_EQ(1, value["b"].asInt());
    EXPECT_EQ(0, vorello::File2Json(write(L"bad.json", "{\"a\":").c_str(), &value));
    // Nesting this deep has to come back as an ordinary failure; a parser that recurses for each
    // bracket without a limit would run out of stack.
    EXPECT_EQ(0, vorello::File2Json(write(L"deep.json", std::string(100000, '[')).c_str(), &value));
    EXPECT_EQ(0, vorello::File2Json(dir.Path(L"missing.json").c_str(), &value));
    // The file is the valid one written above, so only the null output can cause this failure.
    EXPECT_EQ(0, vorello::File2Json(dir.Path(L"ok.json").c_str(), nullptr));
}

TEST(TextFunctions, AddressesAndFileIds) {
    // legal is the return value and streaming the output argument. Port 0 makes an otherwise good
    // http address illegal.
    struct Row {
        const wchar_t* url;
        int legal, streaming;
    } rows[] = {
        {L"http://example.invalid/a", 1, 0}, {L"https://example.invalid:8443/", 1, 0},
        {L"mms://media.invalid/x", 1, 1},    {L"rtsp://media.invalid/x", 1, 1},
        {L"http://example.invalid:0/", 0, 0}, {L"gopher://x/", 0, 0},
        {L"", 0, 0},                         {L"about:blank", 0, 0},
    };
    for (const Row& r : rows) {
        // Starts at a value no row expects, so a row fails if the function leaves the output
        // unwritten, also for an address it rejects.
        int streaming = -1;
        EXPECT_EQ(r.legal, vorello::IsLegalUrl(r.url, streaming)) << r.url;
        EXPECT_EQ(r.streaming, streaming) << r.url;
    }
    // The id runs to the next "&" or to the end of the text, and the parameter name must match in
    // full: "file=" is not enough.
    EXPECT_STREQ(L"12ab", vorello::GetOlvaneFileID(L"http://x/get?a=1&fileid=12ab&b=2"));
    EXPECT_STREQ(L"99", vorello::GetOlvaneFileID(L"http://x/?fileid=99"));
    EXPECT_STREQ(L"", vorello::GetOlvaneFileID(L"http://x/?file=99"));
    std::string narrow = "old";
    CString wide = L"abc";
    vorello::TStringToString(wide, narrow);
    EXPECT_EQ("abc", narrow);
}

// ---------------------------------------------------------------- day records

namespace {

// Global because the replacement is a plain function with the system's signature and has no other
// way to receive the date.
SYSTEMTIME g_today = {};
// A date must be set first: an all-zero SYSTEMTIME has month 0, which SystemTimeToFileTime
// refuses, leaving the output untouched.
void WINAPI FakeSystemTime(LPFILETIME out) { SystemTimeToFileTime(&g_today, out); }

// Puts FakeSystemTime in place of the imported system function. Tests check patched() before
// relying on a date, since otherwise the real clock would decide the result.
class FakeDate {
public:
    FakeDate() : m_patch("GetSystemTimeAsFileTime", reinterpret_cast<void*>(&FakeSystemTime)) {}
    void Set(int year, int month, int day) {
        g_today = SYSTEMTIME{};
        g_today.wYear = static_cast<WORD>(year);
        g_today.wMonth = static_cast<WORD>(month);
        g_today.wDay = static_cast<WORD>(day);
        // The faked time is UTC, so at 23:00 a conversion to a zone one or more hours ahead would
        // already give the next day.
        g_today.wHour = 23;
    }
    bool patched() const { return m_patch.patched(); }

private:
    ImportPatch m_patch;
};

// Reads a saved record straight from the shared store, so the stored text itself can be checked.
// The store hands out a buffer that must go back through FreeString, hence the copy first.
std::wstring Stored(const wchar_t* key) {
    IConfigInfo* store = vorello::GetSharedInstance_ConfigInfo();
    wchar_t* text = nullptr;
    if (!store || !store->GetString(L"DOMAIN_GLOBAL", key, &text) || !text) return L"<missing>";
    std::wstring v = text;
    store->FreeString(text);
    return v;
}

}  // namespace

TEST(DayRecords, ParseConfigDayReadsThreeNumbers) {
    LogLines log;
    SYSTEMTIME t = {};
    // Set beforehand to show that parsing leaves the time of day alone.
    t.wHour = 7;
    EXPECT_EQ(S_OK, vorello::ParseConfigDay(L"2026-3-09", t));
    EXPECT_EQ(2026, t.wYear);
    EXPECT_EQ(3, t.wMonth);
    EXPECT_EQ(9, t.wDay);
    EXPECT_EQ(7, t.wHour);
    EXPECT_EQ(E_FAIL, vorello::ParseConfigDay(L"2026", t));
    EXPECT_TRUE(log.Has(L"ParseConfigDay(), nFind1 failed, strYearMonDay = 2026")) << log.All();
    EXPECT_EQ(E_FAIL, vorello::ParseConfigDay(L"2026-3", t));
    EXPECT_TRUE(log.Has(L"ParseConfigDay(), nFind2 failed, strYearMonDay = 2026-3")) << log.All();
}

TEST(DayRecords, ATaskRunsAgainOnlyAfterItsPeriodOrInANewMonth) {
    FakeDate date;
    ASSERT_TRUE(date.patched());
    LogLines log;
    const CString key = L"vc-test-circle";
    // A key without a record counts as due, so a task that has never run may start.
    EXPECT_EQ(1, vorello::IsCircleOK(7, L"vc-test-never-saved"));
    EXPECT_TRUE(log.Has(L"IsCircleOK(), key not exist, key = vc-test-never-saved")) << log.All();

    date.Set(2026, 11, 30);
    ASSERT_EQ(S_OK, vorello::SaveDay(key));
    EXPECT_EQ(L"2026-11-30", Stored(key));
    // Only two days have passed, fewer than the period of seven, so the change of month alone
    // makes the task due.
    date.Set(2026, 12, 2);
    EXPECT_EQ(1, vorello::IsCircleOK(7, key));  // a new month

    date.Set(2026, 12, 3);
    ASSERT_EQ(S_OK, vorello::SaveDay(key));
    EXPECT_EQ(L"2026-12-3", Stored(key));
    // December 3 to 9 is six days and not yet enough; the 10th makes seven, so the task is due on
    // the day the period is completed.
    date.Set(2026, 12, 9);
    EXPECT_EQ(0, vorello::IsCircleOK(7, key));
    date.Set(2026, 12, 10);
    EXPECT_EQ(1, vorello::IsCircleOK(7, key));
    // Still December, so the month rule does not apply: a record that lies in the future counts as
    // due, and a clock set back cannot block the task.
    date.Set(2026, 12, 2);  // a day before the record
    EXPECT_EQ(1, vorello::IsCircleOK(7, key));
    EXPECT_TRUE(log.Has(L"SaveDay(), 2026-12-3")) << log.All();
}

TEST(DayRecords, WeekendsAreSaturdayAndSunday) {
    SYSTEMTIME t = {};
    // Indexed by wDayOfWeek, where 0 is Sunday and 6 is Saturday. The date fields stay zero, so
    // the weekday alone decides.
    int expected[] = {1, 0, 0, 0, 0, 0, 1};
    for (int d = 0; d < 7; ++d) {
        t.wDayOfWeek = static_cast<WORD>(d);
        EXPECT_EQ(expected[d], vorello::IsWeekendOrHoliday(t)) << d;
    }
}
