/*
 * Finds the local file of a song and classifies paths by their extensions. GetLocalSong asks the
 * data host for a path and confirms it with GetPathExist, which remembers answers in one cache
 * shared by the whole process. The mode passed down decides whether a remembered answer will do or
 * the disk is asked again.
 */
#include "localsong.h"

#include <map>
#include <mutex>
#include <set>

#include <atlcomcli.h>

#include "commoninterface.h"
#include "filepath.h"
#include "resourcemodule.h"
#include "songitem.h"
#include "songlevel.h"
#include "util.h"
#include "zvfilefind.h"

namespace {

struct PathCache {
    std::mutex lock;
    std::map<CString, int> answers;  // exact text
};
PathCache& Paths() {
    static PathCache cache;
    return cache;
}

class CDeleteFilesFindStep : public CZVFildFindStep {
public:
    // Keeps a reference, not a copy: the set must outlive the step.
    explicit CDeleteFilesFindStep(const std::set<CString>& extensions) : m_extensions(extensions) {}
    int OnFindStep(const CStringW& path, const CStringW&, int&) override {
        if (m_extensions.count(vorello::GetFileExtension(path, 1))) DeleteFileW(path);
        return 0;
    }

private:
    const std::set<CString>& m_extensions;
};

}  // namespace

namespace vorello {

// The result is empty for a null song, an unavailable host, an unknown path or a file that is not
// there.
CString GetLocalSong(SongItem* song, int level, int option, int check) {
    CString result;
    if (!song) return result;
    CComPtr<IZVDataHost> host;
    if (FAILED(GetIZVDataHost(&host)) || !host) return result;
    BSTR path = nullptr;
    host->GetLocalSongPath(song->m_u64SongId, &path, CUtil::SongLevel2Quality(static_cast<EM_SONG_LEVEL>(level)), option);
    if (path) {
        result = path;
        SysFreeString(path);
    }
    if (!result.IsEmpty() && GetPathExist(result, check) == 0) {
        // Only check 1 is certain to have asked the disk just now, so the host is not told of a
        // loss on the strength of a remembered answer.
        if (check == 1) host->LocalSongMissing(song->m_u64SongId);
        result.Empty();
    }
    return result;
}

CString GetLocalSongWithoutCacheSong(SongItem* song, int level, int option) {
    return GetLocalSong(song, level, option, 1);
}

// Mode 1 asks the disk and renews the answer; other modes accept a remembered one. Mode -2 also
// turns a remembered 0 into 1, for itself and later callers. A path not seen before goes to the
// disk in every mode.
int GetPathExist(CString& path, int mode) {
    PathCache& cache = Paths();
    {
        std::lock_guard<std::mutex> hold(cache.lock);
        auto it = cache.answers.find(path);
        if (it != cache.answers.end() && mode != 1) {
            if (mode == -2 && it->second == 0) it->second = 1;
            return it->second;
        }
    }
    // The disk is asked without the lock held; the newest answer is kept.
    int exists = vorello::PathFileExistsW(path) ? 1 : 0;
    std::lock_guard<std::mutex> hold(cache.lock);
    cache.answers[path] = exists;
    return exists;
}

// Types other than 0 and 3, and empty paths, count as available. Archive and cue names are first
// replaced by the file that really has to exist.
int IsAvailableLocal2URLType(SongItem& song, int) {
    CString path;
    if (song.m_nSongType == 0) {
        path = song.m_strFilePath;
        if (vorello::IsArchiveFileName(path)) path = vorello::GetArchiveName(path);
        if (vorello::IsCueFileName(path)) path = vorello::GetCueRawFileName(path);
    } else if (song.m_nSongType == 3) {
        path = song.m_strFilePath;
        // For type 3, only a path with a trailing backslash is taken as a possible cue: "a.cue\"
        // becomes "a.cue", then its raw file.
        if (!path.IsEmpty() && path[path.GetLength() - 1] == L'\\') {
            path.Truncate(path.GetLength() - 1);
            if (vorello::IsCueFileName(path)) path = vorello::GetCueRawFileName(path);
        }
    } else {
        return 1;
    }
    return path.IsEmpty() ? 1 : GetPathExist(path, 0);
}

int IsValidMediaFile(CString& name) {
    CString extension = vorello::GetFileExtension(name, 1);
    extension.MakeUpper();
    CString list;
    // Only the extension is raised to upper case, so the list in the resource has to be upper case
    // already.
    vorello::LoadStringW(1111, list);
    return list.Find(extension) >= 0 ? 1 : 0;
}

int IsAccompanimentMedia(CString path) {
    static const CString kList(L".hkm");
    if (!path.IsEmpty() && path[path.GetLength() - 1] == L'\\') path.Truncate(path.GetLength() - 1);
    CString extension = vorello::GetFileExtension(path, 1);
    if (extension.IsEmpty()) return 0;
    extension.MakeLower();
    return kList.Find(extension) >= 0 ? 1 : 0;
}

int IsSpecialFile(const CString& path, const CString& list) {
    CString extension = vorello::FindExtension(path);
    if (extension.IsEmpty()) return 0;
    // The dot and space mark off a whole entry: "ap" becomes ".AP " and does not match ".APE ".
    // The list must therefore be upper case, with a space after its last entry too.
    CString wanted = L"." + extension + L" ";
    wanted.MakeUpper();
    return list.Find(wanted) >= 0 ? 1 : 0;
}

// Swaps a lyric path for the first existing song beside it, in the order of the table.
// "D:\A\Song.lrc" tries "d:\a\song.mp3", then ".ape"; the path written back is lower case. A path
// without a lyric extension is left alone and returns 1; 0 means nothing was found.
int FindAssociateFile(CString& path) {
    static const wchar_t* const kSongExtensions[] = {L".mp3", L".ape", L".flac", L".m4a", L".wma"};
    CString lower(path);
    lower.MakeLower();
    int at = lower.Find(L".lrc");
    if (at < 0) at = lower.Find(L".vlr");
    if (at < 0) return 1;
    CString base = lower.Left(at);
    if (base.IsEmpty()) return 0;
    for (const wchar_t* extension : kSongExtensions) {
        CString candidate = base + extension;
        if (vorello::PathFileExistsW(candidate)) {
            path = candidate;
            return 1;
        }
    }
    return 0;
}

void DeleteFilesWithExtName(const CString& folder, const std::vector<CString>& extensions) {
    // Declared before step, which refers to it throughout the search.
    std::set<CString> wanted(extensions.begin(), extensions.end());
    CDeleteFilesFindStep step(wanted);
    CZVFileFind find;
    find.FindFilesStepByStep(folder, 0, &step);
}

}  // namespace vorello
