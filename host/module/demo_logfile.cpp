// Leaves the path of this run's log file to the host as the module unloads:
// the library packs the file only when it is itself released, after the
// module is gone, and the host shows the file and its archive then.
#include <windows.h>

#include "loger.h"

namespace {

struct LogFileNote {
    ~LogFileNote() {
        // An empty log root means no logger was made; asking for the
        // instance then would make one, here under the loader lock.
        if (Loger::GetLogRoot().IsEmpty()) return;
        CZVPSharePtr<Loger, 0, 1> loger = Loger::Instance(0, 0, CString());
        if (!loger.IsValid()) return;
        CString path;
        loger->GetLogFilePath(path);
        if (!path.IsEmpty()) SetEnvironmentVariableW(L"VORELLO_DEMO_LOG_FILE", path);
    }
} g_logFileNote;

}  // namespace
