// File operations the client triggers from its user interface, through the
// shell (recycle bin, progress and confirmation as the shell shows them),
// and deletions on a task queue of their own.
#pragma once
#include "vcexport.h"

#include <atlstr.h>
#include <shellapi.h>

#include <vector>

class VC_API CZVSHFileOperation {
public:
    // Sources must be full paths: the shell resolves relative ones against
    // whatever folder is current. A list that is empty or holds a relative or
    // empty path makes every operation fail.
    CZVSHFileOperation(const std::vector<CStringW>& files, HWND owner);
    CZVSHFileOperation(CStringW file, HWND owner);

    // Every operation: 1 when SHFileOperationW returned 0, else 0.
    int DeleteFileW();            // to the recycle bin (FOF_ALLOWUNDO)
    int DeleteFileW(WORD flags);  // flags replace FOF_ALLOWUNDO
    int MoveFileW(const CStringW& destination);
    int CopyFileW(const CStringW& destination);
    // One destination per source (FOF_MULTIDESTFILES).
    int CopyFileW(const std::vector<CStringW>& destinations);
    int RenameFile(const CStringW& newName);
    int AnyOperationAborted();

private:
    int Run(UINT function, const CStringW* to);

    CStringW m_strSources;  // each path and a NUL; the string's own NUL ends the list
    SHFILEOPSTRUCTW m_op;
    int m_bUsable;          // sources non-empty and all full paths
};
