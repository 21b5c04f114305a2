// Window style changes.
#pragma once
#include "vcexport.h"

#include <windows.h>

namespace vorello {

// Removes and adds bits of GWL_STYLE or GWL_EXSTYLE; 1 when the value
// changed (then, with SWP flags, the frame is refreshed in place).
VC_API int ModifyWindowStyle(HWND hwnd, int index, DWORD remove, DWORD add, UINT swpFlags);

}  // namespace vorello
