// Small text functions shared by the client's modules: a few HTML entities,
// byte counts for display, JSON scalars and files, address tests and the
// file id of an address.
#pragma once
#include "vcexport.h"

#include <atlstr.h>

#include <string>

namespace vorello {

// "&nbsp;", "&lt;", "&gt;", "&quot;" and "&#39;" decoded; nothing else.
VC_API CString Html2String(const CString& text);
// "%.1fKB", "%.1fMB", "%.1fGB" or "%.1fTB".
VC_API CString GetCapacityString(unsigned __int64 bytes);
// value is a Json::Value*: a string's text (from the thread's ANSI code
// page), an int's "%d", otherwise "".
VC_API CString Json2String(void* value);
// value is a Json::Value*; 1 when the file was read whole and parsed.
VC_API int File2Json(CString path, void* value);
// The text in the system ANSI code page.
VC_API void TStringToString(CString& text, std::string& out);
// 1 when UrlHelper understands the address with a scheme and a port other
// than 0; streaming is 1 for mms, mmsh, mmsu, mmst and rtsp addresses.
VC_API int IsLegalUrl(CString url, int& streaming);
// What follows "fileid=" up to the next '&'; "" without it.
VC_API CString GetOlvaneFileID(CString url);

}  // namespace vorello
