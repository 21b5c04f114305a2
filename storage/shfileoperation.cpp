/*
 * Deletes, moves, copies and renames files through the shell's SHFileOperationW. The constructors
 * turn the source paths into one NUL-separated list and mark the object unusable when there is no
 * path or one is not full. The operations build their target list and pass it to Run, which
 * refuses an unusable object and otherwise fills the shared m_op structure and calls the shell.
 * Flags stay in m_op from one operation to the next, and the abort answer is read from it after a
 * run.
 */
#include "shfileoperation.h"

#include <shlwapi.h>

#include <memory>

#include "loger.h"

namespace {

// Full paths only: "C:\x" or "\\server\share\x".
bool IsFullPath(const CStringW& path) {
    if (path.IsEmpty() || PathIsRelativeW(path.GetString())) return false;
    const wchar_t* p = path.GetString();
    // PathIsRelativeW does not call "\x" relative, although it depends on the current drive, so
    // that form is turned away by hand.
    if (p[0] == L'\\' && p[1] != L'\\') return false;  // rooted on the current drive
    return true;
}

// Paths, each followed by a NUL; the string's own terminator ends the list.
CStringW JoinList(const std::vector<CStringW>& paths) {
    // The shell reads names until it meets an empty one. "C:\a" and "C:\b" become "C:\a", NUL,
    // "C:\b", NUL, and the string's own terminator makes the closing double NUL.
    CStringW list;
    for (const CStringW& p : paths) {
        list += p;
        list.AppendChar(L'\0');
    }
    return list;
}

}  // namespace

CZVSHFileOperation::CZVSHFileOperation(const std::vector<CStringW>& files, HWND owner) : m_op(), m_bUsable(1) {
    m_strSources = JoinList(files);
    if (files.empty()) m_bUsable = 0;
    // One path that is not full disables the whole object, so no part of the list is carried out.
    for (const CStringW& f : files)
        if (!IsFullPath(f)) m_bUsable = 0;
    m_op.hwnd = owner;
    m_op.fFlags = FOF_ALLOWUNDO;
}

CZVSHFileOperation::CZVSHFileOperation(CStringW file, HWND owner) : m_op(), m_bUsable(IsFullPath(file) ? 1 : 0) {
    m_strSources = file;
    m_strSources.AppendChar(L'\0');
    m_op.hwnd = owner;
    m_op.fFlags = FOF_ALLOWUNDO;
}

int CZVSHFileOperation::Run(UINT function, const CStringW* to) {
    if (!m_bUsable) {
        vorello::WriteLog(1, 4, L"CZVSHFileOperation: refused, the source list is empty or holds a path that is not full");
        return 0;
    }
    m_op.wFunc = function;
    // pFrom points into m_strSources, which must stay unchanged until the call returns.
    m_op.pFrom = m_strSources.GetString();
    m_op.pTo = to ? to->GetString() : nullptr;
    m_op.fAnyOperationsAborted = FALSE;
    return SHFileOperationW(&m_op) == 0 ? 1 : 0;
}

int CZVSHFileOperation::DeleteFileW() { return Run(FO_DELETE, nullptr); }

int CZVSHFileOperation::DeleteFileW(WORD flags) {
    // Replaces the flags, so FOF_ALLOWUNDO is gone unless the caller passes it.
    m_op.fFlags = flags;
    return Run(FO_DELETE, nullptr);
}

int CZVSHFileOperation::MoveFileW(const CStringW& destination) {
    CStringW to = JoinList({destination});
    return Run(FO_MOVE, &to);
}

int CZVSHFileOperation::CopyFileW(const CStringW& destination) {
    CStringW to = JoinList({destination});
    return Run(FO_COPY, &to);
}

int CZVSHFileOperation::CopyFileW(const std::vector<CStringW>& destinations) {
    CStringW to = JoinList(destinations);
    // Pairs the first source with the first destination, the second with the second and so on,
    // instead of using one target folder.
    m_op.fFlags |= FOF_MULTIDESTFILES;
    return Run(FO_COPY, &to);
}

int CZVSHFileOperation::RenameFile(const CStringW& newName) {
    CStringW to = JoinList({newName});
    return Run(FO_RENAME, &to);
}

int CZVSHFileOperation::AnyOperationAborted() { return m_op.fAnyOperationsAborted ? 1 : 0; }
