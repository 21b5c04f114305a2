// Step-by-step scans of a folder tree for the client's local media: every
// file and folder is handed to a callback with the list of supported media
// extensions (string 1111 of the resource module), folders the caller
// excluded are not entered, and the scan pauses briefly every sixth entry
// (counted over all scans of the process) so a large disk does not take a
// whole core. Folders that are reparse points (junctions, directory links)
// are reported but never entered, so a link loop is walked once.
#pragma once
#include "vcexport.h"

#include <atlstr.h>
#include <windows.h>

#include <list>
#include <set>
#include <vector>

// The per-entry callback of a scan, run on the scanning thread.
class VC_API CZVFildFindStep {
public:
    virtual ~CZVFildFindStep();
    // path: the entry's full path; types: CZVFileFind::GetSupportType;
    // isFolder: non-zero for a folder, which the callback may set to 0 to keep
    // the scan out of it. Non-zero stops the whole scan.
    virtual int OnFindStep(const CStringW& path, const CStringW& types, int& isFolder) = 0;
};

class VC_API CZVFileFind {
public:
    CZVFileFind();
    virtual ~CZVFileFind();
    CZVFileFind(const CZVFileFind& other);
    CZVFileFind& operator=(const CZVFileFind& other);

    // Removes one extension (".mp3", any letter case) from the supported set.
    void ExludeType(CStringW extension);
    // Full folder paths the scan stays out of; compared with the letter case
    // given, a trailing backslash added when missing.
    void ExludeFolder(const std::vector<CStringW>& folders);
    // 0: hidden entries are passed over (1 after construction).
    void SetFindHiddenFile(int include);
    // The supported extensions, upper case, each followed by one space.
    CStringW GetSupportType();
    // Reports the root's entries, and with recursive those of every folder
    // below, deepest first. 1 when the callback stopped the scan, else 0 (also
    // for a root that does not exist).
    int FindFilesStepByStep(const CStringW& root, int recursive, CZVFildFindStep* step);

    // The pause after every sixth entry, 10 ms unless a host changes it (0:
    // none); process-wide.
    static void SetYieldPause(unsigned long milliseconds);

private:
    int ProcessTaskFolder(const CStringW& folder, std::list<CStringW>& pending, CZVFildFindStep* step);

    std::set<CStringW> m_wildcard;       // ".MP3", ...
    std::set<CStringW> m_excludeFolders; // ending with '\'
    int m_includeHidden;
};

namespace vorello {
// 1 when folder (ending with '\') holds a file matching pattern ("*.lrc")
// whose extension equals the pattern's, compared in lower case.
VC_API int FolderHasFile(const CStringW& folder, const CStringW& pattern);
}  // namespace vorello
