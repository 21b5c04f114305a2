// Exports of the logs for the host: the current log file, a copy of it, and
// dumps of this process's memory ring as files of the log-file format.
// Each takes the path it answers with and returns non-zero on success; a
// failure leaves the failing step's error to GetLastError.
//
// ExportFullLog and ExportAllLog switch the file sink's switch off, and
// ExportMemLog the ring's, for the rest of the run; the switches only form an
// all-off gate, so both sinks go on writing while any switch is on.
#pragma once
#include "vcexport.h"

#include <atlstr.h>

namespace vorello {

// The run's first log file ("logfile"); 0 when logging is not allowed.
VC_API int SaveFileLog(CString& path);
// Flushes, then a search pattern for the run's files:
// "<first file up to its last '.'>*.log<key letter>*", which finds the first
// file, the rotated "-N" files and their ".zip" archives.
VC_API int ExportFullLog(CString& path);
// Flushes and copies the file the sink writes now into
// "<log root>Log\MemroyLog\"; path is the copy's.
VC_API int ExportAllLog(CString& path);
// Dumps the ring into "<log root>Log\<base>\<base>_<pid>_ExportMemoryLog_<time>.log<K>".
VC_API int SaveMemroyLog(CString& path);
// SaveMemroyLog, plus a copy of the dump in "<log root>Log\MemroyLog\"; path
// keeps the dump's.
VC_API int ExportMemLog(CString& path);

}  // namespace vorello
