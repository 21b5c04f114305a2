// The process's base name: the executable's file name without its extension
// ("Vorello" for ...\Vorello.exe), which names the log's folder, files and
// memory ring.
#pragma once
#include <atlstr.h>

namespace vorello {

CString ProcessBaseName();

}  // namespace vorello
