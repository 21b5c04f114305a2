// Extraction of zip archives into a folder. Archives are outside input: an
// entry is written only under the destination folder, and a call writes at
// most kUnzipMaxTotalBytes.
#pragma once
#include "vcexport.h"

#include <atlstr.h>

#include <vector>

namespace vorello {

// Bytes one UnzipFile call writes at most (1 GiB); the entry that would pass
// it is not kept and extraction stops there.
const unsigned long long kUnzipMaxTotalBytes = 1ull << 30;

// Extracts the files of the archive into destination (a folder; a missing
// trailing backslash is added). Folder entries are not counted. Skipped
// without being written or listed: names longer than 259 bytes, and names
// that (with "/" read as "\") are absolute, start with a separator, hold a
// drive letter or stream (':'), a ".." or other all-dots component, an empty
// component, a control character or one of <>"|?*, or a device name (CON,
// NUL.txt, COM1, ...). An entry whose read, CRC check or write fails leaves
// no file behind (an older file of that name stays) and is not counted, but
// is listed like every entry that was opened. Returns the files written.
VC_API int UnzipFile(const CString& archive, const CString& destination, std::vector<CString>* files);

// The same with a cap of the caller's on the bytes written.
VC_API int UnzipFileLimited(const CString& archive, const CString& destination, std::vector<CString>* files,
                            unsigned long long maxTotalBytes);

}  // namespace vorello
