// vc-initlog-probe FOLDER: gives the logger FOLDER (without its backslash)
// before the first line. Exit code 0 when the folder was made, hidden and
// taken as the log root, with the log file named under it; otherwise a small
// number naming the first thing that did not hold.
#include <windows.h>

#include <cwchar>

#include "loger.h"

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return 90;
    CString folder(argv[1]);
    if (GetFileAttributesW(folder) != INVALID_FILE_ATTRIBUTES) return 1;  // must be new
    vorello::InitLog(0, 0, folder);
    DWORD attributes = GetFileAttributesW(folder);
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return 2;
    if (!(attributes & FILE_ATTRIBUTE_HIDDEN)) return 3;
    if (Loger::GetLogRoot() != folder + L"\\") return 4;
    CZVPSharePtr<Loger, 0, 1> loger = Loger::Instance(0, 0, CString());
    if (!loger.IsValid()) return 5;
    CString file;
    loger->GetLogFilePath(file);
    CString prefix = folder + L"\\Log\\vc-initlog-probe\\vc-initlog-probe(1957.2312)";
    if (file.Left(prefix.GetLength()) != prefix) return 6;
    // A later folder changes nothing.
    vorello::InitLog(0, 0, folder + L"-later");
    if (Loger::GetLogRoot() != folder + L"\\") return 7;
    if (GetFileAttributesW(folder + L"-later") != INVALID_FILE_ATTRIBUTES) return 8;
    vorello::WriteLog(1, 2, L"initlog probe done");
    return 0;
}
