// Remote-configuration decisions from values stored in "zolt_config" of the
// shared settings store, the grey-release check against the stand-in main
// module's account, and the download-information payload.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "childprocess.h"
#include "commoninterface.h"
#include "configinfo.h"
#include "filepath.h"
#include "loglines.h"
#include "misc.h"
#include "pexibridge.h"
#include "scratchdir.h"
#include "standinmodule.h"
#include "util.h"
#include "vorellointerface_common.h"
#include "wholefile.h"

namespace {

// Every stored key in these tests lives in this one domain, so clearing it puts all the switches
// back to absent at once.
const wchar_t kDomain[] = L"zolt_config";

IConfigInfo* Store() { return static_cast<IConfigInfo*>(vorello::GetSharedInstance("ConfigInfo")); }
void Put(const wchar_t* key, const wchar_t* value) { Store()->SetString(kDomain, key, value); }
// Gives -12345 both when GetInt reports no number and when that very number is stored, so no test
// may store -12345 itself. Expected values of -12345 below mean that the key is absent.
int StoredInt(const wchar_t* key) {
    int v = -12345;
    return Store()->GetInt(kDomain, key, &v) ? v : -12345;
}

// The settings store is shared by the whole process, so a value left by one test would steer the
// next. The domain is therefore cleared on both sides of each test.
class RemoteConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(nullptr, Store());
        Store()->ClearDomain(kDomain);
    }
    void TearDown() override { Store()->ClearDomain(kDomain); }
};

// Lets the tables use plain numbers, including ones on the edge of the converted range such as 12,
// 27 and -1.
ZVNetwork::DLCMD_t Cmd(int c) { return static_cast<ZVNetwork::DLCMD_t>(c); }
const ZVNetwork::P2PComponentsType kUse = ZVNetwork::P2P_COMPONENT_USE;
const ZVNetwork::P2PComponentsType kNotUse = ZVNetwork::P2P_COMPONENT_NOT_USE;

}  // namespace

// Each row checks two things: the decision returned and what the call left in bUseHttpFeedBack,
// because the call can write to the store as well as read it. The second entry of the switch list
// governs that key: with "[1, 2]" the stored 1 becomes 0 and the answer is false, while with "[1,
// 3, 1]" the 1 stays stored but is not heeded. The row with 4294967297 (2^32 + 1) would turn into
// a 1 if the number were cut to 32 bits.
TEST_F(RemoteConfigTest, LocalUseHttpFollowsTheSwitchList) {
    struct Case {
        const wchar_t* switches;  // null: absent
        const wchar_t* setting;
        const wchar_t* feedBack;
        const wchar_t* playErr;
        bool expected;
        int feedBackAfter;  // -12345: absent
    } cases[] = {
        {nullptr, nullptr, L"1", nullptr, true, 1},
        {L"[1, 2]", nullptr, L"1", nullptr, false, 0},  // switch 2 resets the key
        {L"[1]", nullptr, nullptr, L"1", true, -12345},  // keys beyond the list count
        {L"[1, 3, 1]", nullptr, L"1", nullptr, false, 1},  // another switch ignores the key
        {L"[1, 1, 1]", L"0", L"0", L"0", false, 0},
        // Wrong-typed or out-of-range switches count as 0 (the key is ignored).
        {L"[1, \"1\", 1]", nullptr, L"1", nullptr, false, 1},
        {L"[1, 1e30, 1]", nullptr, L"1", nullptr, false, 1},
        {L"[1, 4294967297, 1]", nullptr, L"1", nullptr, false, 1},
        {L"[1, true, 1]", nullptr, L"1", nullptr, false, 1},
        {L"[1, [2], 1]", nullptr, L"1", nullptr, false, 1},
        // Not an array, or not JSON: no list.
        {L"{\"a\": 2}", nullptr, L"1", nullptr, true, 1},
        {L"[1, 2", nullptr, L"1", nullptr, true, 1},
        {L"2 /* comment */", nullptr, L"1", nullptr, true, 1},
        {L"[1, /* comment */ 2]", nullptr, L"1", nullptr, false, 0},
        // Stored texts that are no number read as absent.
        {nullptr, L"abc", nullptr, nullptr, false, -12345},
    };
    for (const Case& c : cases) {
        // SetUp clears only once for the whole test, so each row has to drop the keys of the row
        // before; a null column then really means an absent key.
        Store()->ClearDomain(kDomain);
        if (c.switches) Put(L"is_local_p2p_switch_enable", c.switches);
        if (c.setting) Put(L"bUseHttpSetting", c.setting);
        if (c.feedBack) Put(L"bUseHttpFeedBack", c.feedBack);
        if (c.playErr) Put(L"bUseHttpPlayErr", c.playErr);
        const wchar_t* label = c.switches ? c.switches : L"(none)";
        // The decision has to be asked for before the stored value is read back, since it is this
        // call that resets the key.
        EXPECT_EQ(c.expected, CUtil::GetLocalUseHttp()) << CStringA(label).GetString();
        EXPECT_EQ(c.feedBackAfter, StoredInt(L"bUseHttpFeedBack")) << CStringA(label).GetString();
    }
}

TEST_F(RemoteConfigTest, UseP2PAndConvertCmd) {
    EXPECT_TRUE(CUtil::GetUseP2P());  // default 1
    EXPECT_TRUE(CUtil::GetMVUseP2P());
    // The third argument says whether P2P is wanted, the second selects which switch applies:
    // false the general one, true the one for MV. A P2P command such as 20 survives only if it is
    // wanted and its switch is on; otherwise it becomes its plain counterpart, here 2.
    EXPECT_EQ(20, CUtil::ConvertCmd(Cmd(20), false, true));
    EXPECT_EQ(2, CUtil::ConvertCmd(Cmd(20), false, false));

    // Only the general switch goes off here, so the same command 20 becomes 2 without the MV flag
    // and stays 20 with it.
    Put(L"is_use_download_proxy", L"0");
    EXPECT_FALSE(CUtil::GetUseP2P());
    EXPECT_TRUE(CUtil::GetMVUseP2P());
    EXPECT_EQ(2, CUtil::ConvertCmd(Cmd(20), false, true));
    EXPECT_EQ(20, CUtil::ConvertCmd(Cmd(20), true, true));
    Put(L"is_mv_use_download_proxy", L"0");
    EXPECT_EQ(2, CUtil::ConvertCmd(Cmd(20), true, true));

    // Brings both proxy switches back to their default of 1, so that the fall-back key alone
    // accounts for the two false answers that follow.
    Store()->ClearDomain(kDomain);
    Put(L"bUseHttpPlayErr", L"1");  // the HTTP fall-back turns P2P off
    EXPECT_FALSE(CUtil::GetUseP2P());
    EXPECT_FALSE(CUtil::GetMVUseP2P());

    // Pairs of a command and its result while P2P is off, which it still is through
    // bUseHttpPlayErr. Commands 13 to 26 are mapped, several of them onto the same result (22 and
    // 23 both give 4); values outside that range, such as 12, 27 and -1, come back unchanged.
    const int plain[][2] = {{12, 12}, {13, 0}, {14, 0}, {15, 0}, {16, 0}, {17, 0}, {18, 1}, {19, 1},
                            {20, 2},  {21, 3}, {22, 4}, {23, 4}, {24, 8}, {25, 9}, {26, 0}, {27, 27},
                            {0, 0},   {-1, -1}};
    for (const auto& p : plain) EXPECT_EQ(p[1], CUtil::ConvertCmd(Cmd(p[0]), false, true)) << p[0];
}

// The checks run in child processes because closing P2P holds for the rest of a process and would
// spoil the other tests here. The child's exit code is a set of bits counted from zero: 1 | 2 is
// 3, bits 0 and 1, and bits 2 or 3 would add 4 or 8.
TEST_F(RemoteConfigTest, MarkerFileAndClosedP2PHoldForTheRun) {
    // A child cannot see this process's memory, so the cleared store is saved before the first one
    // starts.
    Store()->Save();
    const CString marker = vorello::GetAppDataFolder() + L"notUseDownloadProxy";
    // A marker left behind by an interrupted run would make the first two children answer 0
    // instead of 3.
    DeleteFileW(marker);
    // Closed: neither GetUseP2P (bit 2) nor a kept P2P command (bit 3) after it.
    EXPECT_EQ(1 | 2, vctest::RunChild(L"vc-remoteconfig-probe.exe", L"close"));
    // This child is not told to close and still gives 3, so the close in the first child ended
    // with that process.
    EXPECT_EQ(1 | 2, vctest::RunChild(L"vc-remoteconfig-probe.exe", L""));
    // The marker is written empty: its presence turns P2P off, not its content. Without the file
    // the same call gave 3, with it 0.
    ASSERT_TRUE(ScratchDir::WriteAll(marker.GetString(), ""));
    EXPECT_EQ(0, vctest::RunChild(L"vc-remoteconfig-probe.exe", L""));
    DeleteFileW(marker);
}

// A text that parses to an array replaces the whole set, and one that does not leaves the previous
// set in force. The steps build on each other, so their order matters: each "kept" check relies on
// the last good array, here [4, 5].
TEST_F(RemoteConfigTest, LevelSetsFollowThePushedTexts) {
    Put(L"audio_use_dhp2p_rate", L"[4, 5]");
    EXPECT_EQ(kUse, CUtil::GetAudioUseP2PType(static_cast<EM_SONG_LEVEL>(5)));
    EXPECT_EQ(kNotUse, CUtil::GetAudioUseP2PType(static_cast<EM_SONG_LEVEL>(6)));
    Put(L"audio_use_dhp2p_rate", L"[4, 5, 6");  // does not parse: kept
    EXPECT_EQ(kUse, CUtil::GetAudioUseP2PType(static_cast<EM_SONG_LEVEL>(5)));
    Put(L"audio_use_dhp2p_rate", L"{\"6\": 6}");  // not an array: kept
    EXPECT_EQ(kUse, CUtil::GetAudioUseP2PType(static_cast<EM_SONG_LEVEL>(4)));
    // Elements of another type or out of range count as absent.
    Put(L"audio_use_dhp2p_rate", L"[\"5\", 6, 7.5, 1e40, -4294967296, null, true, [8], {\"9\": 9}, 10.0]");
    // Of the mixed array only 6 and 10.0 enter the set, the latter because a real number without a
    // fraction counts as whole. The string "5", the fraction 7.5 and the nested [8] are dropped
    // one by one without spoiling the rest of the array.
    EXPECT_EQ(kNotUse, CUtil::GetAudioUseP2PType(static_cast<EM_SONG_LEVEL>(5)));
    EXPECT_EQ(kUse, CUtil::GetAudioUseP2PType(static_cast<EM_SONG_LEVEL>(6)));
    EXPECT_EQ(kNotUse, CUtil::GetAudioUseP2PType(static_cast<EM_SONG_LEVEL>(7)));
    EXPECT_EQ(kNotUse, CUtil::GetAudioUseP2PType(static_cast<EM_SONG_LEVEL>(8)));
    EXPECT_EQ(kUse, CUtil::GetAudioUseP2PType(static_cast<EM_SONG_LEVEL>(10)));
    // An empty array is a valid text, so unlike the two kept cases above it does replace the set,
    // and level 6 is no longer in it.
    Put(L"audio_use_dhp2p_rate", L"[]");
    EXPECT_EQ(kNotUse, CUtil::GetAudioUseP2PType(static_cast<EM_SONG_LEVEL>(6)));

    // Video levels have their own key and set. The cut-off text further down does not parse, so
    // level 2 stays in use.
    Put(L"video_use_dhp2p_rate", L"[2]");
    EXPECT_EQ(kUse, CUtil::GetVideoUseP2PType(static_cast<EM_VIDEO_LEVEL>(2)));
    EXPECT_EQ(kNotUse, CUtil::GetVideoUseP2PType(static_cast<EM_VIDEO_LEVEL>(3)));
    Put(L"video_use_dhp2p_rate", L"[3, ");
    EXPECT_EQ(kUse, CUtil::GetVideoUseP2PType(static_cast<EM_VIDEO_LEVEL>(2)));
}

TEST_F(RemoteConfigTest, FileNamesListedOrByTheirLevel) {
    // One list of names serves both the audio and the video lookup; a name that is not listed is
    // judged by the level derived from it.
    Put(L"use_dhp2p_file_id", L"[\"M500abc.mp3\", \"V0001.mp4\"]");
    // Empties the audio level set, so that only the list of names can make M500abc.mp3 a match.
    Put(L"audio_use_dhp2p_rate", L"[]");
    EXPECT_EQ(kUse, CUtil::GetAudioUseP2PType(CString(L"M500abc.mp3")));
    EXPECT_EQ(kUse, CUtil::GetVideoUseP2PType(CString(L"V0001.mp4")));
    EXPECT_EQ(kNotUse, CUtil::GetVideoUseP2PType(CString(L"V0002.mp4")));
    EXPECT_EQ(kNotUse, CUtil::GetVideoUseP2PType(CString(L"")));  // an empty name is listed nowhere
    // The level is taken from the code under test instead of being written out as a number. The
    // assertion after it matters because an unknown level would make the rest of the test say
    // nothing.
    const EM_SONG_LEVEL flac = CUtil::GetSLFromFileName(L"F000abc.flac");
    ASSERT_NE(EM_SONG_LEVEL_UNKNOWN, flac);
    EXPECT_EQ(kNotUse, CUtil::GetAudioUseP2PType(CString(L"F000abc.flac")));
    CString rate;
    // Pushing just this one level turns the same unlisted name from not used to used, which shows
    // that the level alone decided.
    rate.Format(L"[%d]", (int)flac);
    Put(L"audio_use_dhp2p_rate", rate);
    EXPECT_EQ(kUse, CUtil::GetAudioUseP2PType(CString(L"F000abc.flac")));
}

// The answer is true once a set has something in it: an empty array and a text that is no array do
// not count, a single video level does.
TEST_F(RemoteConfigTest, DHp2pAndMediaPlayerSwitches) {
    EXPECT_FALSE(CUtil::IsUseDHp2p());
    Put(L"audio_use_dhp2p_rate", L"[]");
    Put(L"use_dhp2p_file_id", L"\"not an array\"");
    EXPECT_FALSE(CUtil::IsUseDHp2p());
    Put(L"video_use_dhp2p_rate", L"[1]");
    EXPECT_TRUE(CUtil::IsUseDHp2p());
    // The general proxy switch outranks the sets: the video level is still stored, yet the answer
    // goes back to false.
    Put(L"is_use_download_proxy", L"0");
    EXPECT_FALSE(CUtil::IsUseDHp2p());

    EXPECT_FALSE(CUtil::IsUseWMP());
    // Pairs of stored text and expected flag. A number other than 0 means on, so "7" does too,
    // while a text without a number, including the empty one, means off.
    const wchar_t* const values[][2] = {{L"1", L"1"}, {L"0", L"0"}, {L"7", L"1"}, {L"x", L"0"}, {L"", L"0"}};
    for (const auto& v : values) {
        Put(L"vorello_dolbyPlayer", v[0]);
        EXPECT_EQ(v[1][0] == L'1', CUtil::IsUseWMP()) << CStringA(v[0]).GetString();
    }
}

// A star stands for any run of bytes, the empty one included, and a question mark for exactly one
// byte. The whole text has to match, and case counts. So "*.vorello.com" refuses the bare
// "vorello.com", which lacks the dot, and also the name with ".evil" behind it. The last row has
// many stars and no possible match, where a matcher that tries every split would do a great deal
// of work.
TEST(RemoteConfigMatch, WildcardsOverBytes) {
    struct Case {
        const char* text;
        const char* pattern;
        bool expected;
    } cases[] = {
        {"", "*", true},       {"", "", true},         {"a", "", false},       {"", "?", false},
        {"ab", "a?", true},    {"ab", "?", false},     {"ab", "*b", true},     {"ab", "a*b", true},
        {"a", "a*", true},     {"abc", "a*c*", true},  {"abc", "*x*", false},  {"AB", "ab", false},
        {"x.vorello.com", "*.vorello.com", true},      {"vorello.com", "*.vorello.com", false},
        {"x.vorello.com.evil", "*.vorello.com", false}, {"a.b.vorello.com", "*.vorello.com", true},
        {"aaaaaaaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*a*a*c", false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, CUtil::isMatch(c.text, c.pattern)) << c.text << " ~ " << c.pattern;
}

// Both limits are inclusive: a text or pattern of exactly the maximum length is still matched, and
// one byte more is refused even though the stars would match it. A caller therefore cannot tell
// "too long" from "no match".
TEST(RemoteConfigMatch, LengthsAreBounded) {
    const std::string text(CUtil::kMaxMatchText, 'a');
    EXPECT_TRUE(CUtil::isMatch(text, "*"));
    EXPECT_FALSE(CUtil::isMatch(text + "a", "*"));
    const std::string pattern(CUtil::kMaxMatchPattern, '*');
    EXPECT_TRUE(CUtil::isMatch("abc", pattern));
    EXPECT_FALSE(CUtil::isMatch("abc", pattern + "*"));
    // A huge host against a huge pattern answers at once, without the table.
    EXPECT_FALSE(CUtil::isMatch(std::string(64 << 20, 'a'), std::string(16 << 20, '*')));
}

TEST_F(RemoteConfigTest, TrustedUrls) {
    struct Case {
        const wchar_t* url;
        int strict;
        bool expected;
    } builtIn[] = {
        {L"https://y.vorello.com/page", 1, true},
        {L"http://www.halvern.com/", 0, true},
        {L"https://vorello.com/", 1, false},
        {L"https://y.vorello.com.evil.net/", 1, false},
        {L"https://evil.net/?u=https://y.vorello.com/", 1, false},
        {L"https://y.vorello.com/?next=http://evil.net/", 1, false},  // a URL carried inside another
        {L"https://y.vorello.com/?next=http://evil.net/", 0, true},
        {L"https://Y.VORELLO.COM/", 1, true},  // lower-cased in strict mode only
        {L"https://Y.VORELLO.COM/", 0, false},
        {L"", 1, false},
        {L"not a url", 0, false},
    };
    // These rows need the built-in patterns, so they run before the first pushed list, which
    // replaces those patterns rather than adding to them.
    for (const Case& c : builtIn) EXPECT_EQ(c.expected, CUtil::IsVorelloURL(c.url, c.strict)) << CStringA(c.url).GetString();

    Put(L"vorello_url", L"[\"*.example.org\", 5, null, \"pay.*.net\"]");  // wrong-typed elements skipped
    EXPECT_TRUE(CUtil::IsVorelloURL(L"https://a.example.org/", 1));
    EXPECT_TRUE(CUtil::IsVorelloURL(L"https://pay.x.net/", 1));
    EXPECT_FALSE(CUtil::IsVorelloURL(L"https://y.vorello.com/", 1));  // replaced
    Put(L"vorello_url", L"[]");  // empty: the last list stays
    EXPECT_TRUE(CUtil::IsVorelloURL(L"https://a.example.org/", 1));
    Put(L"vorello_url", L"[\"*.example.org\"");  // does not parse: stays
    EXPECT_TRUE(CUtil::IsVorelloURL(L"https://a.example.org/", 1));
    // Differs from the empty array above: this array has elements but none is a text, so the old
    // list is dropped and an empty one takes its place.
    Put(L"vorello_url", L"[5, null]");  // no text at all: nothing is trusted, call after call
    EXPECT_FALSE(CUtil::IsVorelloURL(L"https://a.example.org/", 1));
    EXPECT_FALSE(CUtil::IsVorelloURL(L"https://y.vorello.com/", 1));
    // The question is repeated on purpose: an earlier call that finds the list empty must not
    // bring the built-in patterns back for the next one.
    EXPECT_FALSE(CUtil::IsVorelloURL(L"https://y.vorello.com/", 1));
    // A proper list takes effect again after the empty one, and example.org, which came from an
    // earlier list, is gone.
    Put(L"vorello_url", L"[\"*.vorello.com\", \"*.halvern.com\"]");
    EXPECT_TRUE(CUtil::IsVorelloURL(L"https://y.vorello.com/", 1));
    EXPECT_FALSE(CUtil::IsVorelloURL(L"https://a.example.org/", 1));
}

TEST_F(RemoteConfigTest, ChecksAndReplacementsRunUnderOneLock) {
    // Readers walk the sets while a writer keeps replacing the pushed texts;
    // level 4 and host a.vorello.com are in every version.
    Put(L"audio_use_dhp2p_rate", L"[4]");
    Put(L"vorello_url", L"[\"*.vorello.com\"]");
    // Both lookups succeed before a thread starts, so the readers begin with sets that already
    // hold level 4 and the host.
    ASSERT_EQ(kUse, CUtil::GetAudioUseP2PType(static_cast<EM_SONG_LEVEL>(4)));
    ASSERT_TRUE(CUtil::IsVorelloURL(L"https://a.vorello.com/", 1));
    std::atomic<bool> stop(false);
    // The readers only count wrong answers; the count is judged once, after they have ended.
    std::atomic<int> wrong(0);
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t) {
        // The lambda captures the two atomics by reference, which holds because the threads are
        // joined before this function returns.
        readers.emplace_back([&] {
            while (!stop.load()) {
                if (CUtil::GetAudioUseP2PType(static_cast<EM_SONG_LEVEL>(4)) != kUse) ++wrong;
                if (!CUtil::IsVorelloURL(L"https://a.vorello.com/", 1)) ++wrong;
            }
        });
    }
    // Every round changes the rest of both sets while keeping the fixed members. Round 5 stores
    // levels [4, 5, 105, 205] and the hosts h5 and g5, and round 4 also stores level 4 twice.
    for (int i = 0; i < 400; ++i) {
        CString levels, hosts;
        levels.Format(L"[4, %d, %d, %d]", i, i + 100, i + 200);
        hosts.Format(L"[\"*.vorello.com\", \"*.h%d.com\", \"*.g%d.com\"]", i, i);
        Put(L"audio_use_dhp2p_rate", levels);
        Put(L"vorello_url", hosts);
        // The writing thread looks up too, so a lookup follows each change even when the readers
        // get little processor time.
        CUtil::GetAudioUseP2PType(static_cast<EM_SONG_LEVEL>(4));
        CUtil::IsVorelloURL(L"https://b.vorello.com/", 1);
    }
    // The flag has to be set before the joins, since the readers loop until they see it and a join
    // would otherwise never return.
    stop = true;
    for (std::thread& t : readers) t.join();
    EXPECT_EQ(0, wrong.load());
}

namespace {

struct AccountStandin : vctest::MainStandin {
    void(__cdecl* SetAccountResult)(int, HRESULT);
    void(__cdecl* SetAccount)(unsigned long long, const wchar_t*, const wchar_t*, int, long);
    void Load() {
        MainStandin::Load();
        Bind(SetAccountResult, "StandinSetAccountResult");
        Bind(SetAccount, "StandinSetAccount");
    }
};

class GrayStrategyTest : public vctest::BridgeFixture<AccountStandin> {};

}  // namespace

TEST_F(GrayStrategyTest, AccountNumberOfTheLogin) {
    // The number is above 2147483647, the largest signed 32-bit value, so passing it through a
    // signed int would change it.
    s.SetAccount(3000000456ULL, L"n", L"g", 0, 0);
    EXPECT_EQ(3000000456ULL, vorello::GetPexiUinEx());
    // An account number of 0 means no login, and the lookup then falls back to the weak number,
    // which fills all 64 bits.
    s.SetAccount(0, L"n", L"g", 0, 0);
    EXPECT_EQ(0x1122334455667788ULL, vorello::GetPexiUinEx());  // the core's weak number (operation 50)
    // With operation 50 failing there is no second source left: the answer is 0 and the failed
    // check is logged.
    s.SetResult(50, E_FAIL);
    LogLines log;
    EXPECT_EQ(0u, vorello::GetPexiUinEx());
    EXPECT_TRUE(log.Has(L"operation:(((HRESULT)(hr)) >= 0)")) << log.All();
}

// Entries of uin_gray are compared with the last digits of the account: 3000000456 ends in 6, 56
// and 456, so each of these lets it in, while 3456 does not fit the ending 0456. The reason tells
// which rule decided: 1 the full switch, 2 a tail, 3 the exact number, -1 none. Only a full_switch
// of exactly 1 opens to everybody; 2 and -1 do not, nor does 4294967297, which would be 1 if cut
// to 32 bits.
TEST_F(GrayStrategyTest, TailsNumberAndFullSwitch) {
    s.SetAccount(3000000456ULL, L"n", L"g", 0, 0);
    struct Case {
        const char* json;
        int returned;
        int inGray;
        int reason;
    } cases[] = {
        {"{\"GrayStrategy\": {\"uin_gray\": [56]}}", 1, 1, 2},
        {"{\"GrayStrategy\": {\"uin_gray\": [6]}}", 1, 1, 2},
        {"{\"GrayStrategy\": {\"uin_gray\": [456]}}", 1, 1, 2},
        {"{\"GrayStrategy\": {\"uin_gray\": [3456]}}", 1, 0, -1},
        {"{\"GrayStrategy\": {\"uin_gray\": [3456], \"full_switch\": 1}}", 1, 1, 1},
        {"{\"GrayStrategy\": {\"uin\": 3000000456}}", 1, 1, 3},
        {"{\"GrayStrategy\": {\"uin\": 3000000457, \"full_switch\": 2}}", 1, 0, -1},
        // Wrong types and out-of-range numbers count as absent.
        {"{\"GrayStrategy\": {\"uin\": \"3000000456\"}}", 1, 0, -1},
        {"{\"GrayStrategy\": {\"uin\": 3.000000456e9}}", 1, 1, 3},  // a whole real number is an Int64
        {"{\"GrayStrategy\": {\"uin\": 1e300}}", 1, 0, -1},
        {"{\"GrayStrategy\": {\"uin_gray\": [\"56\", -56, 56.5, 1e20, null]}}", 1, 0, -1},
        {"{\"GrayStrategy\": {\"uin_gray\": {\"a\": 56}}}", 1, 0, -1},
        {"{\"GrayStrategy\": {\"uin_gray\": 56}}", 1, 0, -1},
        {"{\"GrayStrategy\": {\"full_switch\": \"1\"}}", 1, 0, -1},
        {"{\"GrayStrategy\": {\"full_switch\": -1}}", 1, 0, -1},
        {"{\"GrayStrategy\": {\"full_switch\": 4294967297}}", 1, 0, -1},
        // No strategy to look at.
        {"{\"GrayStrategy\": [1]}", 0, 0, 99},
        {"{\"GrayStrategy\": 1}", 0, 0, 99},
        {"{\"Other\": {}}", 0, 0, 99},
        {"[{\"GrayStrategy\": {\"full_switch\": 1}}]", 0, 0, 99},
        {"\"text\"", 0, 0, 99},
        {"", 0, 0, 99},
        {"{\"GrayStrategy\": {", 0, 0, 99},
    };
    for (const Case& c : cases) {
        CStringA json(c.json);
        // Neither start value is a regular answer, so the rows show what gets written. Without a
        // strategy the flag is still set to 0, but the reason keeps its 99.
        int inGray = 7, reason = 99;
        EXPECT_EQ(c.returned, CUtil::CheckUINGrayStrategy(json, inGray, &reason)) << c.json;
        EXPECT_EQ(c.inGray, inGray) << c.json;
        EXPECT_EQ(c.reason, reason) << c.json;
    }
    LogLines log;
    CStringA broken("{oops");
    int inGray = 0;
    // The reason pointer is optional, and null is passed here.
    EXPECT_EQ(0, CUtil::CheckUINGrayStrategy(broken, inGray, nullptr));
    EXPECT_TRUE(log.Has(L"[GLEAN_ERROR_INFO]CUtil::CheckUINGrayStrategy, 解释json失败[-- if(!bRet) ]")) << log.All();

    // Without a login (and no weak number) only the full switch lets in.
    s.SetAccount(0, L"", L"", 0, 0);
    // The weak number has to fail too, or it would stand in for the missing account number.
    s.SetResult(50, E_FAIL);
    _tagGrayParam param;
    // Tail 0 would fit an account number of 0, so this shows that a missing number is not compared
    // with the tails at all.
    param.uin_gray = {0};
    inGray = 0;
    int reason = 0;
    EXPECT_EQ(1, CUtil::CheckUINGrayStrategy(param, inGray, &reason));
    EXPECT_EQ(0, inGray);
    EXPECT_EQ(-1, reason);
    param.full_switch = 1;
    EXPECT_EQ(1, CUtil::CheckUINGrayStrategy(param, inGray, &reason));
    EXPECT_EQ(1, inGray);
    EXPECT_EQ(1, reason);
}

// The whole string is pinned, so a change to any part of it, the version digits included, has to
// be made here too.
TEST(RemoteConfigVemta, IdentificationString) {
    EXPECT_STREQ(L"V1_WPC_DQ_19.57.2312_1023_GW_D", CUtil::GetVemta());
}

// The rows fall into three groups. A cmd root with value 4116 returns 1 with result 0, and a file
// is saved only if it holds a plist. A cmd root with another, empty or absent value returns 0 with
// result -1. A text that does not parse, or has another root, returns 0 and leaves the result at
// 77.
TEST(RemoteConfigDownloadInfo, HostilePayloads) {
    ScratchDir dir;
    const std::wstring saved = dir.Path(L"info.xml");
    const std::wstring huge(4 << 20, L'A');
    std::wstring deep;
    // Gives 100000 nested elements that are never closed, a depth at which a parser that recurses
    // per level could run out of stack.
    for (int i = 0; i < 100000; ++i) deep += L"<a>";
    struct Case {
        std::wstring payload;
        int returned;
        int result;  // 77: untouched
        bool savedFile;
    } cases[] = {
        {L"<cmd value=\"4116\"><plist>0A0B</plist></cmd>", 1, 0, true},
        {L"<cmd value=\"4116\"><other/></cmd>", 1, 0, false},
        {L"<cmd value=\"4116\"/>", 1, 0, false},
        {L"<cmd value=\"4117\"><plist>0A</plist></cmd>", 0, -1, false},
        {L"<cmd><plist>0A</plist></cmd>", 0, -1, false},
        {L"<cmd value=\"\"/>", 0, -1, false},
        {L"<other value=\"4116\"><plist/></other>", 0, 77, false},
        {L"", 0, 77, false},
        {L"<cmd value=\"4116\"><plist>0A</cmd>", 0, 77, false},
        {L"<cmd value=\"4116\"", 0, 77, false},
        {L"not xml at all", 0, 77, false},
        {L"<cmd value=\"4116\"><plist>" + huge + L"</plist></cmd>", 1, 0, true},
        {L"<cmd value=\"" + huge + L"\"/>", 0, -1, false},
        {deep, 0, 77, false},
        {L"<cmd value=\"4116\"><plist>&bogus;</plist></cmd>", 1, 0, true},  // kept verbatim
    };
    // Failures are labelled by row number, because some payloads are millions of characters long.
    int row = 0;
    for (const Case& c : cases) {
        // A file saved by an earlier row would make this row look as if it had saved one.
        DeleteFileW(saved.c_str());
        int result = 77;
        std::set<CString> unused;
        EXPECT_EQ(c.returned, CUtil::ParseDownloadInfo(c.payload.c_str(), saved.c_str(), result, unused)) << row;
        EXPECT_EQ(c.result, result) << row;
        EXPECT_EQ(c.savedFile, GetFileAttributesW(saved.c_str()) != INVALID_FILE_ATTRIBUTES) << row;
        ++row;
    }
    // The whole document is saved, and an empty path saves nothing.
    int result = 1;
    std::set<CString> unused;
    DeleteFileW(saved.c_str());
    // The extra attribute x lies outside the plist, so finding it in the file shows that more than
    // the plist was written.
    ASSERT_EQ(1, CUtil::ParseDownloadInfo(L"<cmd value=\"4116\" x=\"1\"><plist>0A0B</plist></cmd>", saved.c_str(),
                                          result, unused));
    std::string text;
    ASSERT_TRUE(ZV::ReadFileToBuf(saved.c_str(), text));
    EXPECT_NE(std::string::npos, text.find("<cmd value=\"4116\" x=\"1\">")) << text;
    EXPECT_NE(std::string::npos, text.find("<plist>0A0B</plist>")) << text;
    DeleteFileW(saved.c_str());
    // A payload can be accepted without being saved: the return value is still 1.
    EXPECT_EQ(1, CUtil::ParseDownloadInfo(L"<cmd value=\"4116\"><plist>0A</plist></cmd>", L"", result, unused));
}
