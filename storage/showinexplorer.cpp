// Shows a folder, or a file selected in it, in an Explorer window.
#include "showinexplorer.h"

#include <shellapi.h>

#include "pathchecks.h"

namespace vorello {

int OpenFileDir(const CString& folder, const CString& file) {
    const int kCapacity = 292;
    CString parameters(L"/select,");
    if (!vorello::PathFileExistsW(folder)) return 0;
    CString base(folder);
    // Trimming first gives one separator in either case: "C:\Music\" and "C:\Music" with "a.mp3"
    // both become "C:\Music\a.mp3".
    base.TrimRight(L'\\');
    CString path = base + L"\\" + file;
    // When the file is gone, the folder itself is opened with nothing selected.
    if (vorello::PathFileExistsW(path))
        parameters += L"\"" + path + L"\"";
    else
        parameters = folder;
    if (parameters.GetLength() > kCapacity - 1) parameters = parameters.Left(kCapacity - 1);
    HINSTANCE rc = ShellExecuteW(nullptr, L"Open", L"Explorer.exe", parameters, nullptr, SW_SHOWDEFAULT);
    // ShellExecuteW reports success with a value above 32; smaller values are error codes.
    return reinterpret_cast<INT_PTR>(rc) > 32 ? 1 : 0;
}

// Makes no existence test and drops the result, so the caller learns nothing of a failure.
void OpenFileDir2(const CString& path) {
    CString parameters;
    parameters.Format(L" /e,/select,\"%s\"", (const wchar_t*)path);
    ShellExecuteW(nullptr, L"open", L"explorer.exe", parameters, nullptr, SW_SHOWDEFAULT);
}

}  // namespace vorello
