// Simplified-to-traditional conversion over the character and word tables.
#include "stchineseconverter.h"

#include <windows.h>

#include <cwchar>
#include <mutex>
#include <string>

#include <json/json.h>

#include "buildsettings.h"
#include "filepath.h"
#include "foundation/sehguard.h"
#include "jsontext.h"
#include "loger.h"
#include "unicodeconv.h"
#include "wholefile.h"

StChineseConverter* StChineseConverter::m_instance = nullptr;
StChineseConverter::DownloadInterface StChineseConverter::m_downloadInterface;

namespace {

std::mutex g_downloadLock;  // guards m_downloadInterface

// Covers both halves of a surrogate pair, D800 to DFFF; the tables map single UTF-16 units, so
// half a pair would be no character.
bool IsSurrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// The first UTF-16 unit of a JSON string naming a character; 0 when it is
// not a string, empty, or begins with a surrogate (one unit maps one unit).
wchar_t CharOf(const CStringW& text) { return text.IsEmpty() || IsSurrogate(text[0]) ? 0 : text[0]; }
wchar_t CharOf(const Json::Value& v) { return v.isString() ? CharOf(Utf8ToUtf16W(v.asCString())) : 0; }

// The first member of an object (jsoncpp keeps members ordered by name).
bool FirstMember(const Json::Value& object, std::string& name, Json::Value& value) {
    if (!object.isObject() || object.empty()) return false;
    Json::Value::const_iterator it = object.begin();
    name = it.name();
    value = *it;
    return true;
}

// Reads an array of objects, each naming a traditional character with a list of {word: offset}
// objects. The offset is the character's place in the word, counted from 0. Broken items are
// skipped one by one, and a character named twice keeps its later list.
StChineseConverter::CandidateMap ParseWordCandidates(const Json::Value& array) {
    StChineseConverter::CandidateMap candidates;
    for (Json::ArrayIndex i = 0; i < array.size(); ++i) {
        std::string name;
        Json::Value words;
        if (!FirstMember(array[i], name, words) || !words.isArray()) continue;
        wchar_t traditional = CharOf(Utf8ToUtf16W(name.c_str()));
        if (!traditional) continue;
        StChineseConverter::ContextWords list;
        for (Json::ArrayIndex k = 0; k < words.size(); ++k) {
            std::string word;
            Json::Value offset;
            // isInt also accepts a real number with a whole value such as 1.0, so the type is
            // tested as well.
            if (!FirstMember(words[k], word, offset) || word.empty() || !offset.isInt() ||
                offset.type() == Json::realValue)
                continue;
            CString w = Utf8ToUtf16W(word.c_str());
            int at = offset.asInt();
            if (w.IsEmpty() || at < 0 || at >= w.GetLength()) continue;  // the character must lie in its word
            list.push_back(std::make_pair(w, at));
        }
        // A character without a usable word could never match, so it is left out.
        if (!list.empty()) candidates[traditional] = list;
    }
    return candidates;
}

// A word table's entries; false when the bytes are no JSON object.
bool ParseWordTable(std::string& bytes, std::map<wchar_t, StChineseConverter::CandidateMap>& words) {
    Json::Value root;
    if (bytes.empty() || !ZV::StringToJson(bytes, root) || !root.isObject()) return false;
    for (Json::Value::const_iterator it = root.begin(); it != root.end(); ++it) {
        wchar_t simplified = CharOf(Utf8ToUtf16W(it.name().c_str()));
        if (!simplified || !(*it).isArray()) continue;
        StChineseConverter::CandidateMap candidates = ParseWordCandidates(*it);
        // Empty entries are dropped, which lets UsableWordTable take a non-empty map as proof of
        // at least one usable word.
        if (!candidates.empty()) words[simplified] = candidates;
    }
    return true;
}

// Valid JSON without a single usable entry also fails, so such a file neither hides the shipped
// table nor replaces a stored one.
bool UsableWordTable(const CString& path, std::map<wchar_t, StChineseConverter::CandidateMap>& words) {
    std::string bytes;
    return ZV::ReadFileToBuf(path, bytes) && ParseWordTable(bytes, words) && !words.empty();
}

// Lays each word over the text so that its marked character falls on position i. For i = 5 and a
// two-character word with offset 1, s is 4 and positions 4 and 5 are compared. Words reaching past
// either end are passed over. The first match in map order wins, not the longest word; 0 means
// none.
wchar_t MatchWordCandidate(const StChineseConverter::CandidateMap& candidates, const CString& text, int i) {
    const int n = text.GetLength();
    for (const auto& entry : candidates) {
        for (const auto& word : entry.second) {
            const int s = i - word.second, len = word.first.GetLength();
            if (s >= 0 && s + len <= n && wcsncmp(text.GetString() + s, word.first.GetString(), len) == 0)
                return entry.first;
        }
    }
    return 0;
}

bool FileExists(const CString& path) { return !path.IsEmpty() && GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

// Carries what the load needs through the guard's single void pointer. The maps are plain
// pointers, so abandoning the job after a structured exception runs no map destructor on
// half-built data.
struct LoadJob {
    StChineseConverter* self;
    void (*run)(LoadJob*);
    std::map<wchar_t, wchar_t>* chars;
    std::map<wchar_t, StChineseConverter::CandidateMap>* words;
};

}  // namespace

// With no application data folder the online path stays empty, which turns off both reading and
// downloading the online table.
StChineseConverter::StChineseConverter()
    : StChineseConverter(vorello::GetExeFolder() + L"AssGenerator\\Lyric_SC2TC_Char.json",
                         vorello::GetExeFolder() + L"AssGenerator\\Lyric_SC2TC_Word.json",
                         vorello::GetAppDataFolder().IsEmpty() ? CString()
                                                               : vorello::GetAppDataFolder() + L"multiStConvertFile.json") {}

StChineseConverter::StChineseConverter(const CString& charFile, const CString& shippedWordFile, const CString& onlineFile)
    : m_onlineUrl(L"https://" VC_DOWNLOAD_HOST L"/music/clntupate/ios/Lyric_SC2TC_Word.json"),
      m_charFile(charFile),
      m_wordFile(shippedWordFile),
      m_multiConvertLocalFile(onlineFile) {
    // Comes after the paths are set, as loading and the download request both read them.
    TryLoad();
}

StChineseConverter& StChineseConverter::getInstance() {
    // The local static is initialised once even when several threads arrive together. The object
    // is not deleted, so the pointer held by the download callback stays valid.
    static StChineseConverter* const instance = (m_instance = new StChineseConverter());
    return *instance;
}

// Has to be called before the first getInstance: the constructor asks for the download once, and
// without an interface it logs that and gives up.
void StChineseConverter::SetDownloadInterface(DownloadInterface download) {
    std::lock_guard<std::mutex> lock(g_downloadLock);
    m_downloadInterface = std::move(download);
}

CString StChineseConverter::getLocalOnlineFilePath() const { return m_multiConvertLocalFile; }

void StChineseConverter::TryLoad() {
    // The maps are filled aside: a structured exception abandons them half
    // built (they are leaked, never touched again) and the converter keeps
    // empty tables.
    LoadJob job;
    job.self = this;
    job.chars = new std::map<wchar_t, wchar_t>();
    job.words = new std::map<wchar_t, CandidateMap>();
    job.run = [](LoadJob* j) {
        // Ordinary C++ exceptions end here and empty both maps, so the guard sees a normal return.
        // The other branch below is left for structured exceptions.
        try {
            j->self->loadSingleMap(*j->chars);
            j->self->loadMultiMap(*j->words);
        } catch (...) {
            j->chars->clear();
            j->words->clear();
        }
    };
    unsigned long code = 0;
    if (RunWithSehGuard([](void* p) { static_cast<LoadJob*>(p)->run(static_cast<LoadJob*>(p)); }, &job, &code)) {
        m_charMap.swap(*job.chars);
        m_wordMap.swap(*job.words);
        delete job.chars;
        delete job.words;
        // One flag for each of the 65536 UTF-16 units, so s2t can pass over a character found in
        // neither table without two map searches.
        m_lookup.assign(65536, 0);
        for (const auto& e : m_charMap) m_lookup[static_cast<unsigned short>(e.first)] = 1;
        for (const auto& e : m_wordMap) m_lookup[static_cast<unsigned short>(e.first)] = 1;
    } else {
        vorello::WriteLog(1, 4, L"StChineseConverter::StChineseConverter loadMultiMap crashed! m_multiConvertLocalFile = %s",
                          m_multiConvertLocalFile.GetString());
        // The online copy is removed so that the next start does not fail on the same file again
        // and uses the shipped table.
        if (!m_multiConvertLocalFile.IsEmpty()) DeleteFileW(m_multiConvertLocalFile);
    }
    // Asked for after either outcome, so a copy just removed can be fetched again.
    downloadMultiConvertFile();
}

// An unreadable or malformed file leaves the map empty, and characters then change through the
// word table alone. A pair is skipped when either side gives no single UTF-16 unit.
void StChineseConverter::loadSingleMap(std::map<wchar_t, wchar_t>& chars) {
    std::string bytes;
    Json::Value root;
    if (!ZV::ReadFileToBuf(m_charFile, bytes) || bytes.empty() || !ZV::StringToJson(bytes, root) || !root.isObject())
        return;
    for (Json::Value::const_iterator it = root.begin(); it != root.end(); ++it) {
        wchar_t simplified = CharOf(Utf8ToUtf16W(it.name().c_str())), traditional = CharOf(*it);
        if (simplified && traditional) chars[simplified] = traditional;
    }
}

// The online table replaces the shipped one as a whole; the two are not merged. With neither
// usable the map is left empty and s2t works from the character table.
void StChineseConverter::loadMultiMap(std::map<wchar_t, CandidateMap>& words) {
    if (!m_multiConvertLocalFile.IsEmpty() && FileExists(m_multiConvertLocalFile)) {
        if (UsableWordTable(m_multiConvertLocalFile, words)) return;
        vorello::WriteLog(1, 4, L"StChineseConverter online word table unusable, the shipped one is used: %s",
                          m_multiConvertLocalFile.GetString());
        words.clear();
    }
    if (!UsableWordTable(m_wordFile, words)) words.clear();
}

void StChineseConverter::downloadMultiConvertFile() {
    DownloadInterface download;
    {
        // The function is copied under the lock and called after it is released, so a download
        // that runs long or calls SetDownloadInterface does not block on it.
        std::lock_guard<std::mutex> lock(g_downloadLock);
        download = m_downloadInterface;
    }
    if (!download) {
        vorello::WriteLog(1, 4, L"StChineseConverter downloadinterface null");
        return;
    }
    if (m_multiConvertLocalFile.IsEmpty()) return;
    // The download goes to a name beside the real one, so the table in use stays untouched until
    // OnDownload has checked the new file.
    const CString temp = m_multiConvertLocalFile + L".tmp";
    const bool exists = FileExists(m_multiConvertLocalFile);
    vorello::WriteLog(1, 2, L"StChineseConverter local file exist: %s", exists ? L"TRUE" : L"FALSE");
    StChineseConverter* self = this;
    // The last argument is true when there is no local copy yet. The callback holds its own copy
    // of the temporary path, as the local variable is gone once this method returns.
    download(m_onlineUrl.GetString(), temp.GetString(), [self, temp] { self->OnDownload(temp); }, !exists);
}

void StChineseConverter::OnDownload(CString tempPath) {
    // No temporary file means there is nothing new to install, and the present table stays.
    if (!FileExists(tempPath)) {
        vorello::WriteLog(1, 2, L"StChineseConverter 304");
        return;
    }
    // Filled for the check alone and then dropped. The running converter keeps the tables it
    // loaded; the new file is read when a converter is next constructed.
    std::map<wchar_t, CandidateMap> check;
    if (!UsableWordTable(tempPath, check)) {
        vorello::WriteLog(1, 4, L"StChineseConverter downloaded word table unusable, kept the old one: %s",
                          tempPath.GetString());
        DeleteFileW(tempPath);
        return;
    }
    const CString online = getLocalOnlineFilePath();
    // The old file goes first because the move below is made without the replace flag and would
    // fail on an existing name.
    DWORD error = DeleteFileW(online) ? 0 : GetLastError();
    // Asks for the file rather than trusting the return value, since DeleteFileW also fails when
    // there was no old file, which is no obstacle here.
    if (FileExists(online)) {
        vorello::WriteLog(1, 4, L"StChineseConverter \x5220\x9664\x65E7\x6587\x4EF6\x5931\x8D25 %s %x", tempPath.GetString(),
                          error);
        return;
    }
    error = MoveFileExW(tempPath, online, MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH) ? 0 : GetLastError();
    if (!FileExists(online))
        vorello::WriteLog(1, 4, L"StChineseConverter \x79FB\x52A8\x6587\x4EF6\x5931\x8D25 %s %x", tempPath.GetString(),
                          error);
}

// Replaces one UTF-16 unit by one, so the length does not change. Characters without an entry,
// including surrogate pairs, come through as they are.
CString StChineseConverter::s2t(CString text) {
    CString result(text);
    const int n = text.GetLength();
    if (n == 0) return result;
    const wchar_t* in = text.GetString();
    // GetBuffer gives result a buffer of its own, so in still shows the original text. Word
    // matching therefore compares against unconverted characters, even to the left of i.
    wchar_t* out = result.GetBuffer(n);
    for (int i = 0; i < n; ++i) {
        const unsigned short c = in[i];
        // The flags are empty when the load was abandoned; the test for that avoids indexing an
        // empty table, and the two empty maps then change nothing.
        if (!m_lookup.empty() && !m_lookup[c]) continue;  // in neither table
        // The word table comes first because it knows the context. When none of its words fits
        // around this position, the plain character table decides.
        auto word = m_wordMap.find(c);
        if (word != m_wordMap.end()) {
            wchar_t t = MatchWordCandidate(word->second, text, i);
            if (t) {
                out[i] = t;
                continue;
            }
        }
        auto ch = m_charMap.find(c);
        if (ch != m_charMap.end()) out[i] = ch->second;
    }
    // The length is given outright, so a NUL inside the text does not cut the result short.
    result.ReleaseBufferSetLength(n);
    return result;
}
