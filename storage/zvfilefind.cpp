/*
 * Walks a folder tree and hands each entry that passes the hidden, dot-name and exclusion tests to
 * a callback, which can end the walk. The extension set is filled from an upcall at construction
 * and can be reduced afterwards; the walk does not filter on it but passes it to the callback as
 * text. Sub-folders wait in a list, so depth costs no stack. The pause counter and pause length
 * are shared by all walks in the process.
 */
#include "zvfilefind.h"

#include "filepath.h"
#include "handles.h"
#include "loger.h"
#include "storage/upcalls.h"

namespace {

// Shared by every scan; a lost update only moves a pause.
int g_yieldCounter = 0;
volatile LONG g_yieldPause = 10;

// Five calls count up from 0 to 5; the sixth sets the counter back to 0 and sleeps.
void PauseEverySixthEntry() {
    if (g_yieldCounter < 5) {
        ++g_yieldCounter;
        return;
    }
    g_yieldCounter = 0;
    // Exchanging 0 for 0 changes nothing, so this is an atomic read. A pause of 0 skips the sleep.
    DWORD pause = static_cast<DWORD>(InterlockedCompareExchange(&g_yieldPause, 0, 0));
    if (pause) Sleep(pause);
}

CStringW WithBackslash(const CStringW& folder) {
    if (!folder.IsEmpty() && folder[folder.GetLength() - 1] == L'\\') return folder;
    return folder + L'\\';
}

}  // namespace

CZVFildFindStep::~CZVFildFindStep() {}

CZVFileFind::CZVFileFind() : m_includeHidden(1) {
    CStringW types = vorello::upcall::ScanFileTypes();
    types.MakeUpper();
    // Each piece runs from a '.' to just before the next one.
    for (int dot = types.Find(L'.'); dot >= 0 && dot < types.GetLength() - 1;) {
        // For ".exe.dll", dot takes the values 0, 4 and -1, and the pieces are ".EXE" and ".DLL".
        int next = types.Find(L'.', dot + 1);
        CStringW piece = next < 0 ? types.Mid(dot) : types.Mid(dot, next - dot);
        piece.Trim();
        m_wildcard.insert(piece);
        dot = next;
    }
}

CZVFileFind::~CZVFileFind() {}

CZVFileFind::CZVFileFind(const CZVFileFind& other) = default;
CZVFileFind& CZVFileFind::operator=(const CZVFileFind& other) = default;

void CZVFileFind::SetYieldPause(unsigned long milliseconds) {
    InterlockedExchange(&g_yieldPause, static_cast<LONG>(milliseconds));
}

void CZVFileFind::ExludeType(CStringW extension) {
    extension.MakeUpper();
    auto it = m_wildcard.find(extension);
    if (!ZVP_CHECK(it != m_wildcard.end())) return;
    m_wildcard.erase(it);
}

void CZVFileFind::ExludeFolder(const std::vector<CStringW>& folders) {
    for (const CStringW& strFolderPath : folders) {
        if (!ZVP_CHECK(!strFolderPath.IsEmpty())) continue;
        // Kept with a trailing backslash, the form in which ProcessTaskFolder looks up the folder
        // it is about to read.
        m_excludeFolders.insert(WithBackslash(strFolderPath));
    }
}

void CZVFileFind::SetFindHiddenFile(int include) { m_includeHidden = include; }

CStringW CZVFileFind::GetSupportType() {
    CStringW types;
    for (const CStringW& extension : m_wildcard) {
        types += extension;
        types += L' ';
    }
    return types;
}

// Returns 1 only when the callback asked to stop; a skipped or unreadable folder gives 0 and the
// walk goes on.
int CZVFileFind::ProcessTaskFolder(const CStringW& folder, std::list<CStringW>& pending, CZVFildFindStep* step) {
    CStringW path = WithBackslash(folder);
    // A folder may have gone since it was found.
    if (m_excludeFolders.count(path) || !vorello::PathFileExistsW(path)) return 0;
    WIN32_FIND_DATAW entry;
    vorello::unique_find search(FindFirstFileW(path + L"*.*", &entry));
    if (!search) return 0;
    const CStringW types = GetSupportType();
    do {
        PauseEverySixthEntry();
        // In a do-while, continue jumps to the FindNextFileW test, so a skipped entry still moves
        // the search on.
        if (!m_includeHidden && (entry.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN)) continue;
        const bool directory = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        // Besides "." and ".." this leaves out folders such as ".git".
        if (directory && entry.cFileName[0] == L'.') continue;
        CStringW full = path + entry.cFileName;
        if (m_excludeFolders.count(full)) continue;
        int isFolder = directory ? 1 : 0;
        if (step->OnFindStep(full, types, isFolder)) return 1;
        // A junction or directory link may lead back up the tree.
        if (isFolder && !(entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) pending.push_back(full);
    } while (FindNextFileW(search.get(), &entry));
    return 0;
}

int CZVFileFind::FindFilesStepByStep(const CStringW& root, int recursive, CZVFildFindStep* step) {
    if (!ZVP_CHECK(step != nullptr)) return 0;
    std::list<CStringW> pending;
    if (ProcessTaskFolder(root, pending, step)) return 1;
    while (!pending.empty() && recursive) {
        CStringW folder = pending.back();
        pending.pop_back();
        // Sub-folders go to the end, so the newest is taken next: deepest first.
        if (ProcessTaskFolder(folder, pending, step)) return 1;
    }
    return 0;
}

namespace vorello {

int FolderHasFile(const CStringW& folder, const CStringW& pattern) {
    CStringW wanted = vorello::GetFileExtension(pattern, 1);
    wanted.MakeLower();
    WIN32_FIND_DATAW entry;
    // The pattern is joined straight on, so folder must end in a backslash.
    vorello::unique_find search(FindFirstFileW(folder + pattern, &entry));
    if (!search) return 0;
    do {
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        CStringW extension = vorello::GetFileExtension(CStringW(entry.cFileName), 1);
        extension.MakeLower();
        // Windows also matches short 8.3 names, so "*.htm" can return "page.html"; comparing
        // extensions drops such hits.
        if (extension == wanted) return 1;
    } while (FindNextFileW(search.get(), &entry));
    return 0;
}

}  // namespace vorello
