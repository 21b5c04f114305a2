// The calls the foundation makes into the layers above it, one narrow
// function for each thing it cannot answer itself. They are declared here and
// defined above (client/foundationupcalls.cpp, which sees every layer), so
// that the foundation's files need no header of a higher layer.
#pragma once
#include <atlstr.h>

namespace vorello {
namespace upcall {

// The cache-folder manager's folder, with a trailing backslash: the root of
// the log and of the launch-profiling reports. "" when there is none.
CString CacheFolder();

// Makes the folder levels of path that are missing, by the library's folder
// rule (the text after the last backslash names a file and is not made).
// Non-zero on success.
int MakeFolder(const CString& path);

// Text of the ANSI code page widened to UTF-16; "" for null or empty text.
CString WidenAnsi(const char* text);
// UTF-16 text in the ANSI code page; "" for null or empty text.
CStringA NarrowToAnsi(const wchar_t* text);

// Whether the system's version is at least major.minor (system/osversion.cpp
// answers); false when the system cannot tell.
bool OsVersionAtLeast(unsigned long major, unsigned long minor);

// Packs the one file into a new zip archive at zipPath (entry: the file's
// name). True when the archive was written and closed without error.
bool PackFileAsZip(const CString& zipPath, const CString& file);

// Tells the main module's report interface that a performance point ended.
void ReportPerfPointToMainModule(int id);
// The main module's cold-start and auto-start flags (0 each when the main
// module or its skin manager is not there).
void MainModuleLaunchFlags(int& coldStart, int& autoStart);

// The client's main thread as its main module answers "GetMainThreadID"
// (the hand-over runs tasks there; path checks on it use a pool of their
// own); 0 when it cannot tell: no module, a failed call, an answer that is no
// number or is 0, which names no thread.
DWORD ClientMainThreadId();
// The client's window "MainWnd", or null when there is none.
HWND ClientMainWindow();

}  // namespace upcall
}  // namespace vorello
