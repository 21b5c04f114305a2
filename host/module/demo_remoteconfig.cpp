// Demo step of the remote-configuration decisions: values stored as the
// maker's service pushes them into "zolt_config", and what the client decides
// from them; a grey-release check and a pushed download-information payload.
#include <windows.h>

#include <cstdio>
#include <set>

#include "configinfo.h"
#include "misc.h"
#include "pexibridge.h"
#include "util.h"
#include "vorellointerface_common.h"

// The checks read what the loop below stores, so the values must be in place first and are deleted
// at the end. The result is the number of failed checks, or 1 when there is no store.
extern "C" __declspec(dllexport) int __cdecl vorello_demo_remoteconfig(int, wchar_t**) {
    int failures = 0;
    auto check = [&](bool ok, const char* what) {
        std::printf("remote config: %-58s %s\n", what, ok ? "ok" : "WRONG");
        if (!ok) ++failures;
    };
    IConfigInfo* store = static_cast<IConfigInfo*>(vorello::GetSharedInstance("ConfigInfo"));
    if (!store) {
        std::printf("remote config: no settings store\n");
        return 1;
    }
    const wchar_t* const kDomain = L"zolt_config";
    struct Pushed {
        const wchar_t* key;
        const wchar_t* value;
    } pushed[] = {
        {L"is_local_p2p_switch_enable", L"[1, 2, 1]"},
        {L"bUseHttpFeedBack", L"1"},
        {L"audio_use_dhp2p_rate", L"[4, 5]"},
        {L"video_use_dhp2p_rate", L"[\"2\", 3]"},
        {L"vorello_url", L"[\"*.vorello.com\", \"*.example.org\"]"},
        {L"vorello_dolbyPlayer", L"1"},
    };
    for (const Pushed& p : pushed) {
        store->SetString(kDomain, p.key, p.value);
        std::printf("remote config: stored %ls = %ls\n", p.key, p.value);
    }

    // This call comes before the read of bUseHttpFeedBack because it changes that key: 1 was
    // stored above and 0 is expected afterwards. The start value -1 would show a read that filled
    // in nothing.
    const bool http = CUtil::GetLocalUseHttp();
    int feedBack = -1;
    store->GetInt(kDomain, L"bUseHttpFeedBack", &feedBack);
    std::printf("remote config: HTTP fall-back %d (bUseHttpFeedBack now %d), P2P downloads %d\n", http, feedBack,
                CUtil::GetUseP2P());
    check(!http && feedBack == 0 && CUtil::GetUseP2P(), "switch 2 resets bUseHttpFeedBack; P2P stays on");
    // The two calls differ only in the last argument: true keeps 20, false turns it into 2.
    const int kept = CUtil::ConvertCmd(static_cast<ZVNetwork::DLCMD_t>(20), false, true);
    const int plain = CUtil::ConvertCmd(static_cast<ZVNetwork::DLCMD_t>(20), false, false);
    std::printf("remote config: download command 20 -> %d kept, %d plain\n", kept, plain);
    check(kept == 20 && plain == 2, "command 20 kept while P2P is on, else 2");

    // Audio lists [4, 5], so 5 gives 1 and 6 gives 2. Video lists ["2", 3]: the 3 is a number and
    // gives 1, while the 2 is text and gives 2.
    const int level5 = CUtil::GetAudioUseP2PType(static_cast<EM_SONG_LEVEL>(5));
    const int level6 = CUtil::GetAudioUseP2PType(static_cast<EM_SONG_LEVEL>(6));
    const int video2 = CUtil::GetVideoUseP2PType(static_cast<EM_VIDEO_LEVEL>(2));
    const int video3 = CUtil::GetVideoUseP2PType(static_cast<EM_VIDEO_LEVEL>(3));
    std::printf("remote config: audio level 5 -> %d, 6 -> %d; video level 2 -> %d, 3 -> %d (1 P2P, 2 not)\n", level5,
                level6, video2, video3);
    check(level5 == 1 && level6 == 2 && video2 == 2 && video3 == 1, "levels listed use P2P (a text \"2\" does not count)");
    check(CUtil::IsUseWMP(), "vorello_dolbyPlayer 1 switches the media-player engine on");

    const wchar_t* const urls[] = {L"https://y.vorello.com/page", L"https://a.example.org/",
                                   L"https://y.vorello.com/?next=http://evil.example.net/", L"https://evil.example.net/"};
    // Matched to urls by index. The third address has a listed host but carries another address in
    // its query, so it is refused; the fourth matches no pattern. The loop bound of 4 has to
    // follow both arrays.
    const bool expected[] = {true, true, false, false};
    bool urlsOk = true;
    for (int i = 0; i < 4; ++i) {
        const bool trusted = CUtil::IsVorelloURL(urls[i], 1);
        std::printf("remote config: %-55ls %s\n", urls[i], trusted ? "trusted" : "not trusted");
        urlsOk = urlsOk && trusted == expected[i];
    }
    check(urlsOk, "trusted hosts from the pushed list, no carried URLs");

    // The account need not be one of those in uin_gray, since full_switch is 1. The return value
    // and inGray are separate answers, and both must be 1.
    CStringA gray("{\"GrayStrategy\": {\"uin_gray\": [\"1\", 99999], \"full_switch\": 1}}");
    int inGray = 0, reason = 0;
    const int looked = CUtil::CheckUINGrayStrategy(gray, inGray, &reason);
    std::printf("remote config: account %llu, grey release %d (reason %d)\n", vorello::GetPexiUinEx(), inGray, reason);
    check(looked == 1 && inGray == 1, "the full switch lets every account into the grey release");

    std::set<CString> unused;
    // The results start at 5, a value no check expects, so an output left alone would show. The
    // accepted payload must set 0 and the other command -1.
    int result = 5;
    const int parsed = CUtil::ParseDownloadInfo(L"<cmd value=\"4116\"><plist>0A0B</plist></cmd>", L"", result, unused);
    int other = 5;
    const int refused = CUtil::ParseDownloadInfo(L"<cmd value=\"1\"/>", L"", other, unused);
    // The plist and cmd elements are never closed, so this must return 0. It shares its output
    // with the call before, so the -1 checked below must hold after both.
    const int broken = CUtil::ParseDownloadInfo(L"<cmd value=\"4116\"><plist>", L"", other, unused);
    std::printf("remote config: payload 4116 -> %d (result %d), other command -> %d (result %d), malformed -> %d\n",
                parsed, result, refused, other, broken);
    check(parsed == 1 && result == 0 && refused == 0 && other == -1 && broken == 0, "download-information payloads");
    std::printf("remote config: identification %ls\n", CUtil::GetVemta().GetString());

    // The store is shared, so the pushed values are removed here; left in place, they would go on
    // steering the client's decisions.
    for (const Pushed& p : pushed) store->DeleteKey(kDomain, p.key);
    // The account number came through the stand-in main module, which imports
    // the library: hand the core back and free the module the bridge loaded,
    // so that the host can still unload the library at the end.
    ReleaseVorelloCore();
    // GetModuleHandleW adds no reference and each FreeLibrary drops one, so the loop runs until
    // the module is gone. The break stops it from spinning when a free fails.
    while (HMODULE standin = GetModuleHandleW(L"Vorello.dll")) {
        if (!FreeLibrary(standin)) break;
    }
    return failures;
}
