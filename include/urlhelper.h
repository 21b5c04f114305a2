// URL texts: percent-encoding in UTF-8 or GBK and the matching decoders, a
// small parser that splits a URL into its parts, and key=value parameters
// added to a URL. None keeps state.
#pragma once
#include "vcexport.h"

#include <windows.h>
#include <atlstr.h>

#include <vector>

// Scheme classes of UrlHelper::m_nType.
enum UrlSchemeType {
    URL_TYPE_HTTP = 0,  // http and https
    URL_TYPE_FTP = 1,
    URL_TYPE_MMS = 2,
    URL_TYPE_MMSH = 3,
    URL_TYPE_MMSU = 4,
    URL_TYPE_MMST = 5,
    URL_TYPE_RTSP = 6,
};

// A URL split into its parts. The parser has no length or host limits and
// keeps any port number; it only overwrites the fields it reaches, so a reused
// object may keep parts of an earlier URL (the result tells what was parsed).
class VC_API UrlHelper {
public:
    UrlHelper();
    virtual ~UrlHelper();

    // 1 when the URL was understood (m_bParsed tells whether it had a path),
    // 0 for an empty URL, a scheme outside the table or an empty port.
    // "about:blank", "about blank" and "res://" URLs give 1 and set nothing.
    int ParseUrl(CStringW& url);
    int ParseUrl(const wchar_t* url);
    // The host when ParseUrl accepts the URL, else "".
    static CStringW GetDomain(CStringW& url);

    int m_bParsed;               // 1 after a parse that reached the path
    int m_nPort;                 // the scheme's default port or the explicit one
    CStringW m_strScheme;        // text before "://", lower-cased
    CStringW m_strHost;          // without the port when one is given
    int m_nType;                 // UrlSchemeType
    CStringW m_strPath;          // after the first '/' behind the host, without the query
    CStringW m_strExtension;     // from the path's last '.' (query included), dot included
    CStringW m_strFileName;      // the path after its last '/'
    CStringW m_strDirectory;     // host, '/', the path before its last '/'
    int m_bHttps;                // 1 when the scheme contains "https"
    CStringW m_strQuery;         // from '?' on, '?' included
    CStringW m_strUrlWithoutPort;
    CStringW m_strUrl;           // as passed in
};

namespace vorello {

// UTF-8 percent-encoding: letters, digits and "-_.!*'()" stay, a blank
// becomes '+', every other byte "%XX" (upper-case hex). Replaces the text.
VC_API void UTF8URLEncode(CStringW& text);
// '+' to blank, "%XX" to bytes, the bytes read as UTF-8 (falling back to the
// ANSI code page when they are not UTF-8). A malformed '%' stays as it is.
VC_API void UTF8URLDecode(CStringW& text);
// GBK percent-encoding, the same as CSplitHLP::URLEncode (its decoder is
// vorello::URLDecode of splithlp.h).
VC_API void URLEncode(CStringW& text);

// Adds key=value to url into out. type "?": the pair becomes the first query
// parameter, placed before a "#fragment"; type "#": the pair goes after a '#'
// at the end. Keys and values go in unchanged (encode them first). S_OK;
// E_FAIL with out untouched for an empty argument, with out "" for another
// type.
VC_API HRESULT AddURLWithParam(CStringW url, CStringW key, CStringW value, CStringW type, CStringW& out);
// The pairs in order, each through AddURLWithParam; a pair it refuses is
// skipped. With fewer values than keys (or the reverse) the extra ones are
// dropped. E_FAIL only for a type other than "?" and "#".
VC_API HRESULT AddURLWithParams(CStringW url, std::vector<CStringW> keys, std::vector<CStringW> values,
                                CStringW type, CStringW& out);

}  // namespace vorello
