// The answers to text's questions of the layers above it.
#include "text/upcalls.h"

#include "osversion.h"

namespace vorello {
namespace upcall {

BOOL ReportedOsVersion(OSVERSIONINFOW* info) { return GetReportedOsVersion(info); }

}  // namespace upcall
}  // namespace vorello
