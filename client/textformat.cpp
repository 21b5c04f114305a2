/*
 * Converts between display texts, JSON values, byte counts and URLs with independent functions
 * that share no state and hand back their result directly or through an output parameter.
 */
#include "textformat.h"

#include <json/json.h>

#include <cstring>
#include <vector>

#include "jsontext.h"
#include "unicodeconv.h"
#include "urlhelper.h"
#include "wholefile.h"

namespace vorello {

// Five entities are known; other ones stay in the text as written.
CString Html2String(const CString& text) {
    CString out = text;
    out.Replace(L"&nbsp;", L" ");
    out.Replace(L"&lt;", L"<");
    out.Replace(L"&gt;", L">");
    out.Replace(L"&quot;", L"\"");
    out.Replace(L"&#39;", L"'");
    return out;
}

CString GetCapacityString(unsigned __int64 bytes) {
    const float v = static_cast<float>(bytes);
    CString out;
    // Takes the first unit whose next larger one would show less than 1, with KB as the smallest:
    // 512 bytes give "0.5KB" and 1572864 give "1.5MB".
    if (v / 1048576.0f < 1) out.Format(L"%.1fKB", v / 1024.0f);
    else if (v / 1073741824.0f < 1) out.Format(L"%.1fMB", v / 1048576.0f);
    else if (v / 1099511627776.0f < 1) out.Format(L"%.1fGB", v / 1073741824.0f);
    else out.Format(L"%.1fTB", v / 1099511627776.0f);
    return out;
}

CString Json2String(void* value) {
    // The caller must really pass a Json::Value, as the cast from void* checks nothing. Objects,
    // arrays and null values give an empty text.
    const Json::Value* json = static_cast<const Json::Value*>(value);
    CString out;
    if (!json) return out;
    if (json->isString()) return AnsiToUtf16(json->asCString(), GetThreadCodePage());
    if (json->isInt()) out.Format(L"%d", json->asInt());
    return out;
}

int File2Json(CString path, void* value) {
    Json::Value* json = static_cast<Json::Value*>(value);
    if (!json) return 0;
    std::vector<unsigned char> bytes;
    if (!ZV::ReadFileToRawBuf(path, bytes)) return 0;
    // The text ends at its first zero byte.
    size_t n = 0;
    while (n < bytes.size() && bytes[n]) ++n;
    std::string text(reinterpret_cast<const char*>(bytes.data()), n);
    return ZV::StringToJson(text, *json) ? 1 : 0;
}

void TStringToString(CString& text, std::string& out) {
    CStringA narrow = Utf16ToAnsi(text.GetString(), CP_ACP);
    out.assign(narrow.GetString(), narrow.GetLength());
}

int IsLegalUrl(CString url, int& streaming) {
    streaming = 0;
    UrlHelper parser;
    if (parser.ParseUrl(url) != 1 || parser.m_strScheme.IsEmpty() || parser.m_nPort == 0) return 0;
    // The range test relies on the order of the URL_TYPE values. streaming was cleared on entry,
    // so it is also defined when the URL is refused.
    if (parser.m_nType >= URL_TYPE_MMS && parser.m_nType <= URL_TYPE_RTSP) streaming = 1;
    return 1;
}

CString GetOlvaneFileID(CString url) {
    int found = url.Find(L"fileid=");
    if (found < 0) return CString();
    // 7 is the length of "fileid=". From "fileid=ab&x=1" this leaves "ab&x=1", which is then cut
    // at the "&".
    CString id = url.Mid(found + 7);
    int amp = id.Find(L'&');
    return amp >= 0 ? id.Left(amp) : id;
}

}  // namespace vorello
