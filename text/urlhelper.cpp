// URL codecs, the URL parser and URL parameters.
#include "urlhelper.h"

#include <climits>
#include <string>

#include "loger.h"
#include "splithlp.h"
#include "unicodeconv.h"

namespace {

// Takes URLs apart, escapes and unescapes their text, and adds parameters to them. ParseUrl finds
// the scheme in a fixed table, which supplies type and default port, then cuts the rest at the
// first slash into host and path and derives the file fields from the path. The codecs work on
// UTF-8 bytes and change the string they are given. AddURLWithParams feeds its pairs one by one
// through AddURLWithParam, each result being the input of the next step.
struct SchemeClass {
    const wchar_t* test;
    int type;
    int port;
};

// Tested by substring in this order: "https" counts as http, "mmsh" before "mms".
const SchemeClass kSchemes[] = {
    {L"http", URL_TYPE_HTTP, 80}, {L"ftp", URL_TYPE_FTP, 21},    {L"mmsh", URL_TYPE_MMSH, 80},
    {L"mmsu", URL_TYPE_MMSU, 1755}, {L"mmst", URL_TYPE_MMST, 1755}, {L"mms", URL_TYPE_MMS, 1755},
    {L"rtsp", URL_TYPE_RTSP, 554},
};

// Leading decimal digits; 0 when there are none. Saturates instead of wrapping.
int LeadingNumber(const CStringW& text) {
    long long value = 0;
    for (int i = 0; i < text.GetLength(); ++i) {
        wchar_t c = text[i];
        if (c < L'0' || c > L'9') break;
        value = value * 10 + (c - L'0');
        // Checking after each digit keeps value far below the long long limit before the next
        // multiplication.
        if (value > INT_MAX) return INT_MAX;
    }
    return (int)value;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Bytes from 0x80 up are not kept, so every byte of a multi-byte character gets escaped. The tilde
// is not in the list either and becomes %7E.
bool KeptByUtf8Encoding(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
        case '-': case '_': case '.': case '!': case '*': case '\'': case '(': case ')': return true;
    }
    return false;
}

}  // namespace

// ---------------------------------------------------------------- UrlHelper

UrlHelper::UrlHelper() : m_bParsed(0), m_nPort(0), m_nType(0), m_bHttps(0) {}

UrlHelper::~UrlHelper() {}

int UrlHelper::ParseUrl(const wchar_t* url) {
    if (!url) return 0;
    CStringW text(url);
    return ParseUrl(text);
}

int UrlHelper::ParseUrl(CStringW& url) {
    if (url.IsEmpty()) return 0;

    CStringW lower(url);
    lower.MakeLower();
    // These pages are accepted but not parsed: the call returns 1 with the fields untouched and
    // m_bParsed still unset, so a result of 1 does not promise a host.
    if (lower.Find(L"about:blank") >= 0 || lower.Find(L"about blank") >= 0 || lower.Find(L"res://") >= 0) return 1;

    const int sep = lower.Find(L"://");
    m_strScheme = sep >= 0 ? lower.Left(sep) : CStringW();
    const SchemeClass* scheme = nullptr;
    for (const SchemeClass& s : kSchemes) {
        if (m_strScheme.Find(s.test) >= 0) {
            scheme = &s;
            break;
        }
    }
    // Also catches a URL without "://", whose scheme is empty and matches no entry. From here on
    // sep is therefore valid.
    if (!scheme) return 0;
    m_nType = scheme->type;
    m_nPort = scheme->port;

    // Lower-casing keeps the length, so the positions hold in the URL itself.
    const CStringW rest = url.Mid(sep + 3);
    const int colon = rest.Find(L':');
    const int slash = rest.Find(L'/');
    // Without a slash everything after the scheme becomes the host and the parse ends early,
    // before m_bParsed, m_strUrl and the path fields are set.
    if (slash < 0) {
        m_strHost = rest;
        return 1;
    }
    if (colon < 0 || colon > slash) {
        m_strHost = rest.Left(slash);
        m_strUrlWithoutPort = url;
    } else {
        const CStringW portText = rest.Mid(colon + 1, slash - colon - 1);
        if (portText.IsEmpty()) return 0;
        m_nPort = LeadingNumber(portText);
        m_strHost = rest.Left(colon);
        m_strUrlWithoutPort = url.Left(sep + 3) + m_strHost + rest.Mid(slash);
    }

    m_strPath = rest.Mid(slash + 1);
    const int dot = m_strPath.ReverseFind(L'.');
    if (dot >= 0) m_strExtension = m_strPath.Mid(dot);

    m_bHttps = m_strScheme.Find(L"https") >= 0 ? 1 : 0;
    m_bParsed = 1;
    m_strUrl = url;

    // The query keeps its question mark. In the same example it is "?x=1", leaving path a/b.mp3,
    // file name b.mp3 and directory h/a.
    const int question = m_strPath.Find(L'?');
    if (question >= 0) {
        m_strQuery = m_strPath.Mid(question);
        m_strPath = m_strPath.Left(question);
    }
    const int lastSlash = m_strPath.ReverseFind(L'/');
    if (lastSlash >= 0) {
        m_strFileName = m_strPath.Mid(lastSlash + 1);
        m_strDirectory = m_strHost + L"/" + m_strPath.Left(lastSlash);
    } else {
        m_strFileName = m_strPath;
        m_strDirectory = m_strHost;
    }
    return 1;
}

CStringW UrlHelper::GetDomain(CStringW& url) {
    // Uses a fresh object because ParseUrl does not clear fields left by an earlier URL.
    UrlHelper helper;
    return helper.ParseUrl(url) ? helper.m_strHost : CStringW();
}

namespace vorello {

// ---------------------------------------------------------------- codecs

void UTF8URLEncode(CStringW& text) {
    static const char kHex[] = "0123456789ABCDEF";
    const std::string utf8 = Utf16ToUtf8(text.GetString());
    std::string out;
    // Three output characters per byte is the most an escape needs, so the string does not grow
    // again.
    out.reserve(utf8.size() * 3);
    for (unsigned char c : utf8) {
        // A space becomes '+', while a real '+' falls through to %2B, so UTF8URLDecode can tell
        // them apart.
        if (c == ' ') {
            out += '+';
        } else if (KeptByUtf8Encoding(c)) {
            out += (char)c;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    text = std::wstring(out.begin(), out.end()).c_str();
}

void UTF8URLDecode(CStringW& text) {
    if (text.IsEmpty()) return;
    // One pass over the UTF-16 text: '+' and "%XX" become their bytes, every
    // other character its UTF-8 bytes. As with a conversion of the whole text
    // first, the text ends at a zero unit or before an unpaired surrogate.
    const wchar_t* p = text.GetString();
    const size_t n = wcslen(p);
    std::string bytes;
    bytes.reserve(n + n / 2);
    for (size_t i = 0; i < n; ++i) {
        const wchar_t c = p[i];
        int high, low;
        // Both units must be ASCII before they are narrowed: U+0141 would otherwise turn into 0x41
        // and pass for the digit A. An incomplete or invalid escape falls through, and its '%'
        // stays as it is.
        if (c == L'%' && i + 2 < n && p[i + 1] < 0x80 && p[i + 2] < 0x80 && (high = HexDigit((char)p[i + 1])) >= 0 &&
            (low = HexDigit((char)p[i + 2])) >= 0) {
            // Only a byte is added here; the characters form in the final conversion, where C3 and
            // A9 from %C3%A9 join into one.
            bytes += (char)((high << 4) | low);
            i += 2;
        } else if (c == L'+') {
            bytes += ' ';
        } else if (c < 0x80) {
            bytes += (char)c;
        } else if (c < 0x800) {
            bytes += (char)(0xC0 | (c >> 6));
            bytes += (char)(0x80 | (c & 0x3F));
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            if (c > 0xDBFF || i + 1 >= n || p[i + 1] < 0xDC00 || p[i + 1] > 0xDFFF) break;
            // Joins the pair into one code point: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
            // 0x1F600, written as four bytes.
            const unsigned long cp = 0x10000 + (((unsigned long)c - 0xD800) << 10) + ((unsigned long)p[i + 1] - 0xDC00);
            bytes += (char)(0xF0 | (cp >> 18));
            bytes += (char)(0x80 | ((cp >> 12) & 0x3F));
            bytes += (char)(0x80 | ((cp >> 6) & 0x3F));
            bytes += (char)(0x80 | (cp & 0x3F));
            ++i;
        } else {
            bytes += (char)(0xE0 | (c >> 12));
            bytes += (char)(0x80 | ((c >> 6) & 0x3F));
            bytes += (char)(0x80 | (c & 0x3F));
        }
    }
    // A decoded zero byte ends the text, as it would for any caller reading it.
    text = Utf8ToUtf16W(bytes.c_str());
}

void URLEncode(CStringW& text) { CSplitHLP::URLEncode(text); }

// ---------------------------------------------------------------- parameters

HRESULT AddURLWithParam(CStringW strUrl, CStringW strKey, CStringW strValue, CStringW strType, CStringW& out) {
    // All four strings must be non-empty, otherwise out is left as it was. Key and value are
    // inserted as given, so the caller escapes them beforehand.
    if (!ZVP_CHECK((strUrl != L"" && strKey != L"" && strValue != L"" && strType != L""))) return E_FAIL;
    out = L"";
    const CStringW pair = strKey + L"=" + strValue;
    if (strType == L"#") {
        out = strUrl + L"#" + pair;
        return S_OK;
    }
    if (strType != L"?") return E_FAIL;

    // The query ends where a fragment starts: the pair goes before it.
    const int hash = strUrl.Find(L'#');
    const CStringW base = hash >= 0 ? strUrl.Left(hash) : strUrl;
    const CStringW fragment = hash >= 0 ? strUrl.Mid(hash) : CStringW();
    const int question = base.Find(L'?');
    if (question <= 0) {
        out = base + L"?" + pair + fragment;
    } else {
        out = base.Left(question + 1) + pair + L"&" + base.Mid(question + 1) + fragment;
    }
    return S_OK;
}

HRESULT AddURLWithParams(CStringW strUrl, std::vector<CStringW> keys, std::vector<CStringW> values, CStringW strType,
                         CStringW& out) {
    if (strType != L"#" && strType != L"?") {
        WriteLog(1, 2, L"AddURLWithParams, strType is [%s]", strType.GetString());
        return E_FAIL;
    }
    const size_t keyCount = keys.size();
    const size_t valueCount = values.size();
    if (keyCount != valueCount) {
        WriteLog(1, 2, L"AddURLWithParams, nKeySize is:%u, nValueSize is:%u, strUrl is [%s]", (unsigned)keyCount,
                 (unsigned)valueCount, strUrl.GetString());
    }
    // Unequal lists are logged but still used, up to the shorter length.
    const size_t count = keyCount < valueCount ? keyCount : valueCount;
    CStringW built = strUrl;
    for (size_t i = 0; i < count; ++i) {
        CStringW next;
        // A pair with an empty key or value is skipped and the URL built so far is kept; the
        // function still returns S_OK. With "?" the pairs end up in reverse order: a=1 then b=2 on
        // h gives h?b=2&a=1.
        if (SUCCEEDED(AddURLWithParam(built, keys[i], values[i], strType, next))) built = next;
    }
    out = built;
    return S_OK;
}

}  // namespace vorello
