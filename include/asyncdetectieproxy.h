// The proxy the current user's Internet settings give for a URL: a fixed
// proxy (its bypass list honoured), a configuration script, or automatic
// discovery, through WinHTTP bound at run time and the cache of slow queries
// (cached by URL; log lines show only the URL's scheme and host).
//
// Credentials: a script found by discovery is never fetched with automatic
// logon; a configured script URL is asked again with it only after a
// log-on failure. Every WinHTTP session gets time-outs.
#pragma once
#include "vcexport.h"

#include <windows.h>
#include <winhttp.h>

#include <atlstr.h>

#include <string>

namespace Util {

struct Proxy_Util {
    int type;  // 0 none, 2 SOCKS, 3 HTTP
    CString server;
    unsigned short port;
    // Carried with the record; detection never sets them.
    CString text1, text2, text3;
    Proxy_Util() : type(0), port(0) {}
};

namespace SystemAPI {
// The record is filled only on true.
VC_API bool GetAutoDetectIEProxy(const wchar_t* url, Proxy_Util& proxy);
}  // namespace SystemAPI

}  // namespace Util

namespace asyncproxy {

// The WinHTTP entry points detection uses; the library binds WinHttp.dll's.
struct WinHttpApi {
    HINTERNET(WINAPI* Open)(LPCWSTR, DWORD, LPCWSTR, LPCWSTR, DWORD);
    BOOL(WINAPI* CloseHandle)(HINTERNET);
    BOOL(WINAPI* GetIEProxyConfigForCurrentUser)(WINHTTP_CURRENT_USER_IE_PROXY_CONFIG*);
    BOOL(WINAPI* GetProxyForUrl)(HINTERNET, LPCWSTR, WINHTTP_AUTOPROXY_OPTIONS*, WINHTTP_PROXY_INFO*);
    BOOL(WINAPI* SetTimeouts)(HINTERNET, int, int, int, int);
};

// Milliseconds for name resolution, connect, send and receive of a script fetch.
const int kTimeoutMs = 5000;

VC_API bool DetectProxyForUrl(const WinHttpApi& api, const std::wstring& url, Util::Proxy_Util& record);
// A proxy text ("http=h:p;https=...", "socks=h:p", "h:p") to a record; the
// default record when it holds no usable host and port.
VC_API Util::Proxy_Util ParseProxyList(const std::wstring& text);
// "host:port" or "[v6]:port" (the server keeps its brackets); the port is the
// whole digit run after the colon, 2 to 65534.
VC_API bool String2IPPort(const std::wstring& text, std::wstring& server, unsigned short& port);
// Whether a bypass list ("<local>", host patterns with '*', ';' or blank
// separated) names the URL's host.
VC_API bool BypassMatches(const std::wstring& bypassList, const std::wstring& url);
// "scheme://host" of a URL, without user, port, path or query.
VC_API std::wstring UrlSchemeAndHost(const std::wstring& url);
// True while WinHttp.dll is bound (tests).
VC_API bool WinHttpBound();
// One detection's use of the binding: WinHTTP is not freed while any is held.
VC_API bool AcquireWinHttp(WinHttpApi& api);
VC_API void ReleaseWinHttpUse();
// Frees WinHTTP now, or when the last use ends (UnInit calls it).
VC_API void ReleaseWinHttpWhenIdle();

}  // namespace asyncproxy
