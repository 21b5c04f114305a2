// Whole-file writes that a crash cannot tear.
#pragma once
#include "vcexport.h"

namespace vorello {

// Writes the bytes to a temporary file beside `path`, flushes it and moves it
// over `path` in one step, so a reader (or the next start after a crash) sees
// either the old file or the new one, never part of one. A read-only or hidden
// target is made normal and the swap tried once more. False on any failure;
// the old file is then left as it was.
VC_API bool WriteFileAtomic(const wchar_t* path, const void* data, unsigned long size);

}  // namespace vorello
