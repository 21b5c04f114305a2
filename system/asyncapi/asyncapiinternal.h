// What the cached system queries share inside the library.
#pragma once

#include <windows.h>

#include <vector>

#include "handles.h"

namespace asyncapi {

// Set once by Util::SystemAPI::UnInit; afterwards every query runs directly.
bool IsShutDown();
// A reference on this library for a worker thread, so that the code it runs
// stays mapped until it leaves through FreeLibraryAndExitThread. Null when
// the reference could not be taken (the worker must then not start).
HMODULE PinLibrary();
// Waits, with one limit for all, on copies of the given thread handles and
// closes the copies. Never terminates a thread.
void WaitForThreadCopies(std::vector<vorello::unique_handle>& copies, DWORD timeoutMs);
// A copy of a thread handle the waiter owns (empty on failure).
vorello::unique_handle CopyThreadHandle(HANDLE thread);

}  // namespace asyncapi

namespace sysapi_gethostbyname {
// The host-name cache's part of UnInit (main thread only).
void UnInitHostCache();
}

namespace asyncproxy {
// Frees WinHTTP once no detection is inside it (now, or when the last ends).
void ReleaseWinHttpWhenIdle();
}
