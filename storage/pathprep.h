// Path preparation shared by the folder and path functions of storage.
#pragma once
#include <atlstr.h>

#include "loger.h"

// ZVP_CHECK for the path functions split out of filepath.cpp: their
// assertion lines go on naming "filepath" as their source, as they always have.
#define FILEPATH_CHECK(expr) \
    ((expr) ? true : (::vorello::ReportAssert("filepath", __LINE__, L"" #expr), false))

namespace vorello {
namespace pathprep {

// The folder with one trailing backslash added when it lacks one ("" stays "").
CString WithBackslash(CString folder);

// The text handed to the system after "\\?\": doubled backslashes collapsed,
// forward slashes, "." and ".." resolved against the current folder (the
// prefix turns off the system's own normalisation, so it has to happen here).
// UNC and already-prefixed paths come back unchanged.
CString LongPathForm(const CString& path);

// Forward slashes turned into backslashes and "." / ".." segments resolved,
// keeping a trailing backslash. UNC, device and prefixed paths only get the
// slash change.
CString FolderPathForm(CString path);

// A file (not a folder) named like a folder level blocks its creation. It is
// renamed to a free "<name>.moved-<n>" beside it, never deleted, and the move
// is logged. True when the name is free afterwards.
bool SetAsideBlockingFile(const CString& levelWithoutSlash);

// Makes every folder level of a path ("C:\a\b\" gives C:\, C:\a\, C:\a\b\);
// the text after the last backslash counts as a file name, and a path that
// starts with a backslash is left alone. longPathTest: existence is tested
// with the long-path retry; otherwise by the system alone, with the first
// failure logged. Assertion lines name sourceFile.
int MakeFolderLevels(CString path, bool longPathTest, const char* sourceFile);

}  // namespace pathprep
}  // namespace vorello
