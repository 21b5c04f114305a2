// The remote-configuration checks against a plain std::set lookup of the same
// host in the same run: CUtil::IsVorelloURL (store read, URL parse, pattern
// walk under the state lock) and a level policy check (store read, set look-up
// under the lock).
#include <windows.h>

#include <cstdio>
#include <set>
#include <string>

#include "include/configinfo.h"
#include "include/misc.h"
#include "include/util.h"
#include "benchutil.h"

namespace {

using bench::Best;

// Takes the hit count of each timed loop, so that the calls have a visible result and can't be
// optimised away.
volatile size_t g_sink;

}  // namespace

int main() {
    IConfigInfo* store = static_cast<IConfigInfo*>(vorello::GetSharedInstance("ConfigInfo"));
    if (!store) {
        std::printf("no settings store\n");
        return 1;
    }
    // Comes before the SetString calls because the lists that follow are test values, not settings
    // to keep.
    store->SetSaveDisabled(1);
    // The host in url, y.example.org, fits only the last of the three patterns.
    store->SetString(L"zolt_config", L"vorello_url", L"[\"*.vorello.com\", \"*.halvern.com\", \"*.example.org\"]");
    store->SetString(L"zolt_config", L"audio_use_dhp2p_rate", L"[4, 5, 8, 10]");

    const CString url = L"https://y.example.org/page/index.html?a=1&b=2";
    const std::set<std::string> hosts = {"y.vorello.com", "y.halvern.com", "y.example.org"};
    const std::set<int> levels = {4, 5, 8, 10};
    // Both checks must give a positive answer from the lists just stored before anything is timed;
    // otherwise the loops would measure the path of a failed lookup.
    if (!CUtil::IsVorelloURL(url, 1) || CUtil::GetAudioUseP2PType(static_cast<EM_SONG_LEVEL>(8)) != 1) {
        std::printf("checks disagree with the stored values\n");
        return 1;
    }
    const int n = 20000, rounds = 5;
    double own = Best(rounds, [&] {
        size_t hits = 0;
        for (int i = 0; i < n; ++i) hits += CUtil::IsVorelloURL(url, 1);
        g_sink = hits;
    });
    // The peer gets the host ready cut out, so it parses no URL, but it does build a std::string
    // for each lookup, and that is part of its time.
    double peer = Best(rounds, [&] {
        size_t hits = 0;
        for (int i = 0; i < n; ++i) hits += hosts.count(std::string("y.example.org"));
        g_sink = hits;
    });
    // Here the ratio is own time over peer time, so above 1 means the own check is slower. 0.04 s
    // for 20000 calls prints as 2 us/call. It must be printed before own and peer are reused
    // below.
    std::printf("IsVorelloURL           own %8.2f us/call  std::set host lookup %8.3f us/call  own/peer time %.1f\n",
                own * 1e6 / n, peer * 1e6 / n, own / peer);

    own = Best(rounds, [&] {
        size_t hits = 0;
        for (int i = 0; i < n; ++i) hits += CUtil::GetAudioUseP2PType(static_cast<EM_SONG_LEVEL>(8)) == 1;
        g_sink = hits;
    });
    peer = Best(rounds, [&] {
        size_t hits = 0;
        for (int i = 0; i < n; ++i) hits += levels.count(8);
        g_sink = hits;
    });
    std::printf("GetAudioUseP2PType     own %8.2f us/call  std::set level lookup %7.3f us/call  own/peer time %.1f\n",
                own * 1e6 / n, peer * 1e6 / n, own / peer);
    // The store is the shared instance, so the test lists are taken out again once the timing is
    // done.
    store->DeleteKey(L"zolt_config", L"vorello_url");
    store->DeleteKey(L"zolt_config", L"audio_use_dhp2p_rate");
    return 0;
}
