// Proxy detection through WinHTTP, bound at run time, on the cache of slow
// queries.
#include "asyncdetectieproxy.h"

#include <cwctype>
#include <vector>

#include <json/json.h>

#include "asyncapibase.h"
#include "asyncapiinternal.h"
#include "loger.h"
#include "unicodeconv.h"
#include "zvplock.h"

namespace asyncproxy {

namespace {

// The binding, and the detections inside it: WinHTTP is freed only when none is.
CZVPCritSec g_bindLock;
HMODULE g_module = nullptr;
WinHttpApi g_api = {};
bool g_bound = false;
// Detections between AcquireWinHttp and ReleaseWinHttpUse; above zero, the library must stay
// loaded.
int g_inUse = 0;
// Stays set once asked for. A later detection binds WinHTTP again, and the last one to end frees
// it again.
bool g_freeRequested = false;

// The caller holds g_bindLock. It also cleans up after a failed binding, so g_module may be null
// here.
void FreeNow() {
    if (g_module) FreeLibrary(g_module);
    g_module = nullptr;
    g_api = WinHttpApi();
    g_bound = false;
}

}  // namespace

// Loads WinHTTP on first use and hands out a copy of the function pointers, which is used without
// the lock; the count keeps them valid. Each true return needs one ReleaseWinHttpUse, while false
// has taken no count.
bool AcquireWinHttp(WinHttpApi& api) {
    CZVPAutoLock<CZVPCritSec> guard(&g_bindLock);
    if (!g_bound) {
        g_module = LoadLibraryW(L"WinHttp.dll");
        WinHttpApi found = {};
        if (g_module) {
            found.Open = reinterpret_cast<decltype(found.Open)>(GetProcAddress(g_module, "WinHttpOpen"));
            found.CloseHandle = reinterpret_cast<decltype(found.CloseHandle)>(GetProcAddress(g_module, "WinHttpCloseHandle"));
            found.GetIEProxyConfigForCurrentUser = reinterpret_cast<decltype(found.GetIEProxyConfigForCurrentUser)>(
                GetProcAddress(g_module, "WinHttpGetIEProxyConfigForCurrentUser"));
            found.GetProxyForUrl =
                reinterpret_cast<decltype(found.GetProxyForUrl)>(GetProcAddress(g_module, "WinHttpGetProxyForUrl"));
            found.SetTimeouts = reinterpret_cast<decltype(found.SetTimeouts)>(GetProcAddress(g_module, "WinHttpSetTimeouts"));
        }
        // All five functions or none: a partial binding is undone, and the next call tries afresh.
        if (!found.Open || !found.CloseHandle || !found.GetIEProxyConfigForCurrentUser || !found.GetProxyForUrl ||
            !found.SetTimeouts) {
            vorello::WriteLog(1, 4, L"Failed to load winhttp module");
            FreeNow();
            return false;
        }
        g_api = found;
        g_bound = true;
    }
    ++g_inUse;
    api = g_api;
    return true;
}

void ReleaseWinHttpUse() {
    CZVPAutoLock<CZVPCritSec> guard(&g_bindLock);
    // A release without a matching acquire is ignored, so the count cannot go below zero.
    if (g_inUse > 0 && --g_inUse == 0 && g_freeRequested) FreeNow();
}

namespace {

void GlobalFreeText(LPWSTR text) {
    // WinHTTP hands its proxy strings to the caller, who must free them with GlobalFree.
    if (text) GlobalFree(text);
}

bool Contains(const std::wstring& text, const wchar_t* part) { return text.find(part) != std::wstring::npos; }

std::wstring Lower(std::wstring s) {
    for (wchar_t& c : s) c = static_cast<wchar_t>(towlower(c));
    return s;
}

// '*' matches any run, compared without case.
bool WildcardMatch(const wchar_t* pattern, const wchar_t* text) {
    // The last star seen and the text position from which it is tried again. Going back to the
    // last star alone is enough, so no recursion is needed.
    const wchar_t *star = nullptr, *resume = nullptr;
    while (*text) {
        if (*pattern == L'*') {
            star = pattern++;
            resume = text;
        } else if (towlower(*pattern) == towlower(*text)) {
            ++pattern, ++text;
        } else if (star) {
            // The star takes in one more character and matching restarts behind it. For "*ab" on
            // "aab", the "b" fails against the second "a", resume moves to 1, and "ab" then
            // matches.
            pattern = star + 1;
            text = ++resume;
        } else {
            return false;
        }
    }
    while (*pattern == L'*') ++pattern;
    return *pattern == 0;
}

// Host of a URL: after "scheme://", before path, query or fragment, without
// user and port.
std::wstring UrlHost(const std::wstring& url, std::wstring* scheme) {
    size_t begin = url.find(L"://");
    if (scheme) *scheme = begin == std::wstring::npos ? L"" : url.substr(0, begin);
    begin = begin == std::wstring::npos ? 0 : begin + 3;
    size_t end = url.find_first_of(L"/?#", begin);
    std::wstring authority = url.substr(begin, end == std::wstring::npos ? std::wstring::npos : end - begin);
    size_t at = authority.rfind(L'@');
    if (at != std::wstring::npos) authority.erase(0, at + 1);
    // The colons of an IPv6 address are no port separators, so "[::1]:80" is cut at the bracket
    // and gives "[::1]".
    if (!authority.empty() && authority[0] == L'[') {
        size_t close = authority.find(L']');
        return close == std::wstring::npos ? authority : authority.substr(0, close + 1);
    }
    size_t colon = authority.find(L':');
    return colon == std::wstring::npos ? authority : authority.substr(0, colon);
}

}  // namespace

bool WinHttpBound() {
    CZVPAutoLock<CZVPCritSec> guard(&g_bindLock);
    return g_bound;
}

void ReleaseWinHttpWhenIdle() {
    CZVPAutoLock<CZVPCritSec> guard(&g_bindLock);
    g_freeRequested = true;
    if (g_inUse == 0) FreeNow();
}

std::wstring UrlSchemeAndHost(const std::wstring& url) {
    std::wstring scheme;
    std::wstring host = UrlHost(url, &scheme);
    return scheme.empty() ? host : scheme + L"://" + host;
}

// True when an entry of the list names the URL's host, with wildcards and without regard to case.
// A URL with no host matches nothing.
bool BypassMatches(const std::wstring& bypassList, const std::wstring& url) {
    std::wstring host = UrlHost(url, nullptr);
    if (host.empty()) return false;
    size_t at = 0;
    while (at < bypassList.size()) {
        size_t end = bypassList.find_first_of(L"; \t\r\n,", at);
        std::wstring entry = bypassList.substr(at, end == std::wstring::npos ? std::wstring::npos : end - at);
        at = end == std::wstring::npos ? bypassList.size() : end + 1;
        // Two separators in a row, as in "a; b", yield an empty entry.
        if (entry.empty()) continue;
        if (Lower(entry) == L"<local>") {
            // Local means a name without a dot. The colon test keeps out IPv6 addresses, which
            // have no dots either.
            if (host.find(L'.') == std::wstring::npos && host.find(L':') == std::wstring::npos) return true;
            continue;
        }
        std::wstring pattern = UrlHost(entry, nullptr);  // "http://h:80" and "h:80" name the host h
        // "*.lan" matches "pc.lan" but not "lan". An entry such as ":80" has no host and is passed
        // over.
        if (!pattern.empty() && WildcardMatch(pattern.c_str(), host.c_str())) return true;
    }
    return false;
}

// Splits "host:port". server and port are written only on success, so a failed call leaves the
// caller's values alone.
bool String2IPPort(const std::wstring& text, std::wstring& server, unsigned short& port) {
    size_t index = std::wstring::npos;
    if (!text.empty() && text[0] == L'[') {
        size_t close = text.find(L']');
        // Only a colon right after the bracket counts, so "[::1]" without a port is refused.
        if (close != std::wstring::npos && close + 1 < text.size() && text[close + 1] == L':') index = close + 1;
    } else {
        index = text.find(L':');
    }
    if (index == std::wstring::npos) {
        vorello::ReportAssert("asyncapi\\asyncdetectieproxyimpl", 250, L"index != std::wstring::npos");
        return false;
    }
    // The whole digit run, nothing after it, no overflow.
    unsigned long value = 0;
    // A colon at the very end leaves no digits, and the text is refused.
    bool digits = index + 1 < text.size();
    for (size_t i = index + 1; digits && i < text.size(); ++i) {
        if (text[i] < L'0' || text[i] > L'9') digits = false;
        else if ((value = value * 10 + (text[i] - L'0')) > 65535) digits = false;
    }
    // Ports 0, 1 and 65535 are refused too. The test in the loop stops at the first value above
    // 65535, so the number cannot overflow on a long digit run.
    if (!digits || !(value > 1 && value < 65535)) {
        vorello::ReportAssert("asyncapi\\asyncdetectieproxyimpl", 255, L"usPort > 1 && usPort < 65535");
        return false;
    }
    // Brackets stay with the address: "[::1]:8080" gives "[::1]" and 8080.
    server = text.substr(0, index);
    port = static_cast<unsigned short>(value);
    return true;
}

// Picks one proxy from a list split at semicolons: the first piece in list order that is marked
// "http=" or "socks=", or has no mark of these kinds. Text that yields no server and port gives a
// default record.
Util::Proxy_Util ParseProxyList(const std::wstring& text) {
    std::vector<std::wstring> pieces;
    size_t at = 0;
    for (;;) {
        size_t semi = text.find(L';', at);
        pieces.push_back(text.substr(at, semi == std::wstring::npos ? std::wstring::npos : semi - at));
        if (semi == std::wstring::npos) break;
        at = semi + 1;
    }
    int type = 0;
    std::wstring chosen;
    bool stopped = false;
    for (const std::wstring& piece : pieces) {
        // "https=" does not contain "http=", because of the "s", so it falls through to the last
        // test and is passed over. In "https=a:443;socks=b:1080;http=c:80" the socks piece wins,
        // with type 2.
        if (Contains(piece, L"http=")) {
            chosen = piece.substr(5), type = 3, stopped = true;
        } else if (Contains(piece, L"socks=")) {
            chosen = piece.substr(6), type = 2, stopped = true;
        } else if (!Contains(piece, L"https=") && !Contains(piece, L"ftp=")) {
            chosen = piece, type = 3, stopped = true;
        }
        if (stopped) break;
    }
    if (!stopped) chosen = pieces.back();
    Util::Proxy_Util record;
    if (chosen.empty()) {
        vorello::ReportAssert("asyncapi\\asyncdetectieproxyimpl", 304, L"!strServerPort.empty()");
        return record;
    }
    std::wstring server;
    unsigned short port = 0;
    if (!String2IPPort(chosen, server, port)) {
        vorello::ReportAssert("asyncapi\\asyncdetectieproxyimpl", 308, L"String2IPPort(strServerPort, strServer, usPort)");
        return record;
    }
    record.type = type;
    record.server = server.c_str();
    record.port = port;
    return record;
}

// True means a decision was reached, which can also be to use no proxy; false means the settings
// gave none or a call failed. The caller keeps WinHTTP in use during the call.
bool DetectProxyForUrl(const WinHttpApi& api, const std::wstring& url, Util::Proxy_Util& record) {
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config = {};
    if (!api.GetIEProxyConfigForCurrentUser(&config)) {
        vorello::WriteLog(1, 2, L"CAsyncAutoDetectIEProxy::WinHttpGetIEProxyConfigForCurrentUser error! %u", GetLastError());
        return false;
    }
    bool result = false;
    // The fixed proxy settings count only when neither automatic detection nor a script address is
    // set.
    if (!config.fAutoDetect && !config.lpszAutoConfigUrl) {
        if (!config.lpszProxy) {
            vorello::WriteLog(1, 2, L"CAsyncAutoDetectIEProxy:: ieProxyConfig.lpszProxy == NULL");
        } else if (config.lpszProxyBypass && BypassMatches(config.lpszProxyBypass, url)) {
            record = Util::Proxy_Util();  // straight to the host
            result = true;
        } else {
            record = ParseProxyList(config.lpszProxy);
            result = true;
        }
    } else {
        WINHTTP_AUTOPROXY_OPTIONS options = {};
        // A configured script address goes before network discovery, even when both are switched
        // on.
        bool discovered = !config.lpszAutoConfigUrl;
        if (!discovered) {
            options.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
            options.lpszAutoConfigUrl = config.lpszAutoConfigUrl;
        } else {
            options.dwFlags = WINHTTP_AUTOPROXY_AUTO_DETECT;
            options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
        }
        // Whoever answers a discovered "wpad" name gets no credentials.
        options.fAutoLogonIfChallenged = FALSE;
        HINTERNET session = api.Open(nullptr, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                     WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
        if (session) {
            if (api.SetTimeouts) api.SetTimeouts(session, kTimeoutMs, kTimeoutMs, kTimeoutMs, kTimeoutMs);
            WINHTTP_PROXY_INFO info = {};
            BOOL ok = api.GetProxyForUrl(session, url.c_str(), &options, &info);
            // Read at once, since the later CloseHandle call could change the thread's last error.
            DWORD error = ok ? 0 : GetLastError();
            if (!ok && !discovered && error == ERROR_WINHTTP_LOGIN_FAILURE) {
                options.fAutoLogonIfChallenged = TRUE;  // the user's own configured script
                ok = api.GetProxyForUrl(session, url.c_str(), &options, &info);
                error = ok ? 0 : GetLastError();
            }
            api.CloseHandle(session);
            if (!ok) {
                vorello::WriteLog(1, 2, L"CAsyncAutoDetectIEProxy::WinHttpGetProxyForUrl error! %u", error);
            } else {
                // No proxy string means a direct connection: the record stays as the caller passed
                // it, and the result is still true.
                if (info.lpszProxy) record = ParseProxyList(info.lpszProxy);
                GlobalFreeText(info.lpszProxy);
                GlobalFreeText(info.lpszProxyBypass);
                result = true;
            }
        }
    }
    // Freed only now, because options points into these strings during the calls above. Every path
    // after the settings were read comes through here.
    GlobalFreeText(config.lpszAutoConfigUrl);
    GlobalFreeText(config.lpszProxy);
    GlobalFreeText(config.lpszProxyBypass);
    return result;
}

namespace {

// Puts the detection behind the cache: the URL is the key as it stands, and the record is kept as
// JSON text, which also goes into the store.
class CAsyncAutoDetectIEProxy : public CAsyncAPIBaseImpl<std::wstring, Util::Proxy_Util> {
public:
    std::wstring GetAPIClassName() override {
        static const std::wstring name = asyncapi::MakeClassName(L"CAsyncAutoDetectIEProxy");
        return name;
    }
    bool ParseWStringToValue(const std::wstring& text, Util::Proxy_Util& value) override {
        CStringA ansi = Utf16ToAnsi(text.c_str(), 0);
        Json::Value root;
        Json::Reader reader;
        if (!reader.parse(ansi.GetString(), ansi.GetString() + ansi.GetLength(), root, true) || !root.isObject())
            return false;
        // A missing member or one of another type leaves the field as it was; only text that is no
        // JSON object fails.
        if (root["proxy_type"].isInt()) value.type = root["proxy_type"].asInt();
        if (root["proxy_server"].isString()) value.server = AnsiToUtf16(root["proxy_server"].asCString(), 0);
        if (root["proxy_port"].isInt()) value.port = static_cast<unsigned short>(root["proxy_port"].asInt());
        return true;
    }
    bool ParseValueToWString(const Util::Proxy_Util& value, std::wstring& text) override {
        Json::Value root;
        root["proxy_type"] = value.type;
        root["proxy_server"] = Utf16ToAnsi(value.server.GetString(), 0).GetString();
        root["proxy_port"] = static_cast<int>(value.port);
        text = AnsiToUtf16(root.toStyledString().c_str(), 0).GetString();
        return true;
    }
    // The comma operator assigns first and then returns true.
    bool ParseWStringToKey(const std::wstring& text, std::wstring& key) override { return key = text, true; }
    bool ParseKeyToWString(const std::wstring& key, std::wstring& text) override { return text = key, true; }
    // May run on a worker thread or on the caller's own. The acquire and release around the
    // detection keep shut-down from unloading WinHTTP in the middle of it.
    bool GetResultFromAPI(const std::wstring& url, Util::Proxy_Util& value) override {
        WinHttpApi api;
        if (!AcquireWinHttp(api)) return false;
        bool ok = DetectProxyForUrl(api, std::wstring(url), value);
        ReleaseWinHttpUse();
        return ok;
    }
    // URLs can carry tokens and account ids.
    std::wstring KeyTextForLog(const std::wstring& keyText) override { return UrlSchemeAndHost(keyText); }
};

// One static object, so the pointer that requests carry to it stays valid while a worker's
// reference keeps the library loaded.
CAsyncAutoDetectIEProxy g_detector;

}  // namespace

}  // namespace asyncproxy

namespace Util {
namespace SystemAPI {

bool GetAutoDetectIEProxy(const wchar_t* url, Proxy_Util& proxy) {
    // A null URL cannot become a key; the caller's proxy record is left untouched.
    if (!url) return false;
    return asyncproxy::g_detector.GetResult(url, proxy);
}

}  // namespace SystemAPI
}  // namespace Util
