// Decisions driven by the settings the maker's service pushes into domain
// "zolt_config" of the settings store "ConfigInfo".
#include "util.h"

#include <atomic>
#include <set>
#include <string>
#include <vector>

#include "configinfo.h"
#include "filepath.h"
#include "jsontext.h"
#include "loger.h"
#include "markup.h"
#include "misc.h"
#include "osversion.h"
#include "pexibridge.h"
#include "urlhelper.h"
#include "vorelloversion.h"
#include "zvconvert.h"
#include "zvplock.h"

namespace {

// Settings in this code are read from and written to this one domain; a key is only unique inside
// it.
const wchar_t kDomain[] = L"zolt_config";
const int kGbk = 936;

// The maker's own web domains: trusted until the service pushes "vorello_url".
const wchar_t* const kBuiltInTrustedPatterns[] = {L"*.vorello.com", L"*.halvern.com"};

// Can give null, so each caller tests the pointer before using it and falls back to its own
// default answer.
IConfigInfo* Store() { return static_cast<IConfigInfo*>(vorello::GetSharedInstance("ConfigInfo")); }

// The stored text of a key; false when absent.
bool ReadText(IConfigInfo* store, const wchar_t* key, CString& out) {
    wchar_t* text = nullptr;
    // The string handed back belongs to the store: it is copied into out and then returned through
    // the store's own FreeString. A key that is present with a null text counts as an empty text,
    // not as absent.
    if (!store->GetString(kDomain, key, &text)) return false;
    out = text ? text : L"";
    if (text) store->FreeString(text);
    return true;
}

// A stored text parsed as a JSON array (after conversion to the code page);
// false for an absent key or a text that is not an array.
bool ParseArray(const CString& text, int codePage, Json::Value& list) {
    std::string json = ZV::t2a(text, codePage);
    return ZV::StringToJson(json, list) && list.isArray();
}

bool ReadArray(IConfigInfo* store, const wchar_t* key, int codePage, Json::Value& list) {
    CString text;
    return ReadText(store, key, text) && ParseArray(text, codePage, list);
}

// jsoncpp's as... getters throw on a wrong type or a number out of range, so
// each element is tested first; one of another type counts as absent.
bool ElementInt(const Json::Value& v, int& out) {
    // The number 5 passes, the string "5" does not, and out keeps its old value when the answer is
    // false.
    if (!v.isInt()) return false;
    out = v.asInt();
    return true;
}

// The state the pushed texts drive, shared by every thread that asks: each
// check and each replacement runs under the one lock.
struct PolicyState {
    CZVPCritSec lock;
    // The last text that parsed as an array and produced audioLevels. Text and set change together
    // under the lock, so comparing texts is enough to know whether the set is current.
    CString audioText;
    std::set<int> audioLevels;
    CString videoText;
    std::set<int> videoLevels;
    std::set<CString> trusted;
    CString urlText;  // the "vorello_url" text the trusted set was last made from
};

PolicyState& State() {
    // Built on the first call; the language makes that first construction happen once even when
    // several threads arrive together.
    static PolicyState state;
    return state;
}

// Only ever goes from false to true, and lives in memory, so P2P closed this way stays closed
// until the process ends.
std::atomic<bool> g_closeP2P(false);

bool MarkerFileExists() {
    return vorello::PathFileExistsW(vorello::GetAppDataFolder() + L"notUseDownloadProxy") != 0;
}

// Anything that says no wins: a stored 0, local HTTP mode, the marker file, or the run-wide flag.
// An absent key counts as 1, so P2P is on by default. GetLocalUseHttp may write to the store, and
// that step is not reached when the stored value is 0.
bool UseP2P(const wchar_t* key, bool marker) {
    IConfigInfo* store = Store();
    if (!store) return false;
    int use = 1;
    if (!store->GetInt(kDomain, key, &use)) use = 1;
    if (use == 0) return false;
    if (CUtil::GetLocalUseHttp()) return false;
    if (marker) return false;
    return !g_closeP2P.load();
}

// Replaces the level set when the text changed and parses as an array, then
// looks the level up; all under the state's lock.
ZVNetwork::P2PComponentsType LevelType(const wchar_t* key, CString PolicyState::*text,
                                       std::set<int> PolicyState::*levels, int level) {
    IConfigInfo* store = Store();
    if (!store) return ZVNetwork::P2P_COMPONENT_NOT_USE;
    CString pushed;
    if (!ReadText(store, key, pushed)) pushed.Empty();
    PolicyState& s = State();
    CZVPAutoLock<CZVPCritSec> hold(&s.lock);
    Json::Value list;
    // A text that does not parse leaves both the old text and the old levels in force, and is
    // tried again on the next call. A text that parses replaces the whole set: [1,"2",3] leaves
    // levels 1 and 3, and [] leaves none, so every level then answers not-use.
    if (pushed != s.*text && ParseArray(pushed, kGbk, list)) {
        s.*text = pushed;
        (s.*levels).clear();
        for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
            int value = 0;
            if (ElementInt(list[i], value)) (s.*levels).insert(value);
        }
    }
    return (s.*levels).count(level) ? ZVNetwork::P2P_COMPONENT_USE : ZVNetwork::P2P_COMPONENT_NOT_USE;
}

// Looks for the name as a substring of the raw text, without parsing it as JSON. A null store or
// an empty name is simply not listed, so callers may pass Store() unchecked.
bool FileListed(IConfigInfo* store, const CString& fileName) {
    CString ids;
    return store && !fileName.IsEmpty() && ReadText(store, L"use_dhp2p_file_id", ids) && ids.Find(fileName) >= 0;
}

}  // namespace

// Entry i of the pushed switch array governs key i of kKeys. With 1, or no entry, the stored
// setting counts; with 2 a non-zero setting is put back to 0 and does not count; other values
// ignore it. For [1,2] the first key counts, the second is reset, and the third counts because the
// array is too short to cover it.
bool CUtil::GetLocalUseHttp() {
    IConfigInfo* store = Store();
    if (!store) return false;
    std::vector<int> switches;
    Json::Value list;
    if (ReadArray(store, L"is_local_p2p_switch_enable", CP_ACP, list)) {
        for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
            int value = 0;
            // An element that is not an int still takes a slot, as 0, so later entries stay lined
            // up with their keys: [1,"x",2] becomes 1, 0, 2.
            switches.push_back(ElementInt(list[i], value) ? value : 0);
        }
    }
    static const wchar_t* const kKeys[] = {L"bUseHttpSetting", L"bUseHttpFeedBack", L"bUseHttpPlayErr"};
    bool useHttp = false;
    // There is no early exit once useHttp is true, because a later key may still have to be reset.
    for (size_t i = 0; i < sizeof(kKeys) / sizeof(kKeys[0]); ++i) {
        int value = 0;
        if (!store->GetInt(kDomain, kKeys[i], &value)) value = 0;
        if (i >= switches.size() || switches[i] == 1) {
            if (value) useHttp = true;
        } else if (switches[i] == 2 && value) {
            store->SetInt(kDomain, kKeys[i], 0);
        }
    }
    return useHttp;
}

void CUtil::CurrentRunCloseP2P() { g_closeP2P.store(true); }

bool CUtil::IsSupportHP2P() {
    // Looked up once per process: a DLL that appears or goes away later changes nothing until a
    // restart.
    static const bool present = vorello::PathFileExistsW(vorello::GetExeFolder() + L"hp2p.dll") != 0;
    return present && vorello::IsWindows7OrLater();
}

bool CUtil::GetUseP2P() {
    // The marker file is looked for on the first call only, while the stored settings are read
    // again on every call.
    static const bool marker = MarkerFileExists();
    return UseP2P(L"is_use_download_proxy", marker);
}

bool CUtil::GetMVUseP2P() {
    static const bool marker = MarkerFileExists();
    return UseP2P(L"is_mv_use_download_proxy", marker);
}

// The command stays as it is only if the caller wants P2P kept and the matching P2P check allows
// it. Otherwise 13 to 26 are mapped through the table: 18 is index 5 and becomes 1, 24 is index 11
// and becomes 8. Commands outside that range pass through unchanged. The table needs exactly one
// entry per command in the range.
ZVNetwork::DLCMD_t CUtil::ConvertCmd(ZVNetwork::DLCMD_t cmd, bool isMV, bool keepP2P) {
    if (keepP2P && (isMV ? GetMVUseP2P() : GetUseP2P())) return cmd;
    static const int kPlain[] = {0, 0, 0, 0, 0, 1, 1, 2, 3, 4, 4, 8, 9, 0};  // commands 13 to 26
    const int c = static_cast<int>(cmd);
    if (c >= 13 && c <= 26) return static_cast<ZVNetwork::DLCMD_t>(kPlain[c - 13]);
    return cmd;
}

// A listing by file name wins over the level; only an unlisted file is judged by the level taken
// from its name.
ZVNetwork::P2PComponentsType CUtil::GetAudioUseP2PType(CString fileName) {
    IConfigInfo* store = Store();
    if (!store) return ZVNetwork::P2P_COMPONENT_NOT_USE;
    if (FileListed(store, fileName)) return ZVNetwork::P2P_COMPONENT_USE;
    return GetAudioUseP2PType(GetSLFromFileName(fileName));
}

ZVNetwork::P2PComponentsType CUtil::GetAudioUseP2PType(EM_SONG_LEVEL level) {
    return LevelType(L"audio_use_dhp2p_rate", &PolicyState::audioText, &PolicyState::audioLevels, level);
}

// Unlike the audio form, an unlisted name is not judged by level here; callers who want that use
// the other overload.
ZVNetwork::P2PComponentsType CUtil::GetVideoUseP2PType(CString fileName) {
    return FileListed(Store(), fileName) ? ZVNetwork::P2P_COMPONENT_USE : ZVNetwork::P2P_COMPONENT_NOT_USE;
}

ZVNetwork::P2PComponentsType CUtil::GetVideoUseP2PType(EM_VIDEO_LEVEL level) {
    return LevelType(L"video_use_dhp2p_rate", &PolicyState::videoText, &PolicyState::videoLevels, level);
}

bool CUtil::IsUseDHp2p() {
    if (!GetUseP2P()) return false;
    IConfigInfo* store = Store();
    if (!store) return false;
    static const wchar_t* const kKeys[] = {L"video_use_dhp2p_rate", L"audio_use_dhp2p_rate", L"use_dhp2p_file_id"};
    // One non-empty array is enough. The file id text has to parse as an array to count here,
    // though FileListed searches it as plain text.
    for (const wchar_t* key : kKeys) {
        Json::Value list;
        if (ReadArray(store, key, kGbk, list) && list.size() > 0) return true;
    }
    return false;
}

bool CUtil::IsUseWMP() {
    IConfigInfo* store = Store();
    int value = 0;
    return store && store->GetInt(kDomain, L"vorello_dolbyPlayer", &value) && value != 0;
}

bool CUtil::IsVorelloURL(CString url, int strict) {
    if (strict) {
        url.MakeLower();
        const int first = url.Find(L"http");
        if (first >= 0 && url.Find(L"http", first + 4) >= 0) return false;
    }
    CString pushedText;
    IConfigInfo* store = Store();
    const bool present = store && ReadText(store, L"vorello_url", pushedText);

    // The URL's host does not depend on the pattern: parse it once.
    UrlHelper parsed;
    // Done before the lock is taken, so other threads do not wait for it.
    const bool parsedOk = parsed.ParseUrl(url) != 0;
    const std::string host = parsedOk ? ZV::t2a(parsed.m_strHost, kGbk) : std::string();

    PolicyState& s = State();
    CZVPAutoLock<CZVPCritSec> hold(&s.lock);
    if (s.trusted.empty()) {
        for (const wchar_t* pattern : kBuiltInTrustedPatterns) s.trusted.insert(pattern);
    }
    // The same text gives the same set: parsed again only when it changed,
    // or when it left the set empty (the built-in patterns came back then).
    Json::Value pushed;
    if (present && pushedText != s.urlText && ParseArray(pushedText, kGbk, pushed) && pushed.size() > 0) {
        s.trusted.clear();
        for (Json::ArrayIndex i = 0; i < pushed.size(); ++i) {
            if (pushed[i].isString()) s.trusted.insert(ZV::a2t(pushed[i].asString(), kGbk));
        }
        s.urlText = s.trusted.empty() ? CString() : pushedText;
    }
    // Tested only after the update above, so a newly pushed list takes effect even when this URL
    // cannot be parsed.
    if (!parsedOk) return false;
    for (const CString& pattern : s.trusted) {
        if (isMatch(host, ZV::t2a(pattern, kGbk))) return true;
    }
    return false;
}

// The whole text must match, byte for byte and with case respected: "*.a.com" takes "x.a.com" but
// not "a.com". The size limits bound the work, which grows with text length times pattern length;
// anything longer is no match.
bool CUtil::isMatch(std::string text, std::string pattern) {
    if (text.size() > kMaxMatchText || pattern.size() > kMaxMatchPattern) return false;
    // Rows over text prefixes: row[j] says whether the pattern prefix seen so
    // far matches the first j bytes.
    const size_t n = text.size();
    std::vector<char> row(n + 1, 0), next(n + 1, 0);
    row[0] = 1;
    for (char p : pattern) {
        if (p == '*') {
            next[0] = row[0];
            // A star either takes nothing (row[j]) or takes one more byte (next[j - 1]). For text
            // "ab" and pattern "a*", the row goes from 1,0,0 to 0,1,0 after 'a' and to 0,1,1 after
            // the star, so the last cell reports a match.
            for (size_t j = 1; j <= n; ++j) next[j] = row[j] || next[j - 1];
        } else {
            next[0] = 0;
            for (size_t j = 1; j <= n; ++j) next[j] = row[j - 1] && (p == '?' || p == text[j - 1]);
        }
        // The old row becomes scratch space; each pass writes all n + 1 cells, so nothing stale is
        // read.
        row.swap(next);
    }
    return row[n] != 0;
}

// Returns 0 when there was no strategy to judge and 1 when one was judged, so the verdict is in
// inGray, not in the return value. On a 0 return, reason is left untouched.
int CUtil::CheckUINGrayStrategy(CStringA& json, int& inGray, int* reason) {
    inGray = 0;
    if (json.IsEmpty()) return 0;
    std::string text(json.GetString(), json.GetLength());
    Json::Value value;
    if (!ZV::StringToJson(text, value)) {
        vorello::WriteLog(1, 4, L"[GLEAN_ERROR_INFO]CUtil::CheckUINGrayStrategy, 解释json失败[-- if(!bRet) ]");
        return 0;
    }
    return CheckUINGrayStrategy(value, inGray, reason);
}

int CUtil::CheckUINGrayStrategy(Json::Value& json, int& inGray, int* reason) {
    inGray = 0;
    // The member test comes first because operator[] on a non-const jsoncpp object would insert a
    // missing key into the caller's document.
    if (!json.isObject() || !json.isMember("GrayStrategy")) return 0;
    const Json::Value& strategy = json["GrayStrategy"];
    if (!strategy.isObject()) return 0;
    _tagGrayParam param;
    // A field that is missing or of another type keeps the default that param was built with,
    // rather than failing the whole strategy.
    if (strategy.isMember("uin") && strategy["uin"].isInt64())
        param.uin = static_cast<unsigned long long>(strategy["uin"].asInt64());
    if (strategy.isMember("full_switch") && strategy["full_switch"].isUInt())
        param.full_switch = strategy["full_switch"].asUInt();
    if (strategy.isMember("uin_gray") && strategy["uin_gray"].isArray()) {
        const Json::Value& tails = strategy["uin_gray"];
        for (Json::ArrayIndex i = 0; i < tails.size(); ++i)
            if (tails[i].isUInt()) param.uin_gray.push_back(tails[i].asUInt());
    }
    return CheckUINGrayStrategy(param, inGray, reason);
}

// The first rule that fits decides and gives the reason: 3 for the exact uin, 2 for a listed tail,
// 1 for the full switch, -1 for none. A zero uin skips the first two. inGray is only ever raised
// here, so a direct caller must set it to 0 beforehand, as the other overloads do.
int CUtil::CheckUINGrayStrategy(_tagGrayParam& param, int& inGray, int* reason) {
    if (reason) *reason = -1;
    const unsigned long long uin = vorello::GetPexiUinEx();
    if (uin && uin == param.uin) {
        inGray = 1;
        if (reason) *reason = 3;
        return 1;
    }
    if (uin) {
        for (unsigned int tail : param.uin_gray) {
            // For uin 12345678 the tails 8, 78 and 678 fit. A listed tail above 999 can never
            // match.
            if (uin % 10 == tail || uin % 100 == tail || uin % 1000 == tail) {
                inGray = 1;
                if (reason) *reason = 2;
                return 1;
            }
        }
    }
    if (param.full_switch == 1) {
        inGray = 1;
        if (reason) *reason = 1;
    }
    return 1;
}

CString CUtil::GetVemta() {
    CString text;
    // Version 1.2.3 with private number 4 gives "V1_WPC_DQ_1.2.3_4_GW_D".
    text.Format(L"V1_WPC_DQ_%u.%u.%u_%u_GW_D", vorello::GetAppMainVersion(), vorello::GetAppSubVersion(),
                vorello::GetAppVersionBuildNo(), vorello::GetAppVersionPrivateNo());
    return text;
}

// A document that does not parse or has no cmd returns 0 with result untouched; a cmd with another
// value returns 0 with result -1. Once the value fits the answer is 1 with result 0, even if there
// is no plist or saving it fails, which is only logged.
int CUtil::ParseDownloadInfo(CString payload, CString savePath, int& result, std::set<CString>&) {
    CMarkup doc;
    if (!doc.SetDoc(payload.GetString(), (size_t)payload.GetLength()) || !doc.FindElem(L"cmd")) return 0;
    if (doc.GetAttrib(L"value") != L"4116") {
        result = -1;
        return 0;
    }
    // Steps inside cmd, so that plist is looked for among its children.
    doc.IntoElem();
    if (doc.FindElem(L"plist")) {
        // The list itself is for the download component, which reads the
        // saved document.
        if (!savePath.IsEmpty() && !doc.Save(savePath.GetString()))
            vorello::WriteLog(1, 4, L"CUtil::ParseDownloadInfo, saving to %s failed", savePath.GetString());
    }
    result = 0;
    return 1;
}
