// gethostbyname for the product's main thread without blocking it: resolved
// entries are cached (and up to 100 kept in the settings store,
// "DOMAIN_GLOBAL"/"hostent2.dat"), names never seen are resolved by a worker
// that is waited for at most one second, cached names are re-resolved in the
// background. Elsewhere (or with "DOMAIN_GLOBAL"/"AllowedAsyncGetHostByname"
// off, or after Util::SystemAPI::UnInit) it is WinSock's own call.
#pragma once
#include "vcexport.h"

#include <winsock2.h>
#include <windows.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>

namespace Util {
namespace SystemAPI {
// On the cached road the entry belongs to the library and stays valid until
// the same thread's next successful call or UnInit.
VC_API hostent* GetHostByName(const char* name);
}  // namespace SystemAPI
}  // namespace Util

namespace sysapi_gethostbyname {

// One allocated block holding a hostent and everything it points to.
struct FreeFlat {
    void operator()(hostent* h) const { free(h); }
};
typedef std::unique_ptr<hostent, FreeFlat> FlatHostentPtr;
typedef std::map<std::string, FlatHostentPtr> HostentMap;

const size_t kMaxStoredEntries = 100;

// Bytes of the flat copy of h (0 for null or an address length that does
// not fit its family).
VC_API size_t FlatHostentSize(const hostent* h);
VC_API FlatHostentPtr CloneHostent(const hostent* h);
// In place: pointers to offsets from the block start, and back. Back checks
// that every part lies inside the block of `bytes` bytes.
VC_API void FlatHostentToOffsets(hostent* flat);
VC_API bool FlatHostentFromOffsets(hostent* block, size_t bytes);

// The stored value: u32 count, then per entry u32 name length, name, u32
// block length, block with offsets. False (and `entries` empty) on any damage.
VC_API bool ParseHostentBlob(const unsigned char* data, size_t bytes, HostentMap& entries);
// The stored value of up to 100 entries in name order; empty for none.
VC_API std::string BuildHostentBlob(const std::map<std::string, const hostent*>& entries);

// The resolver the workers call; tests give their own (null: WinSock's).
typedef hostent*(WSAAPI* Resolver)(const char* name);
VC_API void SetResolver(Resolver resolver);
// Entries in the live cache now, and workers running now.
VC_API size_t LiveCacheCount();
VC_API int RunningWorkers();

}  // namespace sysapi_gethostbyname
