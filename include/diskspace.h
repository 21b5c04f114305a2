// Small file-system questions of the client: can a folder be written, how
// much room has a volume, how large is the local song database.
#pragma once
#include "vcexport.h"

#include <atlstr.h>

namespace vorello {

// 1 when folder + "TestCache.dat" (folder with its trailing backslash) could
// be made and its nine bytes written; the test file is removed either way.
VC_API int IsCanWriteFile(CString folder);
// Sizes of the volume of path in MiB (free: what the caller may use), cut to
// 32 bits; 1 on success, 0 with the outputs untouched.
VC_API int GetDiskSpaceInfo(CString path, unsigned long& total, unsigned long& free);
// Size in KiB of <application data>\Halvern\Vorello\zvlist64.db; 0 when it
// cannot be found.
VC_API int GetUserDBSize();

}  // namespace vorello
