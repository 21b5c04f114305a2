// Small questions about the machine and running processes: the user id
// derived from the device identity, the first IPv4 address and host name,
// whether the client uses a proxy, and a process's processor share, I/O
// byte counts and handle count.
#pragma once
#include "vcexport.h"

#include <atlstr.h>
#include <windows.h>

#include <string>

namespace vorello {

// The user id, worked out once per process (-2 when the device gives no id).
VC_API __int64 GetUID();
// Dotted text of the host name's first IPv4 address, resolved once per
// process; "" when it cannot be had.
VC_API std::string GetLocalIP();
// The host name (GBK), "" when the system does not give it. Does not start
// the sockets library itself.
VC_API CString GetHostName();
// Whether the client's settings use a proxy (its type is neither 0 nor 5).
VC_API bool GetBUsedProxy();
// Percent of the whole machine the process used since the previous call (the
// first call: since the process started). One process is meant to be
// measured repeatedly: the previous values are shared by all process ids. 0
// when the process cannot be opened or no time has passed.
VC_API float CountCpuUsage(unsigned long processId);
// The process's read and written byte counts (both 0 when it cannot be read);
// the low 32 bits of their sum.
VC_API int CountIOByte(unsigned long processId, unsigned __int64& readBytes, unsigned __int64& writtenBytes);
// The process's handle count; 0 when it cannot be read.
VC_API int GetHandleNum(unsigned long processId);

}  // namespace vorello
