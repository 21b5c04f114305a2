// What text asks of the layers above it. Each question is one function here,
// defined in system/textupcalls.cpp, so that these are the only places where
// text reaches up (storage, above text, may ask them too).
#pragma once
#include <windows.h>

namespace vorello {
namespace upcall {

// vorello::GetReportedOsVersion of system/osversion.cpp: GetVersionExW for
// the record size the caller set (basic or extended); FALSE when the system
// refuses.
BOOL ReportedOsVersion(OSVERSIONINFOW* info);

}  // namespace upcall
}  // namespace vorello
