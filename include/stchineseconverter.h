// Simplified-to-traditional Chinese, one UTF-16 unit for one, so that a text
// keeps its length and every position. A character is looked up first among
// context words (the traditional form a character takes inside a particular
// word), then in a plain character table; others stay. The tables are JSON
// files: the character table and a first word table beside the executable
// (AssGenerator\), a newer word table fetched into the application-data
// folder by a download function the client supplies, used from the next
// start on. A download is installed only when it parses as a word table; an
// online table that does not parse gives way to the shipped one.
#pragma once
#include "vcexport.h"

#include <atlstr.h>

#include <functional>
#include <map>
#include <utility>
#include <vector>

class VC_API StChineseConverter {
public:
    // (URL, file to write, callable to run when the download has finished,
    // the online file is missing).
    typedef std::function<void(const wchar_t*, const wchar_t*, std::function<void()>, bool)> DownloadInterface;
    typedef std::vector<std::pair<CString, int>> ContextWords;   // word, offset of the character in it
    typedef std::map<wchar_t, ContextWords> CandidateMap;        // by traditional character

    // The process-wide converter over the product's tables, made and loaded
    // on the first call.
    static StChineseConverter& getInstance();
    static void SetDownloadInterface(DownloadInterface download);

    CString s2t(CString text);
    // The download function's callable: installs the downloaded word table
    // for the next process.
    void OnDownload(CString tempPath);

    // A converter over the given tables, loaded at once; its download goes to
    // onlineFile + ".tmp". The singleton is one of these over the product's.
    StChineseConverter(const CString& charFile, const CString& shippedWordFile, const CString& onlineFile);
    StChineseConverter(const StChineseConverter&) = default;
    StChineseConverter(StChineseConverter&&) = default;
    StChineseConverter& operator=(const StChineseConverter&) = default;
    StChineseConverter& operator=(StChineseConverter&&) = default;

    static StChineseConverter* m_instance;
    static DownloadInterface m_downloadInterface;

private:
    StChineseConverter();
    void TryLoad();
    void loadSingleMap(std::map<wchar_t, wchar_t>& chars);
    void loadMultiMap(std::map<wchar_t, CandidateMap>& words);
    void downloadMultiConvertFile();
    CString getLocalOnlineFilePath() const;

    CString m_onlineUrl;
    CString m_charFile;
    CString m_wordFile;
    CString m_multiConvertLocalFile;
    std::map<wchar_t, wchar_t> m_charMap;
    std::map<wchar_t, CandidateMap> m_wordMap;
    std::vector<unsigned char> m_lookup;  // per UTF-16 unit: 1 when either map holds it
};
