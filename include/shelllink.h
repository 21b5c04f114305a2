// Shell links (desktop and start-menu shortcuts), full-path expansion and
// starting a program with administrator rights. Stateless; nothing throws.
#pragma once
#include "vcexport.h"

#include <atlstr.h>
#include <windows.h>

namespace vorello {

// Replaces path by its full form. A second answer of the system larger than
// the buffer it was given (the current folder changed meanwhile) is a failure
// (ERROR_INSUFFICIENT_BUFFER); a needed size of 32772 characters or more gives
// E_UNEXPECTED. The path is left as it was on any failure.
VC_API HRESULT ExpandFullPathName(CString& path);

// Saves a shell link to target (expanded first). arguments, description and
// iconPath may be null and are then not set. The first failing call's result.
VC_API HRESULT CreateLnkFile(const wchar_t* target, const wchar_t* arguments, const wchar_t* description,
                             const wchar_t* linkPath, const wchar_t* iconPath, int iconIndex);

// Loads and resolves a shell link; target gets its raw path (empty on failure).
VC_API HRESULT ResolveLnkFileNoSafe(const wchar_t* linkPath, CString& target, unsigned long flags);
// The same inside a guard against processor exceptions: a fault inside gives
// E_POINTER instead of ending the process.
VC_API HRESULT ResolveLnkFile(const wchar_t* linkPath, CString& target, unsigned long flags);

// Starts the program hidden, with "runas" from Vista on; 1 when it started.
VC_API int RunAppAsAdmain(const wchar_t* program, const wchar_t* parameters);

}  // namespace vorello
