/*
 * Translates song types and levels between several numberings, builds file names and URLs from
 * them, and answers what a song or the system supports. The translations are plain switches and
 * tables with a fixed result for unknown numbers. GetSongFileName lets FormOf choose the prefix,
 * the extension and the base name, then assembles the texts. IsCanExcellent may first have a local
 * song rewritten from the catalogue before it reads a flag from it. IsSupportDolby keeps the
 * outcome of its player probe in static variables shared by all threads.
 */
#include "songtypes.h"

#include <windows.h>
#include <objbase.h>

#include <atlcomcli.h>

#include "buildsettings.h"
#include "client/comslot.h"
#include "commoninterface.h"
#include "loger.h"
#include "osversion.h"
#include "songitem.h"
#include "splithlp.h"
#include "util.h"

namespace {

// Operations of the catalogue manager the library uses, by slot.
const int kCatMgrFillFromCatalogue = 19;
const int kCatMgrMatchFailed = 38;
// The close operation of the media player control.
const int kPlayerClose = 7;

const CLSID kWmpClass = {0x6BF52A52, 0x394A, 0x11D3, {0xB1, 0x53, 0x00, 0xC0, 0x4F, 0x79, 0xFA, 0xA6}};
const IID kWmpInterface = {0x6BF52A4F, 0x394A, 0x11D3, {0xB1, 0x53, 0x00, 0xC0, 0x4F, 0x79, 0xFA, 0xA6}};

struct FileForm {
    const wchar_t* prefix;
    const wchar_t* extension;
    int alternative;  // 0 the given base, else 1..3
};

// The type is settled before the level: 112 ignores the level, 113 distinguishes only levels 3 and
// 11, and types other than 1, 2 and 111 get the M500 form, so type 3 at level 6 still gives "M500"
// and ".mp3". Type 111 differs from 1 and 2 only at levels 1 to 5 and 9.
FileForm FormOf(int level, int songType) {
    if (songType == 112) return {L"R500", L".mp3", 0};
    if (songType == 113) {
        if (level == 3) return {L"KC80", L".hkm", 0};
        if (level == 11) return {L"KC40", L".hkm", 0};
        return {L"KC50", L".hkm", 0};
    }
    const bool online = songType == 1 || songType == 2;
    const bool lq = songType == 111;
    if (!online && !lq) return {L"M500", L".mp3", 0};
    switch (level) {
    case 1: return {lq ? L"M5L0" : L"M500", L".mp3", 0};
    case 2: return {lq ? L"O6L0" : L"O600", L".ogg", 0};
    case 3: return {lq ? L"M8L0" : L"M800", L".mp3", 0};
    case 4:
    case 5: return {lq ? L"F0L0" : L"F000", L".flac", 0};
    case 6: return {L"D00A", L".flac", 0};
    case 8: return {L"RS02", L".mp3", 1};
    case 9: return lq ? FileForm{L"M500", L".mp3", 0} : FileForm{L"O400", L".ogg", 0};
    case 10: return {L"RS01", L".flac", 0};
    case 12: return {L"D001", L".mp4", 0};
    case 13: return {L"O800", L".ogg", 0};
    case 14: return {L"AI00", L".flac", 2};
    case 15: return {L"Q000", L".flac", 3};
    case 16: return {L"Q001", L".flac", 3};
    default: return {L"M500", L".mp3", 0};
    }
}

}  // namespace

namespace vorello {

int ClientSongType2ServerSongType(int type) {
    switch (type) {
    case 0: return 4;
    case 1: return 0;
    case 2: return 3;
    case 3: return 1;
    case 4: return 2;
    case 6: return 21;
    case 111:
    case 112:
    case 113: return type;
    default: return -1;
    }
}

// This does not invert ClientSongType2ServerSongType: client type 0 becomes 4 there and returns
// from here as 3. Unknown numbers also become 3, not -1.
int ServerSongType2ClientSongType(int type) {
    switch (type) {
    case 0: return 1;
    case 1: return 3;
    case 2: return 4;
    case 21: return 0;
    case 111:
    case 112:
    case 113: return type;
    default: return 3;
    }
}

int ClientSongType2IPhoneSongType(int type) { return type == 2 ? 4 : type; }

int ClientSongLevel2ServerSongLevel(int level) {
    // Indexed by the client level. Levels 4 and 5 share 10, and 1 and 7 share 3, so the mapping
    // cannot be reversed. Level 11 gives 0, just like a level out of range.
    static const int kLevels[17] = {0, 3, 7, 6, 10, 10, 19, 3, 14, 16, 13, 0, 25, 26, 27, 28, 29};
    return level < 0 || level > 16 ? 0 : kLevels[level];
}

int IsOnlineSong(int type) {
    return type == 1 || type == 2 || type == 3 || type == 111 || type == 112 || type == 113 ? 1 : 0;
}

int IsLQSong(int type) { return type == 111 || type == 112 || type == 113 ? 1 : 0; }

int GetSongFileName(const CString& base, int level, int songType, CString* fileName, CString* url, int,
                    CString alternative1, CString alternative2, CString alternative3) {
    FileForm form = FormOf(level, songType);
    CString name = base;
    const CString* alternatives[] = {&alternative1, &alternative2, &alternative3};
    // An empty alternative falls back to base. Level 14 with type 1, base "abc" and alternative2
    // "xyz" gives "AI00xyz.flac", and a URL ending in "/AI00xyz.tpt", since the URL does not use
    // the form's extension.
    if (form.alternative && !alternatives[form.alternative - 1]->IsEmpty()) name = *alternatives[form.alternative - 1];
    if (fileName) *fileName = CString(form.prefix) + name + form.extension;
    if (url) *url = CString(L"http://") + VC_SONG_FILE_HOST + L"/" + form.prefix + name + L".tpt";
    return 0;
}

int IsLossLessUrl(CString text) {
    static const wchar_t* const kLossless[] = {L".ape", L".mac", L".flac", L".tac", L".wav",     L".dff",
                                               L".dsf", L".wv",  L".tta",  L".zvcflac", L".mpc", L"mflac"};
    text.MakeLower();
    for (const wchar_t* ext : kLossless)
        if (text.Find(ext) >= 0) return 1;
    return 0;
}

int CheckLocalSongInfo2PexiSong(IZVCatMgr* pCatMgr, SongItem& song) {
    if (!ZVP_CHECK(pCatMgr)) return 0;
    if (song.m_nSongType != 0) return 0;
    // Taken before the catalogue call, which receives the address of song and may change it. The
    // copy serves both outcomes: it is assigned back after a failure, and after a success it
    // supplies the fields that stay local.
    SongItem kept(song);
    unsigned __int64 match = CSplitHLP::GetUint64Value(song, L"localSongMatchSong");
    if (match == 0) return 0;
    HRESULT hr = CallComSlot(pCatMgr, kCatMgrFillFromCatalogue, match, &song, 0);
    if (FAILED(hr)) {
        CallComSlot(pCatMgr, kCatMgrMatchFailed, kept.m_nValue6);
        song = kept;
        return 0;
    }
    // For these four fields the local record wins over what the catalogue call filled in.
    song.m_nValue4 = kept.m_nValue4;
    song.m_nValue5 = kept.m_nValue5;
    song.m_nValue7 = kept.m_nValue7;
    song.m_strText2 = kept.m_strText2;
    return 1;
}

// The song is not const because a local one, type 0, can be rewritten here. Without a catalogue
// manager that step is skipped and the song is judged as it stands. Bit 26 of "SA" set means 0.
int IsCanExcellent(SongItem& song) {
    if (song.m_nSongType == 0) {
        CComPtr<IZVCatMgr> catMgr;
        if (SUCCEEDED(GetICatMgr(&catMgr)) && catMgr) CheckLocalSongInfo2PexiSong(catMgr, song);
    }
    int sa = 0;
    CSplitHLP::GetIntValue(song, L"SA", sa);
    return (sa & (1 << 26)) ? 0 : 1;
}

int IsSupportExcellent() { return IsWindows7OrLater(); }

int IsSupportDolby() {
    if (!CUtil::IsUseWMP()) return IsWindows10OrLater();
    static volatile LONG probePending = 1;
    static volatile LONG supported = 1;
    const bool win10 = IsWindows10OrLater() != 0;
    // The exchange hands the 1 to a single thread, so the player is created at most once in the
    // process. Callers arriving while the probe runs read the initial 1 of supported. Testing
    // win10 first keeps older systems from starting the probe.
    if (win10 && InterlockedExchange(&probePending, 0) == 1) {
        IUnknown* player = nullptr;
        HRESULT hr = CoCreateInstance(kWmpClass, nullptr, CLSCTX_INPROC_SERVER, kWmpInterface,
                                      reinterpret_cast<void**>(&player));
        InterlockedExchange(&supported, SUCCEEDED(hr) && player ? 1 : 0);
        WriteLog(1, 2, L"IsSupportDolby s_bSuport = %d, hr=%d", static_cast<int>(supported), static_cast<int>(hr));
        // Nothing to close or release after a failed creation.
        if (player) {
            CallComSlot(player, kPlayerClose);
            player->Release();
        }
    }
    return win10 && supported ? 1 : 0;
}

}  // namespace vorello
