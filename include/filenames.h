// Text of file names: names, extensions and parent folders cut from paths,
// names made safe, and the archive ("<archive>.zip|<inner>") and cue forms of
// song paths. Nothing here throws; a failed precondition writes an assertion
// line and gives "" or 0.
#pragma once
#include "vcexport.h"

#include <atlstr.h>
#include <windows.h>

namespace vorello {

VC_API CString GetFileNameFormPath(CString path);
VC_API CString GetFileExt(CString name);
VC_API CString FindExtension(const CString& name);
VC_API CString GetFileExtension(const CString& fileName, int keepDot);
VC_API CString GetFileNameWithoutExtension(CString name);
VC_API CString GetWholeFileName(CString path);
VC_API CString GetDeepestSubdirectory(const CString& path);
VC_API CString GetParentFolder(CString path);
// Replaces each character not allowed in a file name (and '.') by '_' unless
// it occurs in keep.
VC_API void RevisePathName(CString& name, const CString& keep);
VC_API int IsArchiveFileName(const wchar_t* path);
// "<archive>.zip|<inner>" (also .rar and .7z), both parts lower-cased.
VC_API int SplitArchiveFileName(const wchar_t* path, CString& archive, CString& inner);
VC_API CString GetArchiveName(const wchar_t* path);
VC_API CString GetArchiveFileName(const wchar_t* path);
VC_API int IsCueFileName(const wchar_t* path);
VC_API CString GetCueRawFileName(const wchar_t* path);

}  // namespace vorello
