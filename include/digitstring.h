// Digit test of texts, shared by the file-name and text functions.
#pragma once
#include "vcexport.h"

#include <atlstr.h>

namespace vorello {

// 1 when every character is a decimal digit '0'..'9' (also for "").
VC_API int IsDigitString(const CString& text);

}  // namespace vorello
