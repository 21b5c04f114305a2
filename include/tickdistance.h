// Elapsed GetTickCount milliseconds by the library's one rule for the tick
// count wrapping, shared by the log file sink, the rate limiters and
// CUtil::GetTickDistance.
#pragma once
#include "vcexport.h"

namespace vorello {

// now - start, and 1 less when the tick count wrapped past start.
VC_API unsigned long TickDistance(unsigned long start, unsigned long now);

}  // namespace vorello
