// Owner of a C run-time FILE, shaped like the owners in handles.h.
#pragma once
#include <cstdio>

#include "handles.h"

namespace vorello {
namespace handle_traits {

struct StdioFile {
    static FILE* Empty() { return nullptr; }
    static bool IsValid(FILE* f) { return f != nullptr; }
    static void Close(FILE* f) { ::fclose(f); }
};

}  // namespace handle_traits

typedef unique_any<FILE*, handle_traits::StdioFile> unique_stdio_file;

}  // namespace vorello
