// Per-day show counters, failed roaming URLs and the process-wide value cache.
#include <gtest/gtest.h>

#include <windows.h>

#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "configinfo.h"
#include "misc.h"
#include "smallstores.h"
#include "zvconvert.h"

namespace {

// Checks a daily show counter, a list of failed URLs and an in-memory value cache. The first two
// keep their data under keys of shared IConfigInfo objects, so the tests write those keys directly
// to set up yesterday's date or a ten-day-old failure without waiting. The counter tests stay
// apart by using a new name each time, while the URL tests share the single key 0/0, which their
// fixture deletes before and after each one.
IConfigInfo* Main() { return vorello::GetSharedInstance_ConfigInfo(); }
IConfigInfo* RoamStore() { return static_cast<IConfigInfo*>(vorello::GetSharedInstance("RoamFailSong")); }

std::wstring UniqueName(const wchar_t* stem) {
    // The process id keeps runs apart and n keeps the names within a run apart: in process 1234
    // the first name ends in 1234_1.
    static int n = 0;
    return std::wstring(stem) + std::to_wstring(GetCurrentProcessId()) + L"_" + std::to_wstring(++n);
}

int StoredCount(const std::wstring& name) {
    // -99 is no possible count, so a key that was never written does not pass for a stored 0.
    int count = -99;
    Main()->GetInt(L"DOMAIN_GLOBAL", (name + L"_SHOW_COUNT").c_str(), &count);
    return count;
}

// Moves the stored day of the counter one day back.
void StoreYesterday(const std::wstring& name) {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER t;
    t.LowPart = now.dwLowDateTime;
    t.HighPart = now.dwHighDateTime;
    // FILETIME counts units of 100 nanoseconds, so a day is 86400 * 10000000 of them. Subtracting
    // in 64 bits and converting back also gets the first day of a month or year right.
    t.QuadPart -= 24ull * 3600 * 10000000;
    now.dwLowDateTime = t.LowPart;
    now.dwHighDateTime = t.HighPart;
    SYSTEMTIME day;
    ASSERT_TRUE(FileTimeToSystemTime(&now, &day));
    // Only the date keys change. The count stays as it was, which leaves an old day with a used-up
    // count.
    Main()->SetUInt(L"DOMAIN_GLOBAL", (name + L"_YEAR").c_str(), day.wYear);
    Main()->SetUInt(L"DOMAIN_GLOBAL", (name + L"_MONTH").c_str(), day.wMonth);
    Main()->SetUInt(L"DOMAIN_GLOBAL", (name + L"_DAY").c_str(), day.wDay);
}

TEST(RecordDate, CountsShowsOfTheDayAndStartsAgainOnANewDay) {
    const std::wstring name = UniqueName(L"vc_record_");
    RecordDate never(name.c_str());
    // Without SetTimes the limit is 0, so no show is allowed even before anything has been
    // counted.
    EXPECT_EQ(never.IsHaveTimes(), 0);  // times 0

    RecordDate record(name.c_str());
    record.SetTimes(3);
    // The check is not read-only: it writes the reset count, which the next line finds as 0.
    EXPECT_EQ(record.IsHaveTimes(), 1);  // nothing stored yet: counter reset
    EXPECT_EQ(StoredCount(name), 0);
    for (int i = 0; i < 3; ++i) record.AddTimes();
    EXPECT_EQ(StoredCount(name), 3);
    // Three shows against a limit of 3 leave none.
    EXPECT_EQ(record.IsHaveTimes(), 0);
    RecordDate copy = record;
    // The count lies in the store under the counter's name, so a copy finds it used up as well.
    EXPECT_EQ(copy.IsHaveTimes(), 0);

    StoreYesterday(name);
    EXPECT_EQ(record.IsHaveTimes(), 1);
    EXPECT_EQ(StoredCount(name), 0);
}

// The first show of a new day counts from 0, also without a check first.
TEST(RecordDate, AddTimesDoesNotCarryYesterdaysCount) {
    const std::wstring name = UniqueName(L"vc_record_");
    RecordDate record(name.c_str());
    record.SetTimes(2);
    for (int i = 0; i < 5; ++i) record.AddTimes();
    StoreYesterday(name);
    record.AddTimes();
    // The new day starts at 0 and this show makes it 1; yesterday's shows must not be added. One
    // of the two allowed shows is then left.
    EXPECT_EQ(StoredCount(name), 1);
    EXPECT_EQ(record.IsHaveTimes(), 1);
}

class RoamFailTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so the bodies can use the
        // store without checking it.
        ASSERT_NE(RoamStore(), nullptr);
        RoamStore()->DeleteKey(L"0", L"0");
    }
    void TearDown() override { RoamStore()->DeleteKey(L"0", L"0"); }
    static std::wstring StoredText() {
        wchar_t* text = nullptr;
        // The marker tells a missing key from a key that holds an empty text.
        if (!RoamStore()->GetString(L"0", L"0", &text)) return L"<missing>";
        std::wstring v = text;
        // The store allocates the text, so it goes back through the store's own FreeString, after
        // v has taken its copy.
        RoamStore()->FreeString(text);
        return v;
    }
    // Gives a Unix time in seconds as decimal text; a negative argument lies in the future.
    static std::wstring Ago(__int64 seconds) { return ZV::i642t(_time64(nullptr) - seconds).GetString(); }
};

TEST_F(RoamFailTest, UrlsCountAsFailedForTenDays) {
    // 864000 seconds are ten days. The 30 seconds to either side keep the answers steady while the
    // test runs: fresh has 30 seconds left and old is 30 seconds over.
    const std::wstring text = L"http://fresh=" + Ago(864000 - 30) + L"&http://old=" + Ago(864000 + 30) +
                              L"&http://future=" + Ago(-5000);
    RoamStore()->SetString(L"0", L"0", text.c_str());
    CRoamFail fail;
    EXPECT_EQ(fail.IsRoamFailedURL(L"http://fresh"), 1);
    // Checking keeps the stored list where it is.
    EXPECT_EQ(StoredText(), text);
    EXPECT_EQ(fail.IsRoamFailedURL(L"http://future"), 1);
    EXPECT_EQ(fail.IsRoamFailedURL(L"http://unknown"), 0);
    // Asking for an expired URL changes the stored list, so the comparison with the unchanged text
    // has to come before this.
    EXPECT_EQ(fail.IsRoamFailedURL(L"http://old"), 0);
    // An expired URL leaves the list, and the list is saved.
    EXPECT_EQ(StoredText().find(L"http://old"), std::wstring::npos);
    EXPECT_NE(StoredText().find(L"http://fresh="), std::wstring::npos);
    // A second object shows that the result was saved and does not live only in the first one.
    CRoamFail later;
    EXPECT_EQ(later.IsRoamFailedURL(L"http://fresh"), 1);
    EXPECT_EQ(later.IsRoamFailedURL(L"http://old"), 0);
}

TEST_F(RoamFailTest, InsertKeepsTheStoredListAndTheEarlierTime) {
    const std::wstring earlier = Ago(864000 - 30);
    RoamStore()->SetString(L"0", L"0", (L"http://a=" + earlier).c_str());
    CRoamFail fail;
    fail.InsertFailedURL(L"http://b");
    // This URL is already listed, and its first time must stay: the ten days run from the first
    // failure and are not renewed by a later one.
    fail.InsertFailedURL(L"http://a");
    std::wstring stored = StoredText();
    EXPECT_NE(stored.find(L"http://a=" + earlier), std::wstring::npos) << stored;
    EXPECT_NE(stored.find(L"http://b="), std::wstring::npos) << stored;
    EXPECT_EQ(CRoamFail::GetInstance(), CRoamFail::GetInstance());
}

// URLs holding the separators of the text read back whole; plain pieces are
// written as before, so older texts and older readers agree on them.
TEST_F(RoamFailTest, UrlsWithSeparatorsReadBackWhole) {
    // In the stored text '&' parts the entries and '=' parts a URL from its time. The second URL
    // already holds %3D, which must come back as those three characters and not as '='.
    const std::vector<std::wstring> urls = {L"http://x/s?a=1&b=2", L"http://x/p%3D&q", L"%%odd", L"http://plain/%20"};
    {
        CRoamFail fail;
        for (const std::wstring& url : urls) fail.InsertFailedURL(url.c_str());
    }
    std::wstring stored = StoredText();
    EXPECT_NE(stored.find(L"http://plain/%20="), std::wstring::npos) << stored;
    EXPECT_EQ(stored.find(L"a=1&b"), std::wstring::npos) << stored;
    CRoamFail reader;
    for (const std::wstring& url : urls) EXPECT_EQ(reader.IsRoamFailedURL(url.c_str()), 1) << url;
    // Had the '=' been stored as it is, the first URL would be cut there and this shorter one
    // would be found.
    EXPECT_EQ(reader.IsRoamFailedURL(L"http://x/s?a"), 0);
}

// Pieces without a key, without '=', or with a time that is not a number:
// nothing breaks, and a URL without a usable time has long expired.
TEST_F(RoamFailTest, HostileStoredTextsAreReadWithoutHarm) {
    // The first text splits at '&' into "==", an empty piece, "=", "abc" and a URL whose time is a
    // word; the second has stray percent signs and an empty time.
    const wchar_t* texts[] = {L"==&&=&abc&http://q=notanumber", L"%%&%%=1&%%%=2&http://q=", L"&&&&", L"http://q"};
    for (const wchar_t* text : texts) {
        RoamStore()->SetString(L"0", L"0", text);
        CRoamFail fail;
        EXPECT_EQ(fail.IsRoamFailedURL(L"http://q"), 0) << text;
        EXPECT_EQ(fail.IsRoamFailedURL(L"abc"), 0) << text;
        // A damaged text must not block new entries either.
        fail.InsertFailedURL(L"http://new");
        EXPECT_EQ(fail.IsRoamFailedURL(L"http://new"), 1) << text;
    }
}

TEST(CommonValueCache, OneInstanceForEveryThread) {
    std::vector<CommonValueCache*> seen(8, nullptr);
    std::vector<std::thread> threads;
    // Each thread writes only its own element and the vector does not grow meanwhile, so no lock
    // is needed. i is captured by value because the loop goes on changing it.
    for (size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&seen, i] { seen[i] = &CommonValueCache::GetInstance(); });
    for (std::thread& t : threads) t.join();
    for (CommonValueCache* p : seen) EXPECT_EQ(p, &CommonValueCache::GetInstance());
    CommonValueCache::GetInstance().m_mapValues[L"vc-test"] = -7;
    EXPECT_EQ(CommonValueCache::GetInstance().m_mapValues[L"vc-test"], -7);
    CommonValueCache copy = CommonValueCache::GetInstance();
    EXPECT_EQ(copy.m_mapValues[L"vc-test"], -7);
    // The cache lives as long as the process, so the test's key is taken out again.
    CommonValueCache::GetInstance().m_mapValues.erase(L"vc-test");
}

}  // namespace
