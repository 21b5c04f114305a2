// The host's line callback: lines go to it on the calling thread instead of
// the log queue. Internal to the logger's files.
#pragma once
#include "loger.h"

#include <cstdarg>

namespace vorello {
namespace logline {

// The installed callback, or null.
VorelloLogCallback CurrentCallback();
// "[%c]\t%s\t%u\t%s\t%s\n" to the callback, on the calling thread.
void WriteCallbackLine(VorelloLogCallback callback, unsigned long level, const wchar_t* format, va_list args);

}  // namespace logline
}  // namespace vorello
