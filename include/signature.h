// Authenticode checks of a file's embedded signature (no catalogs, no user
// interface, no revocation checks), and the memory figures of a process.
#pragma once
#include "vcexport.h"

#include <windows.h>

struct _PROCESS_MEMORY_INFO {
    unsigned int PageFaultCount;
    unsigned int PeakWorkingSetSize;  // bytes
    unsigned int WorkingSetSize;      // bytes
};

namespace vorello {

// 1 when the file's embedded signature verifies: the system accepts it and
// the signer's certificate chain ends in a trusted root without errors.
VC_API int VerifyEmbeddedSignature(const wchar_t* path);
// 1 when the embedded signature verifies (as above) and the signer's own
// certificate, found through the signature's signer information, carries the
// maker's name (a build setting) as its common name, in any letter case.
// Certificates that merely travel in the signature do not count. Both checks
// read the file through one handle, which keeps it from being replaced
// between them.
VC_API int IsFileSignedByHalvern(const wchar_t* path);
// Page faults and working-set sizes of the process; zeros when it cannot be
// opened. A null out does nothing.
VC_API void GetVorelloMemInfo(DWORD processId, _PROCESS_MEMORY_INFO* info);

}  // namespace vorello
