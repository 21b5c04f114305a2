// Library lifetime: what the entry point records at load, and whether the
// library is being unloaded.
#pragma once
#include "vcexport.h"

#include <windows.h>

namespace vorello {

// Id of the thread that loaded the library (ran the process attach).
VC_API DWORD GetLibraryMainThreadId();

// The library's own module handle.
VC_API HINSTANCE GetLibraryInstance();

// The library's job object (kill on close, die on unhandled exception), or
// null when it could not be made. Processes the library starts go into it.
VC_API HANDLE GetLibraryJob();

// True once the process detach has begun. From then on the loader lock is
// held: nothing may start a thread, make a singleton that starts one, or wait
// for a thread to end.
VC_API bool IsLibraryDetaching();

// True when the detach comes from the process ending: every other thread is
// already gone, so waiting for any of them would never return.
VC_API bool IsProcessExiting();

}  // namespace vorello
