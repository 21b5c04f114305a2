// Song types, levels and quality: the conversion tables, file names, the
// lossless test, catalogue matching through the stand-in main module's
// catalogue manager, and the Dolby decision through the media player control.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "childprocess.h"
#include "loglines.h"
#include "songitem.h"
#include "songtypes.h"
#include "splithlp.h"
#include "commoninterface.h"
#include "../standins/vorellomain/catmgr.h"
#include "standinmodule.h"

#include <atlcomcli.h>

using vctest::StandinExport;

// Pins the conversion tables value by value, unknown input included. The two type tables are not
// inverses: client types 1, 3 and 4 survive the way to the server type and back, but 2 becomes 3
// and returns as 3, and 6 becomes 21 and returns as 0.
TEST(SongTypes, TablesOfTypesAndLevels) {
    // Paired by index with the array below; the loop bound is a literal and must grow with both.
    // The last three entries are types without a counterpart, which give -1.
    int clientTypes[] = {0, 1, 2, 3, 4, 6, 111, 112, 113, 5, -1, 114};
    int server[] = {4, 0, 3, 1, 2, 21, 111, 112, 113, -1, -1, -1};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(server[i], vorello::ClientSongType2ServerSongType(clientTypes[i])) << clientTypes[i];
    int serverTypes[] = {0, 1, 2, 21, 111, 112, 113, 5, 3, -7};
    // In this direction an unknown type gives 3 and not -1, so a caller cannot tell it from a real
    // 3.
    int client[] = {1, 3, 4, 0, 111, 112, 113, 3, 3, 3};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(client[i], vorello::ServerSongType2ClientSongType(serverTypes[i])) << serverTypes[i];
    EXPECT_EQ(4, vorello::ClientSongType2IPhoneSongType(2));
    EXPECT_EQ(7, vorello::ClientSongType2IPhoneSongType(7));
    // The index is the client level, 0 to 16. Several levels share a result: 4 and 5 both give 10,
    // 1 and 7 both give 3. Level 11 gives 0, the same answer as the out-of-range levels 17 and -1.
    int levels[] = {0, 3, 7, 6, 10, 10, 19, 3, 14, 16, 13, 0, 25, 26, 27, 28, 29};
    for (int i = 0; i <= 16; ++i) EXPECT_EQ(levels[i], vorello::ClientSongLevel2ServerSongLevel(i)) << i;
    EXPECT_EQ(0, vorello::ClientSongLevel2ServerSongLevel(17));
    EXPECT_EQ(0, vorello::ClientSongLevel2ServerSongLevel(-1));
    for (int t : {1, 2, 3, 111, 112, 113}) EXPECT_EQ(1, vorello::IsOnlineSong(t)) << t;
    for (int t : {0, 4, 6, 110}) EXPECT_EQ(0, vorello::IsOnlineSong(t)) << t;
    // Types 111 to 113 count as online songs as well, so the two tests overlap and do not exclude
    // each other.
    for (int t : {111, 112, 113}) EXPECT_EQ(1, vorello::IsLQSong(t)) << t;
    for (int t : {0, 1, 2, 3}) EXPECT_EQ(0, vorello::IsLQSong(t)) << t;
}

// A name is a prefix, a base name and an extension, where type and level together choose the first
// and last. Level 1 gives M500 for type 1, M5L0 for type 111 and KC50 for type 113. Levels without
// a name of their own, such as 7 and 17, and types such as 0, 3 and 114 fall back to M500 and
// .mp3.
TEST(SongTypes, FileNamesFollowTypeAndLevel) {
    struct Row {
        int type, level;
        const wchar_t* name;
    } rows[] = {
        {1, 1, L"M500song.mp3"},   {111, 1, L"M5L0song.mp3"}, {2, 2, L"O600song.ogg"},   {111, 2, L"O6L0song.ogg"},
        {1, 3, L"M800song.mp3"},   {111, 3, L"M8L0song.mp3"}, {1, 4, L"F000song.flac"},  {2, 5, L"F000song.flac"},
        {111, 5, L"F0L0song.flac"}, {111, 6, L"D00Asong.flac"}, {1, 8, L"RS02alt1.mp3"}, {1, 9, L"O400song.ogg"},
        {111, 9, L"M500song.mp3"}, {2, 10, L"RS01song.flac"}, {1, 12, L"D001song.mp4"},  {111, 13, L"O800song.ogg"},
        {1, 14, L"AI00alt2.flac"}, {1, 15, L"Q000alt3.flac"}, {2, 16, L"Q001alt3.flac"}, {1, 7, L"M500song.mp3"},
        {1, 11, L"M500song.mp3"},  {1, 0, L"M500song.mp3"},   {1, 17, L"M500song.mp3"},  {112, 4, L"R500song.mp3"},
        {113, 3, L"KC80song.hkm"}, {113, 11, L"KC40song.hkm"}, {113, 1, L"KC50song.hkm"}, {0, 4, L"M500song.mp3"},
        {3, 4, L"M500song.mp3"},   {114, 4, L"M500song.mp3"},
    };
    for (const Row& r : rows) {
        CString name, url;
        // The three alternatives replace the base name at certain levels only: alt1 at 8, alt2 at
        // 14, alt3 at 15 and 16. Level 10 keeps song, as in RS01song.flac.
        EXPECT_EQ(0, vorello::GetSongFileName(L"song", r.level, r.type, &name, &url, 0, L"alt1", L"alt2", L"alt3"));
        EXPECT_STREQ(r.name, name) << r.type << "/" << r.level;
    }
    // An empty alternative keeps the given base name.
    CString name, url;
    vorello::GetSongFileName(L"base", 8, 1, &name, &url, 0, L"", L"", L"");
    EXPECT_STREQ(L"RS02base.mp3", name);
    EXPECT_EQ(0, url.Find(L"http://"));
    // The searched text has 13 characters, so finding it at length minus 13 means the URL ends
    // with it. The URL carries .tpt where the file name has .mp3.
    EXPECT_EQ(url.GetLength() - 13, url.Find(L"/RS02base.tpt"));
    // Both outputs may be null; the call still returns 0.
    EXPECT_EQ(0, vorello::GetSongFileName(L"base", 1, 1, nullptr, nullptr, 0, L"", L"", L""));
}

TEST(SongTypes, LosslessNamesAnywhereInTheText) {
    const wchar_t* lossless[] = {L"http://x/a.FLAC?k=1", L"a.ape", L"b.wav", L"c.wvx", L"d.tta", L"x.zvcflac",
                                 L"m.mpc", L"zmflac", L"q.dsf", L"q.dff", L"y.tac", L"z.mac"};
    // The match ignores case and need not be at the end, as .FLAC before a query shows. The bare
    // word flac is not enough, while zmflac matches without a dot.
    for (const wchar_t* t : lossless) EXPECT_EQ(1, vorello::IsLossLessUrl(t)) << t;
    for (const wchar_t* t : {L"a.mp3", L"b.ogg", L"", L"flac"}) EXPECT_EQ(0, vorello::IsLossLessUrl(t)) << t;
}

TEST(SongTypes, ALocalSongIsFilledFromItsCatalogueEntry) {
    auto setFill = StandinExport<void(__cdecl*)(HRESULT)>("StandinSetCatMgrFill");
    auto seen = StandinExport<void(__cdecl*)(CatMgrSeen*)>("StandinCatMgrSeen");
    // Releases the manager when the test is left, also when an ASSERT returns early.
    CComPtr<IZVCatMgr> catMgr;
    ASSERT_EQ(S_OK, GetICatMgr(&catMgr));
    setFill = StandinExport<void(__cdecl*)(HRESULT)>("StandinSetCatMgrFill");
    seen = StandinExport<void(__cdecl*)(CatMgrSeen*)>("StandinCatMgrSeen");
    ASSERT_NE(nullptr, setFill);
    ASSERT_NE(nullptr, seen);
    setFill(S_OK);
    CatMgrSeen before;
    seen(&before);

    SongItem song;
    song.m_nSongType = 0;
    song.m_nValue4 = 4;
    song.m_nValue5 = 5;
    song.m_nValue7 = 7;
    song.m_strText2 = L"local text 2";
    // The match id is wider than 32 bits; a narrowed one would reach the catalogue as 0x23456789.
    CSplitHLP::SaveUint64Value(song, L"localSongMatchSong", 0x123456789ULL);
    ASSERT_EQ(1, vorello::CheckLocalSongInfo2PexiSong(catMgr, song));
    CatMgrSeen after;
    seen(&after);
    EXPECT_EQ(before.fillCalls + 1, after.fillCalls);
    EXPECT_EQ(0x123456789ULL, after.lastId);
    EXPECT_EQ(0, after.lastZero);
    // A successful match turns the local type 0 into 1 and takes the title from the catalogue.
    EXPECT_EQ(1, song.m_nSongType);
    EXPECT_STREQ(L"catalogue title", song.m_strText1);
    // These stay the local record's.
    EXPECT_EQ(4, song.m_nValue4);
    EXPECT_EQ(5, song.m_nValue5);
    EXPECT_EQ(7, song.m_nValue7);
    EXPECT_STREQ(L"local text 2", song.m_strText2);

    // A failed fill: the catalogue hears the local integer 6, the song returns.
    setFill(E_FAIL);
    SongItem failing;
    failing.m_nSongType = 0;
    failing.m_nValue6 = 66;
    failing.m_strText1 = L"local title";
    CSplitHLP::SaveUint64Value(failing, L"localSongMatchSong", 42);
    EXPECT_EQ(0, vorello::CheckLocalSongInfo2PexiSong(catMgr, failing));
    seen(&after);
    EXPECT_EQ(before.failedCalls + 1, after.failedCalls);
    EXPECT_EQ(66, after.lastFailedValue);
    EXPECT_STREQ(L"local title", failing.m_strText1);
    setFill(S_OK);

    // No match key, or not a local song: nothing is called.
    SongItem plain;
    plain.m_nSongType = 0;
    // Taken after the failed fill, so it is the count that the two refused songs below must leave
    // unchanged.
    long calls = after.fillCalls;
    EXPECT_EQ(0, vorello::CheckLocalSongInfo2PexiSong(catMgr, plain));
    SongItem online;
    online.m_nSongType = 1;
    CSplitHLP::SaveUint64Value(online, L"localSongMatchSong", 9);
    EXPECT_EQ(0, vorello::CheckLocalSongInfo2PexiSong(catMgr, online));
    seen(&after);
    EXPECT_EQ(calls, after.fillCalls);
    LogLines log;
    // The message appears although plain has no match key, so a null manager is reported before
    // the lack of a key could end the call.
    EXPECT_EQ(0, vorello::CheckLocalSongInfo2PexiSong(nullptr, plain));
    EXPECT_TRUE(log.Has(L"operation:pCatMgr")) << log.All();
}

TEST(SongTypes, TheExcellentModeFollowsBit26OfSA) {
    SongItem song;
    song.m_nSongType = 1;
    EXPECT_EQ(1, vorello::IsCanExcellent(song));  // no "SA"
    CSplitHLP::SaveIntValue(song, L"SA", 1 << 26);
    EXPECT_EQ(0, vorello::IsCanExcellent(song));
    // Sets the neighbours of bit 26 but not the bit itself, so a test against the wrong bit would
    // show. The value must replace the one saved before; if bit 26 remained, the answer would stay
    // 0.
    CSplitHLP::SaveIntValue(song, L"SA", (1 << 25) | (1 << 27));
    EXPECT_EQ(1, vorello::IsCanExcellent(song));
    EXPECT_EQ(1, vorello::IsSupportExcellent());  // Windows 10 in the test prefix
}

// The answer is kept per process, so each branch runs in a probe of its own.
TEST(SongTypes, DolbyNeedsTheMediaPlayerControlWhenTheSwitchIsOn) {
    EXPECT_EQ(11, vctest::RunChild(L"vc-dolby-probe.exe", L""));
    // Wine's per-program overrides: an empty value disables the DLL.
    const wchar_t kOverrides[] = L"Software\\Wine\\AppDefaults\\vc-dolby-probe.exe\\DllOverrides";
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, kOverrides, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr));
    RegSetValueExW(key, L"wmp", 0, REG_SZ, reinterpret_cast<const BYTE*>(L""), sizeof(wchar_t));
    RegCloseKey(key);
    // The override is stored under the name of the probe, so it affects this child and not the
    // test program. It must be written before the child starts.
    long rc = vctest::RunChild(L"vc-dolby-probe.exe", L"");
    // Removed before the result is checked, so a failed expectation does not leave the DLL
    // disabled for later runs.
    RegDeleteKeyW(HKEY_CURRENT_USER, kOverrides);
    EXPECT_EQ(10, rc);
}
