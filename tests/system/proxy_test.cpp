// Proxy detection: proxy texts, bypass lists, the credential and time-out
// rules through scripted WinHTTP entry points, and Wine's WinHTTP on a fixed
// proxy written first (no detection here ever reaches the network).
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "asyncdetectieproxy.h"
#include "proxysettings.h"

namespace {

using asyncproxy::ParseProxyList;

// The rows fix these rules: no scheme or http gives type 3, socks gives 2, and another scheme
// gives 0 and stays in the server text. Ports 2 and 65534 are accepted while 0, 1 and 65535 are
// refused. In a bracketed address only a colon after the bracket starts the port.
TEST(ProxyText, PiecesPortsAndServers) {
    struct Case {
        const wchar_t* text;
        int type;
        const wchar_t* server;
        unsigned short port;
    } cases[] = {
        {L"http=10.0.0.2:808;https=10.0.0.2:443", 3, L"10.0.0.2", 808},
        {L"socks=10.0.0.1:108", 2, L"10.0.0.1", 108},
        {L"10.0.0.1:312", 3, L"10.0.0.1", 312},
        {L"https=a:1;ftp=b:2", 0, L"ftp=b", 2},
        {L"proxy.test:65534", 3, L"proxy.test", 65534},
        {L"[::1]:8080", 3, L"[::1]", 8080},
        {L"http=[fe80::1]:3128", 3, L"[fe80::1]", 3128},
        // Refused: the default record.
        {L"a:0", 0, L"", 0},
        {L"a:1", 0, L"", 0},
        {L"a:65535", 0, L"", 0},
        {L"a:70000", 0, L"", 0},  // would be 4464 in 16 bits
        {L"a:4294967297", 0, L"", 0},
        {L"a:80x", 0, L"", 0},
        {L"a:", 0, L"", 0},
        {L"noport", 0, L"", 0},
        {L"[::1]8080", 0, L"", 0},
        {L"", 0, L"", 0},
    };
    for (const Case& c : cases) {
        // A refused text still returns a record: type 0, empty server, port 0. Callers see no
        // separate error.
        Util::Proxy_Util r = ParseProxyList(c.text);
        EXPECT_EQ(r.type, c.type) << c.text;
        EXPECT_STREQ(r.server.GetString(), c.server) << c.text;
        EXPECT_EQ(r.port, c.port) << c.text;
    }
}

TEST(ProxyText, BypassListAndLoggedKey) {
    // "<local>" covers hosts without a dot, such as intranet. The blank after the first semicolon
    // must not become part of the next pattern.
    const wchar_t* list = L"<local>; *.bypass.test;10.1.*";
    struct Case {
        const wchar_t* url;
        bool bypassed;
    } cases[] = {
        {L"http://intranet/x", true},       {L"http://www.bypass.test/a", true}, {L"https://WWW.Bypass.Test:8443/", true},
        {L"http://10.1.2.3/", true},        {L"http://music.test/", false},      {L"http://bypass.test.evil/", false},
        {L"http://user@intranet.test/", false},
    };
    // Case and port play no part, but a pattern must cover the whole host: bypass.test.evil does
    // not end in .bypass.test. In the last row the user part is cut off first, and intranet.test
    // has a dot, so it is not local.
    for (const Case& c : cases) EXPECT_EQ(asyncproxy::BypassMatches(list, c.url), c.bypassed) << c.url;
    // User, password, port, path and query are dropped, so neither the password nor the token is
    // left in the text.
    EXPECT_EQ(asyncproxy::UrlSchemeAndHost(L"https://user:pw@music.test:8443/api?token=s3cret#x"), L"https://music.test");
    // The colons within the brackets belong to the address; only the port after them is removed.
    EXPECT_EQ(asyncproxy::UrlSchemeAndHost(L"http://[::1]:80/p"), L"http://[::1]");
}

// ---- scripted WinHTTP ----------------------------------------------------------

struct Script {
    // One global object holds both the answers the fakes give and the calls they record. Each
    // scripted test assigns a fresh Script first, or records of the test before would remain.
    BOOL autoDetect = FALSE;
    const wchar_t* scriptUrl = nullptr;
    const wchar_t* proxy = nullptr;
    const wchar_t* bypass = nullptr;
    std::vector<DWORD> answers;  // per GetProxyForUrl call: 0 success, else the error
    const wchar_t* answerProxy = L"10.9.9.9:3128";
    std::vector<BOOL> autoLogon;
    std::vector<DWORD> flags;
    std::vector<std::wstring> scripts;
    int timeouts[4] = {};
    bool timeoutsBeforeQuery = false;
    int opened = 0, closed = 0;
} g_s;

// WinHTTP hands out strings that its caller releases with GlobalFree, so the fakes must allocate
// them the same way; a literal could not be freed. Null stays null and means that the setting is
// absent.
LPWSTR Dup(const wchar_t* text) {
    if (!text) return nullptr;
    size_t n = wcslen(text) + 1;
    LPWSTR copy = static_cast<LPWSTR>(GlobalAlloc(GMEM_FIXED, n * sizeof(wchar_t)));
    memcpy(copy, text, n * sizeof(wchar_t));
    return copy;
}

HINTERNET WINAPI FakeOpen(LPCWSTR, DWORD access, LPCWSTR, LPCWSTR, DWORD flags) {
    ++g_s.opened;
    // Opens only for the default proxy setting in asynchronous mode; other arguments give null, as
    // a failed open would. The address of g_s serves just as a non-null handle, and the fakes do
    // not read through it.
    return (access == WINHTTP_ACCESS_TYPE_DEFAULT_PROXY && flags == WINHTTP_FLAG_ASYNC) ? (HINTERNET)&g_s : nullptr;
}
BOOL WINAPI FakeClose(HINTERNET) { return ++g_s.closed, TRUE; }
BOOL WINAPI FakeConfig(WINHTTP_CURRENT_USER_IE_PROXY_CONFIG* c) {
    c->fAutoDetect = g_s.autoDetect;
    c->lpszAutoConfigUrl = Dup(g_s.scriptUrl);
    c->lpszProxy = Dup(g_s.proxy);
    c->lpszProxyBypass = Dup(g_s.bypass);
    return TRUE;
}
BOOL WINAPI FakeSetTimeouts(HINTERNET, int a, int b, int c, int d) {
    g_s.timeouts[0] = a, g_s.timeouts[1] = b, g_s.timeouts[2] = c, g_s.timeouts[3] = d;
    // autoLogon grows by one with each query, so while it is empty no query has been made and the
    // time-outs came in time.
    g_s.timeoutsBeforeQuery = g_s.autoLogon.empty();
    return TRUE;
}
BOOL WINAPI FakeGetProxyForUrl(HINTERNET, LPCWSTR, WINHTTP_AUTOPROXY_OPTIONS* o, WINHTTP_PROXY_INFO* info) {
    // Taken before the push below, so the first call has index 0 and reads the first answer. Calls
    // beyond the end of the list succeed.
    size_t call = g_s.autoLogon.size();
    g_s.autoLogon.push_back(o->fAutoLogonIfChallenged);
    g_s.flags.push_back(o->dwFlags);
    g_s.scripts.push_back(o->lpszAutoConfigUrl ? o->lpszAutoConfigUrl : L"");
    DWORD answer = call < g_s.answers.size() ? g_s.answers[call] : 0;
    if (answer) {
        // The reason for a failure travels through the last error, as with the real function; the
        // retry rule depends on it.
        SetLastError(answer);
        return FALSE;
    }
    info->dwAccessType = WINHTTP_ACCESS_TYPE_NAMED_PROXY;
    info->lpszProxy = Dup(g_s.answerProxy);
    info->lpszProxyBypass = nullptr;
    return TRUE;
}

// The order must follow the members of WinHttpApi, as the initializer matches them by position.
const asyncproxy::WinHttpApi kFake = {&FakeOpen, &FakeClose, &FakeConfig, &FakeGetProxyForUrl, &FakeSetTimeouts};

TEST(ProxyDetection, DiscoveredScriptsNeverGetCredentials) {
    g_s = Script();
    g_s.autoDetect = TRUE;
    // Only one answer is scripted, so a second query would succeed. A forbidden retry would then
    // show in the result as well as in the record.
    g_s.answers = {ERROR_WINHTTP_LOGIN_FAILURE};
    Util::Proxy_Util r;
    EXPECT_FALSE(asyncproxy::DetectProxyForUrl(kFake, L"http://music.test/", r));
    EXPECT_EQ(g_s.autoLogon, std::vector<BOOL>{FALSE});  // no second try with the user's log-on
    EXPECT_EQ(g_s.flags, std::vector<DWORD>{WINHTTP_AUTOPROXY_AUTO_DETECT});
    EXPECT_TRUE(g_s.timeoutsBeforeQuery);
    for (int t : g_s.timeouts) EXPECT_EQ(t, asyncproxy::kTimeoutMs);
    // A failed detection must close each session it opened, too.
    EXPECT_EQ(g_s.opened, g_s.closed);
}

TEST(ProxyDetection, ConfiguredScriptRetriesWithLogonOnlyAfterALogonFailure) {
    struct Case {
        std::vector<DWORD> answers;
        std::vector<BOOL> autoLogon;
        // In the first row the query without log-on fails with a log-on error, and the second one
        // with log-on succeeds. The time-out row shows that other errors do not lead to a retry.
        bool result;
    } cases[] = {
        {{ERROR_WINHTTP_LOGIN_FAILURE, 0}, {FALSE, TRUE}, true},
        {{ERROR_WINHTTP_TIMEOUT}, {FALSE}, false},
        {{0}, {FALSE}, true},
    };
    for (const Case& c : cases) {
        g_s = Script();
        g_s.autoDetect = TRUE;  // with a script URL too: the URL is used
        g_s.scriptUrl = L"http://config.test/proxy.pac";
        g_s.answers = c.answers;
        Util::Proxy_Util r;
        EXPECT_EQ(asyncproxy::DetectProxyForUrl(kFake, L"http://music.test/", r), c.result);
        EXPECT_EQ(g_s.autoLogon, c.autoLogon);
        // Covers the retry as well: both queries must use the configured script and must not fall
        // back to discovery.
        for (size_t i = 0; i < g_s.flags.size(); ++i) {
            EXPECT_EQ(g_s.flags[i], (DWORD)WINHTTP_AUTOPROXY_CONFIG_URL);
            EXPECT_EQ(g_s.scripts[i], L"http://config.test/proxy.pac");
        }
        if (c.result) {
            EXPECT_EQ(r.type, 3);
            EXPECT_STREQ(r.server.GetString(), L"10.9.9.9");
            EXPECT_EQ(r.port, 3128);
        }
    }
}

TEST(ProxyDetection, FixedProxyHonoursItsBypassList) {
    g_s = Script();
    g_s.proxy = L"http=10.0.0.2:808;https=10.0.0.2:443";
    g_s.bypass = L"<local>;*.bypass.test";
    Util::Proxy_Util r;
    // 9 is a marker, so the 0 expected below must have been written by the detection.
    r.type = 9;
    // A bypassed host counts as a successful detection; the record then has type 0, meaning no
    // proxy.
    ASSERT_TRUE(asyncproxy::DetectProxyForUrl(kFake, L"http://www.bypass.test/x", r));
    EXPECT_EQ(r.type, 0);  // straight to the host
    ASSERT_TRUE(asyncproxy::DetectProxyForUrl(kFake, L"http://music.test/x", r));
    EXPECT_EQ(r.type, 3);
    EXPECT_EQ(r.port, 808);
    EXPECT_TRUE(g_s.autoLogon.empty());  // no script was asked for
    // With no proxy, no script and discovery off there is nothing to detect, so the result is
    // false even though a bypass list is still set.
    g_s.proxy = nullptr;
    EXPECT_FALSE(asyncproxy::DetectProxyForUrl(kFake, L"http://music.test/x", r));
}

TEST(ProxyDetection, WineWinHttpOnAFixedProxy) {
    ASSERT_TRUE(testproxy::WriteFixedProxySettings());
    // Make sure Wine reads it as written before anything detects.
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG c = {};
    HMODULE winhttp = LoadLibraryW(L"winhttp.dll");
    ASSERT_NE(winhttp, nullptr);
    auto readConfig = reinterpret_cast<BOOL(WINAPI*)(WINHTTP_CURRENT_USER_IE_PROXY_CONFIG*)>(
        GetProcAddress(winhttp, "WinHttpGetIEProxyConfigForCurrentUser"));
    ASSERT_NE(readConfig, nullptr);
    ASSERT_TRUE(readConfig(&c));
    EXPECT_FALSE(c.fAutoDetect);
    EXPECT_EQ(c.lpszAutoConfigUrl, nullptr);
    ASSERT_NE(c.lpszProxy, nullptr);
    // Copied before the strings are freed. They are freed before the assertion on the text, which
    // could leave the test early.
    std::wstring proxy = c.lpszProxy;
    for (LPWSTR t : {c.lpszProxy, c.lpszProxyBypass, c.lpszAutoConfigUrl})
        if (t) GlobalFree(t);
    ASSERT_EQ(proxy, L"http=10.0.0.2:808;https=10.0.0.2:443");
    // Checked again as an assertion, which stops the test: with discovery on, the detection below
    // could go out to the network.
    ASSERT_FALSE(c.fAutoDetect);

    Util::Proxy_Util r;
    ASSERT_TRUE(Util::SystemAPI::GetAutoDetectIEProxy(L"http://music.test/song?token=1", r));
    EXPECT_EQ(r.type, 3);
    EXPECT_STREQ(r.server.GetString(), L"10.0.0.2");
    EXPECT_EQ(r.port, 808);
    // WinHTTP stays bound after a detection until its release is asked for, which the last test
    // does.
    EXPECT_TRUE(asyncproxy::WinHttpBound());
    // The same record is used again, so its type must change from 3 to 0 for the bypassed host.
    ASSERT_TRUE(Util::SystemAPI::GetAutoDetectIEProxy(L"http://local.bypass.test/", r));
    EXPECT_EQ(r.type, 0);
}

// Last in this file: afterwards WinHTTP is freed after every detection.
TEST(ProxyDetection, WinHttpIsFreedOnlyAfterTheLastDetection) {
    ASSERT_TRUE(testproxy::WriteFixedProxySettings());
    asyncproxy::WinHttpApi first, second;
    // Each acquire counts as one use and needs its own ReleaseWinHttpUse; here two are open at
    // once.
    ASSERT_TRUE(asyncproxy::AcquireWinHttp(first));
    ASSERT_TRUE(asyncproxy::AcquireWinHttp(second));
    // Only asks for the release. With two uses open WinHTTP must stay bound, or their function
    // pointers would lead into a freed library.
    asyncproxy::ReleaseWinHttpWhenIdle();  // as UnInit does, with two detections inside
    EXPECT_TRUE(asyncproxy::WinHttpBound());
    asyncproxy::ReleaseWinHttpUse();
    EXPECT_TRUE(asyncproxy::WinHttpBound());
    // The count goes from 2 to 1 to 0, and only this last step frees the library.
    asyncproxy::ReleaseWinHttpUse();
    EXPECT_FALSE(asyncproxy::WinHttpBound());
    // A detection after that binds again and lets go when it ends.
    Util::Proxy_Util r;
    EXPECT_TRUE(Util::SystemAPI::GetAutoDetectIEProxy(L"http://music.test/", r));
    // The earlier request to release stays in force, so a single detection now frees the library
    // itself when it ends.
    EXPECT_FALSE(asyncproxy::WinHttpBound());
}

}  // namespace
