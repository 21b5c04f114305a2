// Upward call: the OS-version tests of the text and storage layers ask
// system/osversion.cpp, which keeps every version probe of the library,
// through this one function. Defined there.
#pragma once
#include <windows.h>

namespace vorello {
namespace upcall {

// vorello::GetReportedOsVersion: GetVersionExW for the record size the caller
// set (basic or extended); FALSE when the system refuses.
BOOL ReportedOsVersion(OSVERSIONINFOW* info);

}  // namespace upcall
}  // namespace vorello
